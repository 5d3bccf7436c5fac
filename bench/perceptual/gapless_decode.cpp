/*
 * Decodes an MP3 held in memory to 16-bit PCM by giving libmpg123 read and seek callbacks over the
 * byte vector. The accepted formats and the callbacks are set before the handle is opened; frames
 * are then pulled one at a time, with format changes recorded and audio appended.
 */
#include "gapless_decode.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace perceptual {
namespace {

// Borrows the bytes, so the vector must outlive the decoding. Both callbacks keep pos between 0
// and the size, which the subtraction in ReadMemory depends on.
struct Memory {
    const std::vector<std::uint8_t> *data;
    std::size_t pos = 0;
};

mpg123_ssize_t ReadMemory(void *handle, void *out, std::size_t bytes) {
    auto *m = static_cast<Memory *>(handle);
    const std::size_t n = std::min(bytes, m->data->size() - m->pos);
    std::memcpy(out, m->data->data() + m->pos, n);
    m->pos += n;
    // At the end of the data this is 0, which the decoder takes as end of file.
    return static_cast<mpg123_ssize_t>(n);
}

off_t SeekMemory(void *handle, off_t offset, int whence) {
    auto *m = static_cast<Memory *>(handle);
    const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off_t>(m->pos) : static_cast<off_t>(m->data->size());
    const off_t to = base + offset;
    // A refused seek leaves the position unchanged. Seeking exactly to the end is allowed.
    if (to < 0 || to > static_cast<off_t>(m->data->size())) return -1;
    m->pos = static_cast<std::size_t>(to);
    return to;
}

struct Closer {
    void operator()(mpg123_handle *h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

}  // namespace

stream_test::Pcm DecodeGapless(const std::vector<std::uint8_t> &mp3) {
    // A function-local static is initialised once even when several threads arrive together.
    static const int init = mpg123_init();
    (void)init;
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, Closer> h(mpg123_new(nullptr, &err));
    if (!h) throw std::runtime_error("mpg123_new failed");
    mpg123_param(h.get(), MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    // Clears the accepted formats so that only the 16-bit ones added below remain; the cast of the
    // audio buffer further down depends on that encoding.
    mpg123_format_none(h.get());
    for (long rate : {32000L, 44100L, 48000L}) mpg123_format(h.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    Memory memory{&mp3, 0};
    if (mpg123_replace_reader_handle(h.get(), ReadMemory, SeekMemory, nullptr) != MPG123_OK ||
        mpg123_open_handle(h.get(), &memory) != MPG123_OK)
        throw std::runtime_error("mpg123_open_handle failed");
    stream_test::Pcm pcm;
    pcm.values.clear();
    for (;;) {
        off_t num = 0;
        unsigned char *audio = nullptr;
        std::size_t bytes = 0;
        const int ret = mpg123_decode_frame(h.get(), &num, &audio, &bytes);
        // This result announces the rate and channel count and brings no audio to append, so the
        // loop asks again.
        if (ret == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, enc = 0;
            mpg123_getformat(h.get(), &rate, &channels, &enc);
            pcm.rate = static_cast<int>(rate);
            pcm.channels = channels;
            continue;
        }
        // Running out of input ends the loop like a normal finish, and the samples decoded so far
        // are kept.
        if (ret == MPG123_DONE || ret == MPG123_NEED_MORE) break;
        if (ret != MPG123_OK) throw std::runtime_error(std::string("decoder fault: ") + mpg123_strerror(h.get()));
        const auto *v = reinterpret_cast<const std::int16_t *>(audio);
        // bytes counts bytes, so 4608 of them are 2304 values. They are copied because the buffer
        // belongs to the decoder.
        pcm.values.insert(pcm.values.end(), v, v + bytes / sizeof(std::int16_t));
    }
    return pcm;
}

}  // namespace perceptual
