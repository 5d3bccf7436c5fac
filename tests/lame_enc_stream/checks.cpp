/*
 * Judges an encoded MP3 stream against its settings and its source signal. JudgeStream writes the
 * bytes to disk, then passes one Judged through its steps: the command-line judges fill in the
 * frame walk, the libmpg123 decode is compared with that walk, and the length and correlation
 * steps read the decode, so their order matters. Failures are recorded with EXPECT, so one bad
 * verdict does not hide the later ones. The delay that the last two steps need is measured once
 * per rate and channel count and cached for the process.
 */
#include "checks.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "measure.h"
#include "process.h"
#include "side_info.h"

namespace stream_test {

// The delay found at the first call for a key serves every later stream of that rate and channel
// count, whatever its mode, bit rate or CRC: it is taken to depend on those two alone.
long MeasuredDelay(int rate, int channels) {
    static std::map<std::pair<int, int>, long> cache;
    const auto key = std::make_pair(rate, channels);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // Music at the highest bit rate: a click is a poor probe, since a coarse coder may smear it.
    EncodeSettings s;
    s.rate = rate;
    s.mode = channels == 1 ? 3 : 0;
    s.bitrate = s.Mpeg1() ? 320 : 160;
    const Pcm music = MusicLike(rate, channels, 2.0, 4321);
    const DecodeResult d = Decode(Encode(s, music).mp3);
    const long delay = BestLag(ToDouble(music.values, channels, 0), d.Channel(0), 8 * 1152);
    cache[key] = delay;
    return delay;
}

std::map<std::string, std::string> ExpectedFields(const EncodeSettings &s) {
    static const char *const kModes[] = {"stereo", "joint", "dual", "mono"};
    std::map<std::string, std::string> e = {
        {"version", s.Mpeg1() ? "1" : "2"},
        {"rate", std::to_string(s.rate)},
        {"mode", kModes[s.mode]},
        {"crc", s.crc ? "1" : "0"},
        {"copyright", s.copyright ? "1" : "0"},
        {"original", s.original ? "1" : "0"},
        {"private", s.privateBit ? "1" : "0"},
        {"xing", s.writeVbrHeader ? "1" : "0"},
    };
    // A VBR stream has no single bit rate to match, so the key is left out and CheckWithTools
    // checks the range instead.
    if (!s.vbr) e["bitrate"] = std::to_string(s.bitrate);
    return e;
}

// Turns brackets and commas into spaces and reads ints until one fails: "[32, 40]" gives 32 and
// 40. An empty list gives an empty vector, so a loop over the result then checks nothing.
std::vector<int> StreamBitrates(const FrameWalk &w) {
    std::string list = w.Field("bitrates");
    for (char &c : list)
        if (c == '[' || c == ']' || c == ',') c = ' ';
    std::istringstream in(list);
    std::vector<int> rates;
    for (int v; in >> v;) rates.push_back(v);
    return rates;
}

namespace {

// libmpg123's reading of every header, a second view beside the frame walker's.
void CheckHeaders(const EncodeSettings &s, const DecodeResult &d) {
    // A frame counts once in wrong, however many of its fields differ, so a long stream gives one
    // failure with a total.
    std::size_t wrong = 0, extensionOutsideJoint = 0;
    for (const FrameHeader &f : d.headers) {
        if (f.mode != s.mode || f.crc != s.crc || f.copyright != s.copyright ||
            f.privateBit != s.privateBit || f.original != s.original || (!s.vbr && f.kbps != s.bitrate))
            ++wrong;
        if (s.mode != 1 && f.modeExt != 0) ++extensionOutsideJoint;
    }
    EXPECT_EQ(wrong, 0u) << "frames whose header libmpg123 reads otherwise than configured";
    EXPECT_EQ(extensionOutsideJoint, 0u) << "frames with a mode extension outside joint stereo";
}

}  // namespace

namespace {

void CheckWithTools(const EncodeSettings &s, const std::filesystem::path &file, Judged &j) {
    j.mp3val = RunMp3val(file);
    EXPECT_TRUE(j.mp3val.clean) << j.mp3val.report;
    j.walk = WalkFrames(file, ExpectedFields(s));
    EXPECT_TRUE(j.walk.ok) << j.walk.json;
    // In VBR s.bitrate is the floor and s.maxBitrate the ceiling; each rate the walker lists must
    // lie between them, both included.
    if (s.vbr) {
        for (int kbps : StreamBitrates(j.walk)) {
            EXPECT_GE(kbps, s.bitrate) << j.walk.json;
            EXPECT_LE(kbps, s.maxBitrate) << j.walk.json;
        }
    }
    if (s.writeVbrHeader) {
        EXPECT_EQ(j.walk.tagFrames, j.walk.frames) << j.walk.json;
    }
}

void CheckDecoded(const EncodeSettings &s, const EncodeResult &r, Judged &j) {
    j.decoded = Decode(r.mp3);
    EXPECT_TRUE(j.decoded.Clean()) << j.decoded.errors << " errors, " << j.decoded.resyncs << " resyncs:\n"
                                   << j.decoded.messages;
    EXPECT_EQ(j.decoded.rate, s.rate);
    EXPECT_EQ(j.decoded.channels, s.Channels());
    EXPECT_EQ(static_cast<long>(j.decoded.frames), j.walk.frames) << "libmpg123 and the frame walker disagree";
    // The tag frame is not among the decoded frames, so its size is added; it is 0 for a stream
    // without one.
    EXPECT_EQ(j.decoded.bytesInFrames + r.tagFrameBytes, r.mp3.size())
        << "bytes outside the frames libmpg123 decoded";
    CheckHeaders(s, j.decoded);
    if (!s.vbr) {
        // padding keeps the mean rate exact: F frames hold F * A / rate bytes, A = 144000 * kbps
        // (72000 for MPEG-2), to a byte
        long bytes = 0;
        for (const FrameHeader &f : j.decoded.headers) bytes += f.bytes;
        // At 128 kbit/s and 44100 Hz a frame averages 144000 * 128 / 44100 = 417.96 bytes, so 100
        // frames should hold about 41796; without padding they would hold 41700.
        const double expected =
            static_cast<double>(j.decoded.headers.size()) * (s.Mpeg1() ? 144000 : 72000) * s.bitrate / s.rate;
        EXPECT_NEAR(static_cast<double>(bytes), expected, 1.0) << "padding does not keep the mean rate";
    }
    const SideInfo side = ReadSideInfo(r.mp3, r.tagFrameBytes, j.decoded.headers, s.Mpeg1(), s.Channels());
    ExpectGranuleMargin(side);
    ExpectBufferRule(side, j.decoded.headers, s.rate, s.Mpeg1());
    const auto &granules = side.granules;
    EXPECT_EQ(granules.size(), j.decoded.frames * (s.Mpeg1() ? 2u : 1u));
    for (int c = 0; c < s.Channels(); ++c) {
        const auto breaks = SequenceBreaks(granules, c);
        // gtest evaluates the streamed message only on failure, so size() - 1 is reached only when
        // breaks has an entry.
        EXPECT_TRUE(breaks.empty()) << "channel " << c << ": the window sequence breaks at granule "
                                    << (breaks.empty() ? 0 : breaks.front()) << " and " << breaks.size() - 1
                                    << " more";
    }
}

// Output comes in whole frames, so up to one frame may follow the input. With 88200 samples in, a
// delay of 1105 and 1152 per frame, the decode must reach 89305 and not pass 90457: 78 frames,
// 89856 samples, fit.
void CheckLength(const EncodeSettings &s, const Pcm &pcm, long delay, const DecodeResult &d) {
    const long input = static_cast<long>(pcm.Frames());
    const long spf = s.SamplesPerFrame();
    const long decodedLength = static_cast<long>(d.Frames());
    EXPECT_EQ(decodedLength, static_cast<long>(d.frames) * spf);
    EXPECT_GE(decodedLength, input + delay) << "the end of the input is missing (delay " << delay << ")";
    EXPECT_LE(decodedLength, input + delay + spf)
        << "more than a frame beyond input + delay (" << delay << ")";
}

void MeasureFidelity(const Pcm &pcm, long delay, Judged &j) {
    // With differing channel counts there is no pairing to measure, and own and crossed keep their
    // initial zeros.
    if (j.decoded.channels != pcm.channels) return;
    for (int c = 0; c < pcm.channels; ++c) {
        const auto decoded = j.decoded.Channel(c);
        j.own[c] = Correlation(ToDouble(pcm.values, pcm.channels, c), decoded, delay);
        // pcm.channels - 1 - c picks the other channel of a pair; for mono it is channel 0 again,
        // so crossed equals own.
        j.crossed[c] = Correlation(ToDouble(pcm.values, pcm.channels, pcm.channels - 1 - c), decoded, delay);
    }
}

}  // namespace

Judged JudgeStream(const EncodeSettings &s, const Pcm &pcm, const EncodeResult &r,
                   const std::filesystem::path &dir) {
    Judged j;
    EXPECT_LE(r.largestWrite, r.outBufferSize) << "a call wrote more than OutBufferSize";
    const auto file = dir / "stream.mp3";
    WriteFile(file, r.mp3.data(), r.mp3.size());
    CheckWithTools(s, file, j);
    CheckDecoded(s, r, j);
    const long delay = MeasuredDelay(s.rate, s.Channels());
    CheckLength(s, pcm, delay, j.decoded);
    MeasureFidelity(pcm, delay, j);
    return j;
}

void ExpectGranuleMargin(const SideInfo &side) {
    constexpr long kMarginBits = 3 * 8;
    std::size_t tight = 0, first = 0;
    long least = kMarginBits;
    for (std::size_t k = 0; k < side.tailAfterInnerGranules.size(); ++k) {
        const long tail = side.tailAfterInnerGranules[k];
        // A negative tail is left out of the count, and 24 bits or more are enough. Tails of 30,
        // 10 and 5 give tight = 2, first = 1 and least = 5.
        if (tail < 0 || tail >= kMarginBits) continue;
        if (tight++ == 0) first = k;
        least = std::min(least, tail);
    }
    EXPECT_EQ(tight, 0u) << tight << " frames end an inner granule-channel less than 3 bytes before their end"
                         << " (first: frame " << first << "; least " << least << " bits)";
}

void ExpectBufferRule(const SideInfo &side, const std::vector<FrameHeader> &frames, int rate, bool mpeg1) {
    // in bits times the rate, to stay in integers: a mean frame of kbps holds
    // samples * kbps * 1000 / rate bits. A frame larger than the buffer (320 kbit/s at 44.1 kHz)
    // may only begin in itself.
    const long long samples = mpeg1 ? 1152 : 576;
    std::size_t broken = 0, first = 0;
    unsigned worst = 0;
    for (std::size_t k = 0; k < side.mainDataBegin.size() && k < frames.size(); ++k) {
        const long long back = side.mainDataBegin[k];
        // At 256 kbit/s and 44100 Hz a mean frame is 6687.3 bits, so 124 bytes back (992 bits) fit
        // in 7680 and 125 do not. At 320 kbit/s and 48000 Hz the frame fills the 7680 exactly.
        // Zero is let through first, since a frame larger than the buffer would otherwise fail
        // even then.
        if (back == 0 || back * 8 * rate + samples * frames[k].kbps * 1000 <= 7680LL * rate) continue;
        if (broken++ == 0) first = k;
        worst = std::max(worst, side.mainDataBegin[k]);
    }
    EXPECT_EQ(broken, 0u) << broken << " frames reach back further than the 7680-bit buffer allows (first: frame "
                          << first << " at " << frames[first].kbps << " kbit/s, main_data_begin up to " << worst << ")";
}

}  // namespace stream_test
