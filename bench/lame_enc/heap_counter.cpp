/*
 * Replaces the malloc family with wrappers that call glibc's allocator and keep shared atomic
 * totals of live bytes, their peak and the number of allocations. Blocks enter the totals through
 * Counted and leave through free or realloc, measured by usable size both times so that the two
 * sides cancel.
 */
#include "heap_counter.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);
}

namespace {

std::atomic<std::size_t> g_live{0}, g_peak{0}, g_allocations{0};

void *Counted(void *p) {
    if (!p) return p;
    const std::size_t now =
        g_live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop also ends once another thread has stored a
    // higher one.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    return p;
}

void Uncount(void *p) {
    if (p) g_live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void *malloc(std::size_t n) { return Counted(__libc_malloc(n)); }
void *calloc(std::size_t n, std::size_t size) { return Counted(__libc_calloc(n, size)); }
void free(void *p) {
    // Has to come before the release, since the size is read from the block itself.
    Uncount(p);
    __libc_free(p);
}
void *realloc(void *p, std::size_t n) {
    // Read now because a successful realloc may already have freed p.
    const std::size_t before = p ? malloc_usable_size(p) : 0;
    void *q = __libc_realloc(p, n);
    if (!q) return q;  // the old block, if any, is still live
    // Subtracting first keeps a moved block from counting twice towards the peak.
    g_live.fetch_sub(before, std::memory_order_relaxed);
    return Counted(q);
}
void *memalign(std::size_t align, std::size_t n) { return Counted(__libc_memalign(align, n)); }
void *aligned_alloc(std::size_t align, std::size_t n) { return Counted(__libc_memalign(align, n)); }
int posix_memalign(void **out, std::size_t align, std::size_t n) {
    void *p = Counted(__libc_memalign(align, n));
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void *valloc(std::size_t n) {
    return Counted(__libc_memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), n));
}
void *pvalloc(std::size_t n) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192.
    return Counted(__libc_memalign(page, (n + page - 1) / page * page));
}

}  // extern "C"

namespace bench {

HeapFigures Heap() {
    return {g_live.load(std::memory_order_relaxed), g_peak.load(std::memory_order_relaxed),
            g_allocations.load(std::memory_order_relaxed)};
}

void ResetHeapPeak() {
    // Starting from live, not zero, keeps blocks held across the reset in the next peak.
    g_peak.store(g_live.load(std::memory_order_relaxed), std::memory_order_relaxed);
    g_allocations.store(0, std::memory_order_relaxed);
}

}  // namespace bench
