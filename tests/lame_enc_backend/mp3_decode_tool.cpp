// mp3_decode_tool: decodes an MP3 file with libmpg123 (an independent decoder) to raw 16-bit
// PCM and reports what the decoder saw. For checking the library by hand, e.g.
//   mp3_decode_tool out.mp3 out.raw  ->  "frames 193 samples 221184 channels 2 rate 44100 errors 0"
#include <mpg123.h>

#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mp3_decode_tool IN.mp3 [OUT.raw] [--gapless]\n");
        return 2;
    }
    mpg123_init();
    int err = 0;
    mpg123_handle *h = mpg123_new(nullptr, &err);
    const bool gapless = argc > 3;
    mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | (gapless ? MPG123_GAPLESS : 0), 0);
    if (!h || mpg123_open(h, argv[1]) != MPG123_OK) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    std::FILE *out = argc > 2 ? std::fopen(argv[2], "wb") : nullptr;
    std::vector<unsigned char> buf(1 << 16);
    long long samples = 0;
    long errors = 0;
    long rate = 0;
    int channels = 0, enc = 0;
    for (;;) {
        size_t done = 0;
        const int r = mpg123_read(h, buf.data(), buf.size(), &done);
        if (r == MPG123_NEW_FORMAT) mpg123_getformat(h, &rate, &channels, &enc);
        if (out && done) std::fwrite(buf.data(), 1, done, out);
        samples += static_cast<long long>(done) / 2;
        if (r == MPG123_DONE) break;
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
            ++errors;
            if (errors > 100) break;
        }
    }
    const long frames = static_cast<long>(mpg123_tellframe(h));
    std::printf("frames %ld samples %lld channels %d rate %ld errors %ld\n", frames,
                channels ? samples / channels : 0, channels, rate, errors);
    if (out) std::fclose(out);
    mpg123_delete(h);
    mpg123_exit();
    return errors ? 1 : 0;
}
