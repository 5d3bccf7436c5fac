/*
 * Turns a text list of recordings into stereo 16-bit excerpts at the rate each list line asks for.
 * ReadList parses the lines; the file field is then split at & into layers and each layer at +
 * into a sequence, and ReadOne decodes each single file, resamples it and makes it stereo.
 * ReadJoined and ReadMixed put those pieces back together, so they can work on interleaved stereo
 * at one common rate. Without PERCEPTUAL_RECORDINGS only the list is read, and its names are
 * reported as absent.
 */
#include "recorded.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef PERCEPTUAL_RECORDINGS
#include <FLAC/stream_decoder.h>
#include <soxr.h>
#include <vorbis/vorbisfile.h>
#endif

namespace perceptual {
namespace {

// One list line. The rate is the one wanted for the result, not the recording's own, and start is
// in seconds. The file may be a whole expression such as "a.wav+b.wav&c.flac".
struct Entry {
    std::string name, file;
    int rate = 0;
    double start = 0;
};

// The whole word must be used up by the conversion, so "12.5" is a number but not an integer, and
// "12abc" is neither.
bool IsNumber(const std::string &word, bool integer) {
    if (word.empty()) return false;
    char *end = nullptr;
    if (integer)
        std::strtol(word.c_str(), &end, 10);
    else
        std::strtod(word.c_str(), &end);
    return *end == '\0';
}

// Lines: name (may hold spaces), rate, start seconds, file (the rest of the line: paths of the
// drum kits hold spaces); '#' starts a comment.
std::vector<Entry> ReadList(const std::string &path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<Entry> out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Entry e;
        std::vector<std::string> w;
        for (std::string s; words >> s;) {
            w.push_back(s);
            // The name has no fixed word count, so words are taken until the last two are an
            // integer and a number with at least one word before them. "Grand piano 44100 12.5
            // /kits/a b.wav" stops after four words, which leaves the path with its space unread.
            if (w.size() >= 3 && IsNumber(w[w.size() - 2], true) && IsNumber(w.back(), false)) break;
        }
        std::string file;
        std::getline(words >> std::ws, file);
        while (!file.empty() && std::isspace(static_cast<unsigned char>(file.back()))) file.pop_back();
        // When the two numbers never turn up, the loop above has eaten the whole line and the file
        // is empty, so this test catches that case too.
        if (w.size() < 3 || file.empty())
            throw std::runtime_error(path + ": a line needs name, rate, start and file: " + line);
        e.file = file;
        e.start = std::stod(w[w.size() - 1]);
        e.rate = std::stoi(w[w.size() - 2]);
        // Joins all words but the last two with single spaces; writing i + 2 < size rather than
        // subtracting keeps the unsigned arithmetic from wrapping.
        for (std::size_t i = 0; i + 2 < w.size(); ++i) e.name += (i ? " " : "") + w[i];
        out.push_back(std::move(e));
    }
    return out;
}

// A decoded excerpt still at the recording's own rate and channel count, before Resample and
// ToStereo.
struct Source {
    int rate = 0, channels = 0;
    std::vector<std::int16_t> values;  // interleaved
};

#ifdef PERCEPTUAL_RECORDINGS

// The start and length are turned into positions with the file's own rate, since resampling comes
// later. A recording that ends early gives a shorter excerpt, not an error.
Source ReadOgg(const Entry &e, double seconds) {
    OggVorbis_File f;
    if (ov_fopen(e.file.c_str(), &f) != 0) throw std::runtime_error("not an Ogg/Vorbis file: " + e.file);
    const vorbis_info *info = ov_info(&f, -1);
    Source s{static_cast<int>(info->rate), info->channels, {}};
    if (ov_pcm_seek(&f, static_cast<ogg_int64_t>(e.start * s.rate)) != 0) {
        ov_clear(&f);
        throw std::runtime_error("cannot seek in " + e.file);
    }
    // Counts single values, not frames: the length is cut to whole frames first and then
    // multiplied by the channels.
    const auto wanted = static_cast<std::size_t>(seconds * s.rate) * static_cast<std::size_t>(s.channels);
    s.values.resize(wanted);
    std::size_t got = 0;
    int section = 0;
    while (got < wanted) {
        // ov_read counts in bytes, hence the doubling here and the halving below. The arguments 0,
        // 2, 1 ask for little-endian, two-byte, signed samples. It may return less than asked for,
        // so the loop goes on until the excerpt is full.
        const long n = ov_read(&f, reinterpret_cast<char *>(s.values.data() + got),
                               static_cast<int>(std::min<std::size_t>(wanted - got, 4096) * 2), 0, 2, 1, &section);
        // Zero is the end of the stream and a negative value an error; both end the excerpt with
        // what has been read.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n) / 2;
    }
    ov_clear(&f);
    s.values.resize(got);
    return s;
}

// Reads an unsigned little-endian number of up to four bytes, whatever the host's byte order: the
// bytes 34 12 (hex) give 0x1234. The cast to unsigned char keeps bytes of 0x80 and above from
// being sign-extended into the higher bits.
std::uint32_t Le(const char *p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// PCM WAVE of 16 or 24 bits (the drum kits' recordings; rounded to 16 bits, undithered so
// every run grades the same item).
Source ReadWave(const Entry &e, double seconds) {
    std::ifstream in(e.file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        throw std::runtime_error("not a WAVE file: " + e.file);
    Source s;
    int bits = 16;
    // Walks the RIFF chunks after the 12-byte header. Each has a four-byte id, a four-byte size
    // and then its body, so at least 8 bytes must be left to read one.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = Le(&bytes[at + 4], 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
            bits = static_cast<int>(Le(&bytes[body + 14], 2));
            // Format tag 1 is plain integer PCM; a file with another tag is refused even if its
            // samples are 16 or 24 bits wide.
            if (Le(&bytes[body], 2) != 1 || (bits != 16 && bits != 24))
                throw std::runtime_error("only 16- and 24-bit PCM WAVE is read: " + e.file);
            s.channels = static_cast<int>(Le(&bytes[body + 2], 2));
            s.rate = static_cast<int>(Le(&bytes[body + 4], 4));
        } else if (id == "data" && s.channels > 0) {
            const std::size_t width = static_cast<std::size_t>(bits / 8);
            const std::size_t frameBytes = width * static_cast<std::size_t>(s.channels);
            // The start is cut to a whole frame before it is multiplied by the frame's bytes,
            // otherwise the channels could be swapped or the samples split.
            const std::size_t first = static_cast<std::size_t>(e.start * s.rate) * frameBytes;
            const std::size_t want = body + first + static_cast<std::size_t>(seconds * s.rate) * frameBytes;
            // The chunk's stated size, the bytes really in the file and the wanted length each
            // limit the end. A start beyond that end leaves the loop without a pass and the
            // excerpt empty.
            const std::size_t end = std::min(std::min<std::size_t>(body + size, bytes.size()), want);
            for (std::size_t i = body + first; i + width <= end; i += width) {
                if (width == 2) {
                    s.values.push_back(static_cast<std::int16_t>(Le(&bytes[i], 2)));
                    continue;
                }
                // Moves the 24-bit sign into bit 31 and shifts back, which extends it: FF FF FF
                // becomes 0xFFFFFF00 and then -1.
                const std::int32_t v = static_cast<std::int32_t>(Le(&bytes[i], 3) << 8) >> 8;
                // Adding 128 rounds to the nearest 16-bit step. Only the top needs a limit:
                // 8388607 would round to 32768, while the lowest value, -8388608, gives exactly
                // -32768.
                s.values.push_back(static_cast<std::int16_t>(std::min(32767, (v + 128) >> 8)));
            }
            return s;
        }
        // Chunks start at even offsets and the padding byte is not part of the size, so a chunk of
        // 5 bytes is stepped over as 6.
        at = body + size + (size & 1);
    }
    throw std::runtime_error("no PCM data in " + e.file);
}

// FLAC of 16 or 24 bits (instrument samples), rounded to 16 bits like the 24-bit WAVE.
struct FlacRead {
    // Both callbacks get this structure through the decoder's client pointer. ReadFlac sets start
    // and seconds before decoding and looks at source and error afterwards.
    double start = 0, seconds = 0;
    std::size_t position = 0;  // frames decoded so far
    Source source;
    std::string error;
};

// Called for each decoded block, with one buffer per channel, which it interleaves. The position
// runs on across calls, so the excerpt may begin or end inside a block: with a start at frame
// 44100 and blocks of 4096, the eleventh block gives its last 956 frames.
FLAC__StreamDecoderWriteStatus FlacWrite(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                         const FLAC__int32 *const buffer[], void *data) {
    auto &r = *static_cast<FlacRead *>(data);
    const FLAC__FrameHeader &h = frame->header;
    if (h.bits_per_sample != 16 && h.bits_per_sample != 24) {
        r.error = "only 16- and 24-bit FLAC is read";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    r.source.rate = static_cast<int>(h.sample_rate);
    r.source.channels = static_cast<int>(h.channels);
    const auto first = static_cast<std::size_t>(r.start * h.sample_rate);
    const std::size_t end = first + static_cast<std::size_t>(r.seconds * h.sample_rate);
    for (unsigned i = 0; i < h.blocksize && r.position < end; ++i, ++r.position) {
        if (r.position < first) continue;
        for (unsigned c = 0; c < h.channels; ++c) {
            const FLAC__int32 v = buffer[c][i];
            r.source.values.push_back(
                static_cast<std::int16_t>(h.bits_per_sample == 16 ? v : std::min(32767, (v + 128) >> 8)));
        }
    }
    // Decoding goes on after the excerpt is full, adding nothing, so a fault later in the file
    // still fails the item.
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// An error reported here does not stop the decoder, so the text is kept for ReadFlac, which throws
// if there is any. A later error replaces an earlier one.
void FlacError(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus status, void *data) {
    static_cast<FlacRead *>(data)->error = FLAC__StreamDecoderErrorStatusString[status];
}

Source ReadFlac(const Entry &e, double seconds) {
    FlacRead r;
    r.start = e.start;
    r.seconds = seconds;
    FLAC__StreamDecoder *d = FLAC__stream_decoder_new();
    if (!d) throw std::bad_alloc();
    const bool opened = FLAC__stream_decoder_init_file(d, e.file.c_str(), FlacWrite, nullptr, FlacError,
                                                       &r) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    const bool decoded = opened && FLAC__stream_decoder_process_until_end_of_stream(d);
    // Deleted before the checks below, so that throwing from them does not leak the decoder.
    FLAC__stream_decoder_delete(d);
    if (!opened) throw std::runtime_error("not a FLAC file: " + e.file);
    // The channel count is set by FlacWrite alone; zero means that no block ever arrived.
    if (!decoded || !r.error.empty() || r.source.channels == 0)
        throw std::runtime_error("cannot decode " + e.file + (r.error.empty() ? "" : ": " + r.error));
    return r.source;
}

std::vector<std::int16_t> Resample(const Source &s, int rate) {
    if (s.rate == rate) return s.values;
    const std::size_t frames = s.values.size() / static_cast<std::size_t>(s.channels);
    // The extra frame covers the fraction the cast cuts off: 100 frames from 48000 to 44100 Hz
    // make 91.875, so there is room for 92. The real count comes back in done and the vector is
    // trimmed to it.
    std::vector<std::int16_t> out(static_cast<std::size_t>(static_cast<double>(frames) * rate / s.rate + 1) *
                                  static_cast<std::size_t>(s.channels));
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;  // dither is random: every run would grade another item
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    std::size_t done = 0;
    const soxr_error_t error =
        soxr_oneshot(s.rate, rate, static_cast<unsigned>(s.channels), s.values.data(), frames, nullptr, out.data(),
                     out.size() / static_cast<std::size_t>(s.channels), &done, &io, &quality, nullptr);
    if (error) throw std::runtime_error(std::string("resampling failed: ") + error);
    out.resize(done * static_cast<std::size_t>(s.channels));
    return out;
}

// A mono value goes to both sides; of more than two channels only the first two are kept.
stream_test::Pcm ToStereo(const std::vector<std::int16_t> &values, int channels, int rate) {
    stream_test::Pcm p;
    p.rate = rate;
    p.channels = 2;
    const std::size_t frames = values.size() / static_cast<std::size_t>(channels);
    p.values.resize(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        p.values[2 * i] = values[i * static_cast<std::size_t>(channels)];
        p.values[2 * i + 1] = values[i * static_cast<std::size_t>(channels) + (channels > 1 ? 1 : 0)];
    }
    return p;
}

// Text without the separator gives one part and empty text gives none. A separator at the end adds
// no empty part, but two in a row do give one between them.
std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::stringstream list(text);
    for (std::string p; std::getline(list, p, separator);) parts.push_back(p);
    return parts;
}

// Every file an item names: layers joined with &, each a sequence joined with +.
std::vector<std::string> Files(const std::string &file) {
    std::vector<std::string> files;
    for (const std::string &layer : Split(file, '&'))
        for (const std::string &part : Split(layer, '+')) files.push_back(part);
    return files;
}

stream_test::Pcm ReadOne(const Entry &e, double seconds) {
    const auto endsWith = [&e](const char *suffix) {
        const std::size_t n = std::strlen(suffix);
        return e.file.size() > n && e.file.compare(e.file.size() - n, n, suffix) == 0;
    };
    const Source s = endsWith(".wav")    ? ReadWave(e, seconds)
                     : endsWith(".flac") ? ReadFlac(e, seconds)
                                         : ReadOgg(e, seconds);
    return ToStereo(Resample(s, e.rate), s.channels, e.rate);
}

// Short recordings joined one after another ("a.wav+b.wav"), the start counted in the whole.
stream_test::Pcm ReadJoined(const Entry &e, double seconds) {
    stream_test::Pcm whole;
    whole.rate = e.rate;
    for (const std::string &part : Split(e.file, '+')) {
        Entry one = e;
        one.file = part;
        one.start = 0;
        // Each part is read from its beginning for start plus seconds, because the parts' lengths
        // are not known beforehand and one alone may have to cover the excerpt. Three parts of 2 s
        // with start 3 and length 2 give 6 s, from which seconds 3 to 5 are cut.
        const stream_test::Pcm p = ReadOne(one, e.start + seconds);
        whole.values.insert(whole.values.end(), p.values.begin(), p.values.end());
    }
    // The factor 2 is outside the cast so that the cut falls on a whole stereo frame. Both limits
    // stop at the end of the material, so a late start gives an empty excerpt.
    const std::size_t first = std::min(whole.values.size(), 2 * static_cast<std::size_t>(e.start * e.rate));
    const std::size_t end = std::min(whole.values.size(), first + 2 * static_cast<std::size_t>(seconds * e.rate));
    whole.values = std::vector<std::int16_t>(whole.values.begin() + static_cast<std::ptrdiff_t>(first),
                                             whole.values.begin() + static_cast<std::ptrdiff_t>(end));
    return whole;
}

stream_test::Pcm ReadLayer(const Entry &e, double seconds) {
    return e.file.find('+') != std::string::npos ? ReadJoined(e, seconds) : ReadOne(e, seconds);
}

// Layers joined with & play at once (a mix of instrument samples), summed at 1/sqrt(layers) so
// that uncorrelated parts keep about their loudness; the mix is as long as its longest layer.
stream_test::Pcm ReadMixed(const Entry &e, double seconds) {
    const std::vector<std::string> layers = Split(e.file, '&');
    if (layers.size() == 1) return ReadLayer(e, seconds);
    std::vector<double> sum;
    for (const std::string &layer : layers) {
        // The copy keeps the start, so it applies to each layer separately, not to the mix.
        Entry one = e;
        one.file = layer;
        const stream_test::Pcm p = ReadLayer(one, seconds);
        // Growing fills with zeros, so a shorter layer counts as silence after its end.
        if (p.values.size() > sum.size()) sum.resize(p.values.size());
        for (std::size_t i = 0; i < p.values.size(); ++i) sum[i] += p.values[i];
    }
    stream_test::Pcm mix;
    mix.rate = e.rate;
    mix.channels = 2;
    // Two layers are scaled by about 0.707. Equal full-scale peaks would still add up to about
    // 46340, hence the clamp below.
    const double gain = 1 / std::sqrt(static_cast<double>(layers.size()));
    for (const double v : sum)
        mix.values.push_back(static_cast<std::int16_t>(std::clamp(std::lround(v * gain), -32768L, 32767L)));
    return mix;
}

#endif

}  // namespace

#ifdef PERCEPTUAL_RECORDINGS

bool CanReadRecordings() { return true; }

Recorded RecordedMaterial(const std::string &listPath, double seconds) {
    Recorded r;
    for (const Entry &e : ReadList(listPath)) {
        const std::vector<std::string> files = Files(e.file);
        // One missing file makes the whole item absent, as a mix or sequence without it would be
        // another item. A file that exists but cannot be decoded throws instead and ends the
        // reading of the list.
        if (!std::all_of(files.begin(), files.end(),
                         [](const std::string &p) { return std::filesystem::exists(p); })) {
            r.absent.push_back(e.name);
            continue;
        }
        r.items.push_back({e.name, ReadMixed(e, seconds)});
    }
    return r;
}

#else

bool CanReadRecordings() { return false; }

Recorded RecordedMaterial(const std::string &listPath, double) {
    Recorded r;
    // The list is still parsed, so an unreadable or malformed one throws in this build too.
    for (const Entry &e : ReadList(listPath)) r.absent.push_back(e.name);
    return r;
}

#endif

}  // namespace perceptual
