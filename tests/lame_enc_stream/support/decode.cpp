/*
 * Decodes an MP3 stream held in memory with libmpg123 into interleaved 16-bit samples, and records
 * each frame's header fields and what the library complains about. Decode starts capturing stderr,
 * opens a handle that reads through the Memory callbacks, and pulls frames until the stream ends
 * or a fatal error occurs. It then asks for the delay and length, joins the captured text to the
 * decode errors and sorts the lines into resyncs and errors. A handle that cannot be set up
 * throws, while trouble in the stream ends up in the result.
 */
#include "decode.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "process.h"

namespace stream_test {
namespace {

// Open can throw after the handle exists, and this frees it on that path too. unique_ptr does not
// call it for null.
struct HandleCloser {
    void operator()(mpg123_handle *h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};
using Handle = std::unique_ptr<mpg123_handle, HandleCloser>;

// The stream in memory, read like a file so the decoder knows where it ends (a feed never
// ends, and the decoder holds a lone frame back until the next header confirms it).
struct Memory {
    // A view only: the caller's bytes must outlive the decoding. pos stays between 0 and
    // data.size(), which both callbacks preserve.
    std::span<const std::uint8_t> data;
    std::size_t pos = 0;
};

// Returns fewer bytes than asked near the end and 0 at the end, which the decoder takes as end of
// file. As pos never passes the size, the subtraction cannot wrap.
mpg123_ssize_t ReadMemory(void *handle, void *out, std::size_t bytes) {
    auto *m = static_cast<Memory *>(handle);
    const std::size_t n = std::min(bytes, m->data.size() - m->pos);
    std::memcpy(out, m->data.data() + m->pos, n);
    m->pos += n;
    return static_cast<mpg123_ssize_t>(n);
}

// In a stream of 1000 bytes, SEEK_END with -128 lands on 872. The position just past the last byte
// is allowed; a target outside the stream returns -1 and leaves pos as it was.
off_t SeekMemory(void *handle, off_t offset, int whence) {
    auto *m = static_cast<Memory *>(handle);
    const off_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<off_t>(m->pos)
                                            : static_cast<off_t>(m->data.size());
    const off_t to = base + offset;
    if (to < 0 || to > static_cast<off_t>(m->data.size())) return -1;
    m->pos = static_cast<std::size_t>(to);
    return to;
}

Handle Open(bool gapless, Memory &memory) {
    static const int init = mpg123_init();  // a no-op since 1.27, still required before
    (void)init;
    int err = MPG123_OK;
    Handle h(mpg123_new(nullptr, &err));
    if (!h) throw std::runtime_error("mpg123_new failed");
    // Gapless decoding is on by default in libmpg123, so it has to be removed explicitly to keep
    // the encoder's delay and padding in the output.
    mpg123_param(h.get(), gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    // The library's complaints must reach stderr for Decode to capture them, but without verbose
    // chatter, since CountMessages would count those lines as errors.
    mpg123_param(h.get(), MPG123_REMOVE_FLAGS, MPG123_QUIET, 0);
    mpg123_param(h.get(), MPG123_VERBOSE, 0, 0);
    // Clears the default formats so that signed 16-bit is the only encoding left. Append depends
    // on that when it casts the bytes.
    mpg123_format_none(h.get());
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(h.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // The callbacks have to be in place before the handle is opened. No cleanup function is given,
    // so memory stays the caller's and must outlive the handle.
    if (mpg123_replace_reader_handle(h.get(), ReadMemory, SeekMemory, nullptr) != MPG123_OK ||
        mpg123_open_handle(h.get(), &memory) != MPG123_OK)
        throw std::runtime_error("mpg123_open_handle failed");
    return h;
}

// bytes covers all channels together, so the values stay interleaved.
void Append(DecodeResult &r, const unsigned char *audio, std::size_t bytes) {
    const auto *v = reinterpret_cast<const std::int16_t *>(audio);
    r.values.insert(r.values.end(), v, v + bytes / sizeof(std::int16_t));
}

// Modes are numbered as in the MPEG header: 0 stereo, 1 joint, 2 dual, 3 mono.
FrameHeader Header(const mpg123_frameinfo2 &info) {
    FrameHeader f;
    switch (info.mode) {
        case MPG123_M_STEREO:
            f.mode = 0;
            break;
        case MPG123_M_JOINT:
            f.mode = 1;
            break;
        case MPG123_M_DUAL:
            f.mode = 2;
            break;
        default:
            f.mode = 3;
            break;
    }
    f.modeExt = info.mode_ext;
    f.kbps = info.bitrate;
    f.bytes = info.framesize;
    f.crc = (info.flags & MPG123_CRC) != 0;
    f.copyright = (info.flags & MPG123_COPYRIGHT) != 0;
    f.privateBit = (info.flags & MPG123_PRIVATE) != 0;
    f.original = (info.flags & MPG123_ORIGINAL) != 0;
    return f;
}

// Each line counts once, as a resync if it holds one of the three words and otherwise as an error,
// even if it is blank.
void CountMessages(DecodeResult &r) {
    std::istringstream lines(r.messages);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("resync") != std::string::npos || line.find("Skipped") != std::string::npos ||
            line.find("Illegal") != std::string::npos)
            ++r.resyncs;
        else
            ++r.errors;
    }
}

void DecodeAll(mpg123_handle *h, DecodeResult &r) {
    for (;;) {
        off_t num = 0;
        unsigned char *audio = nullptr;
        std::size_t bytes = 0;
        const int ret = mpg123_decode_frame(h, &num, &audio, &bytes);
        // Announces the output format and carries no audio, so the loop goes on without counting a
        // frame.
        if (ret == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, enc = 0;
            mpg123_getformat(h, &rate, &channels, &enc);
            r.rate = static_cast<int>(rate);
            r.channels = channels;
            continue;
        }
        if (ret == MPG123_NEED_MORE || ret == MPG123_DONE) return;
        if (ret != MPG123_OK) {
            r.messages += std::string("decode: ") + mpg123_strerror(h) + "\n";
            // A fatal error would come back on every further call, so the loop ends here. Other
            // codes are noted and decoding goes on.
            if (ret == MPG123_ERR) return;
            continue;
        }
        ++r.frames;
        mpg123_frameinfo2 info{};
        if (mpg123_info2(h, &info) == MPG123_OK) {
            r.bytesInFrames += static_cast<std::size_t>(info.framesize);
            r.headers.push_back(Header(info));
        }
        Append(r, audio, bytes);
    }
}

}  // namespace

// Scales to -1 up to just below 1. With two channels, sample 2 of channel 1 is values[5]; c must
// be less than channels.
std::vector<double> DecodeResult::Channel(int c) const {
    std::vector<double> out(Frames());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = values[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] / 32768.0;
    return out;
}

DecodeResult Decode(std::span<const std::uint8_t> mp3, bool gapless) {
    DecodeResult r;
    Memory memory{mp3, 0};
    // Has to start before Open so that messages from opening the stream are caught too.
    StderrCapture capture;
    Handle h = Open(gapless, memory);
    DecodeAll(h.get(), r);
    long delay = -1;
    double unused = 0;
    if (mpg123_getstate(h.get(), MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK) r.encoderDelay = delay;
    r.length = static_cast<long>(mpg123_length(h.get()));
    // Taken after the last library query, so its messages are included, and before CountMessages,
    // which reads the joined text.
    r.messages += capture.Take();
    CountMessages(r);
    return r;
}

}  // namespace stream_test
