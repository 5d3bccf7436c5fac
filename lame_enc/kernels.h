// Hot loops over float arrays get a second copy built for AVX2 and FMA (x86-64-v3) beside the
// baseline one; the loader picks one by the CPU, once. The installed library thus runs on any
// x86-64 and uses the wider units where they exist. Elsewhere, and with other compilers, the
// plain build stands. Only free functions: GCC 12 miscompiles clones of member functions.
// flatten inlines what a kernel calls, so its helpers are built for the same target.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && !defined(LAME_ENC_NO_CLONES)
#define LAME_ENC_KERNEL __attribute__((target_clones("arch=x86-64-v3", "default"), flatten))
#else
#define LAME_ENC_KERNEL
#endif
