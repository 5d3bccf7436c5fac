/* Drives the encoder library through dlopen by the documented byte layout alone, without our
 * header: if the library's idea of BE_CONFIG drifts from the documented offsets, this caller
 * sees it.
 *
 * usage: abi_harness LIBRARY IN OUT RATE MODE BITRATE MAXBITRATE QUALITY VBR VBRQUALITY
 *                    CRC COPYRIGHT ORIGINAL PRIVATE [VALUES_PER_CALL]
 * IN is a WAVE file (its 44-byte header skipped) or raw 16-bit little-endian samples; flags
 * are 0 or 1. The stream is written without its final Info/Xing content. Prints the
 * library's version; exit status 0 only when every call succeeded. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { CONFIG_BYTES = 331, VERSION_BYTES = 128, GUARD_BYTES = 64 };

typedef uint32_t (*init_fn)(void *config, uint32_t *chunk_samples, uint32_t *out_buffer_size,
                            uint32_t *handle);
typedef uint32_t (*encode_fn)(uint32_t handle, uint32_t count, const int16_t *values, uint8_t *out,
                              uint32_t *written);
typedef uint32_t (*deinit_fn)(uint32_t handle, uint8_t *out, uint32_t *written);
typedef uint32_t (*close_fn)(uint32_t handle);
typedef void (*version_fn)(void *version);

static void put32(uint8_t *config, unsigned offset, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) config[offset + i] = (uint8_t)(value >> (8 * i));
}

static uint32_t flag(const char *arg) { return atoi(arg) ? 0xFFFFFFFFu : 0u; }

static void *entry(void *library, const char *name) {
    void *p = dlsym(library, name);
    if (!p) {
        fprintf(stderr, "abi_harness: %s is not exported\n", name);
        exit(1);
    }
    return p;
}

static uint8_t *read_file(const char *name, size_t *size) {
    FILE *f = fopen(name, "rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    uint8_t *bytes = malloc(n > 0 ? (size_t)n : 1);
    *size = bytes && n > 0 ? fread(bytes, 1, (size_t)n, f) : 0;
    fclose(f);
    return bytes;
}

static int fail(const char *call, uint32_t code) {
    fprintf(stderr, "abi_harness: %s returned %u\n", call, code);
    return 1;
}

int main(int argc, char **argv) {
    if (argc != 15 && argc != 16) {
        fprintf(stderr,
                "usage: %s LIBRARY IN OUT RATE MODE BITRATE MAXBITRATE QUALITY VBR "
                "VBRQUALITY CRC COPYRIGHT ORIGINAL PRIVATE [VALUES_PER_CALL]\n",
                argv[0]);
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "abi_harness: %s\n", dlerror());
        return 1;
    }
    init_fn init = (init_fn)entry(library, "beInitStream");
    encode_fn encode = (encode_fn)entry(library, "beEncodeChunk");
    deinit_fn deinit = (deinit_fn)entry(library, "beDeinitStream");
    close_fn close_stream = (close_fn)entry(library, "beCloseStream");
    version_fn version = (version_fn)entry(library, "beVersion");

    /* The record is followed by guard bytes that the library must leave alone. */
    uint8_t record[VERSION_BYTES + GUARD_BYTES];
    memset(record, 0xA5, sizeof record);
    version(record);
    for (unsigned i = VERSION_BYTES; i < sizeof record; ++i)
        if (record[i] != 0xA5) return fail("beVersion wrote past its record, byte", i);
    printf("version %u.%u engine %u.%u\n", record[0], record[1], record[2], record[3]);

    const uint32_t rate = (uint32_t)atoi(argv[4]);
    const uint32_t mode = (uint32_t)atoi(argv[5]);
    uint8_t config[CONFIG_BYTES + GUARD_BYTES];
    memset(config, 0, sizeof config);
    put32(config, 0, 256); /* BE_CONFIG_LAME */
    put32(config, 4, 1);
    put32(config, 8, CONFIG_BYTES);
    put32(config, 12, rate);
    put32(config, 16, 0);
    put32(config, 20, mode);
    put32(config, 24, (uint32_t)atoi(argv[6]));
    put32(config, 28, (uint32_t)atoi(argv[7]));
    put32(config, 32, (uint32_t)atoi(argv[8]));
    put32(config, 36, 1);
    put32(config, 40, 0);
    put32(config, 44, 0);
    put32(config, 48, flag(argv[14]));
    put32(config, 52, flag(argv[11]));
    put32(config, 56, flag(argv[12]));
    put32(config, 60, flag(argv[13]));
    put32(config, 64, 0); /* no Info/Xing frame: it would need rewriting at the end */
    put32(config, 68, flag(argv[9]));
    put32(config, 72, (uint32_t)atoi(argv[10]));

    uint32_t chunk_samples = 0, out_size = 0, handle = 0;
    uint32_t r = init(config, &chunk_samples, &out_size, &handle);
    if (r != 0) return fail("beInitStream", r);
    if (chunk_samples == 0 || out_size == 0 || handle == 0) return fail("beInitStream gave a zero", 0);
    printf("chunk %u samples, buffer %u bytes\n", chunk_samples, out_size);

    size_t size = 0;
    uint8_t *input = read_file(argv[2], &size);
    if (!input) {
        fprintf(stderr, "abi_harness: cannot read %s\n", argv[2]);
        return 1;
    }
    const size_t skip = size >= 44 && memcmp(input + 8, "WAVE", 4) == 0 ? 44 : 0;
    const size_t values = (size - skip) / 2;
    int16_t *pcm = malloc((values ? values : 1) * sizeof *pcm);
    for (size_t i = 0; i < values; ++i)
        pcm[i] = (int16_t)(input[skip + 2 * i] | (input[skip + 2 * i + 1] << 8));

    size_t per_call = argc == 16 ? (size_t)atoi(argv[15]) : 0;
    if (per_call == 0) per_call = (size_t)chunk_samples * (mode == 3 ? 1 : 2);
    FILE *out = fopen(argv[3], "wb");
    if (!out) {
        fprintf(stderr, "abi_harness: cannot create %s\n", argv[3]);
        return 1;
    }
    /* Guard bytes past OutBufferSize show a call that writes more than it promised. */
    uint8_t *buffer = malloc((size_t)out_size + GUARD_BYTES);
    memset(buffer + out_size, 0x5A, GUARD_BYTES);
    uint32_t written = 0;
    for (size_t at = 0; at < values; at += per_call) {
        const size_t n = values - at < per_call ? values - at : per_call;
        r = encode(handle, (uint32_t)n, pcm + at, buffer, &written);
        if (r != 0) return fail("beEncodeChunk", r);
        if (written > out_size) return fail("beEncodeChunk wrote more than OutBufferSize", written);
        fwrite(buffer, 1, written, out);
    }
    r = deinit(handle, buffer, &written);
    if (r != 0) return fail("beDeinitStream", r);
    if (written > out_size) return fail("beDeinitStream wrote more than OutBufferSize", written);
    fwrite(buffer, 1, written, out);
    for (unsigned i = 0; i < GUARD_BYTES; ++i)
        if (buffer[out_size + i] != 0x5A) return fail("a call wrote past OutBufferSize, byte", i);
    r = close_stream(handle);
    if (r != 0) return fail("beCloseStream", r);
    if (fclose(out) != 0) {
        fprintf(stderr, "abi_harness: cannot write %s\n", argv[3]);
        return 1;
    }
    free(buffer);
    free(pcm);
    free(input);
    /* The library stays loaded: libgomp (under libsoxr) keeps a block from its initialiser that
       unloading would leave unreachable, a leak to the sanitizer. */
    return 0;
}
