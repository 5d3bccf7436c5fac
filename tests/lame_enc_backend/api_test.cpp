// The be* entry points of liblame_enc.so, called the way the component calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Lame_dll.h"

namespace {

// Builds a version 1 configuration around one constant bit rate. The memset leaves each option not
// set here at zero, among them the resampling rate, VBR and the VBR header, so a test switches on
// just the option it changes afterwards.
BE_CONFIG Config(std::uint32_t rate, int mode, std::uint32_t kbps) {
    BE_CONFIG c;
    std::memset(&c, 0, sizeof c);
    c.dwConfig = BE_CONFIG_LAME;
    c.dwStructVersion = 1;
    c.dwStructSize = sizeof c;
    c.dwSampleRate = rate;
    c.nMode = mode;
    c.dwBitrate = kbps;
    c.dwMaxBitrate = kbps;
    c.nQuality = NORMAL_QUALITY;
    c.dwMpegVersion = 1;
    return c;
}

// Makes interleaved test audio: 220 Hz on the first channel, 330 Hz on the second, a shared 1375
// Hz tone, noise and short clicks. The same seed gives the same samples, which lets two encodings
// be compared byte for byte. Time is counted at 44100 Hz whatever rate the stream is given, so at
// other rates the tones shift in pitch.
std::vector<std::int16_t> Music(int frames, int channels, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch) {
            const double t = i / 44100.0;
            // The last term is a click in the first 40 frames of each 11025, a quarter of a second
            // at 44100 Hz. There i % 7 - 3 runs from -3 to 3, so the click steps from -8000 to
            // 8000.
            const double v = 6000 * std::sin(2 * M_PI * (220 + 110 * ch) * t) + 3000 * std::sin(2 * M_PI * 1375 * t) +
                             noise(rng) + ((i % 11025) < 40 ? 8000.0 * ((i % 7) - 3) / 3.0 : 0.0);
            // Clamping comes before the cast because converting a double outside the 16-bit range
            // is undefined.
            pcm[static_cast<std::size_t>(i * channels + ch)] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
    return pcm;
}

// What one Encode run produced. mp3 holds the bytes of all encode calls followed by those of the
// flush. handle still names an open stream when Encode was told not to close it; the caller must
// then close it.
struct Encoded {
    std::vector<std::uint8_t> mp3;
    std::uint32_t outBufferSize = 0;
    std::uint32_t largestWrite = 0;
    std::uint32_t handle = 0;
};

// Encodes in calls of `step` sample values; checks every call's result and bound.
Encoded Encode(BE_CONFIG config, const std::vector<std::int16_t> &pcm, std::size_t step, bool close = true) {
    Encoded e;
    std::uint32_t chunk = 0;
    // The recommended chunk is not used: step decides the call size, so tests can also pass
    // amounts that are not whole frames.
    EXPECT_EQ(beInitStream(&config, &chunk, &e.outBufferSize, &e.handle), BE_ERR_SUCCESSFUL);
    // A guard zone behind the reported size catches writes past it.
    std::vector<std::uint8_t> out(e.outBufferSize + 64, 0xA5);
    // Runs after each call that writes, because out is reused and the next call overwrites it. It
    // checks the count and the guard zone first, then appends the bytes to the stream.
    auto take = [&](std::uint32_t n) {
        EXPECT_LE(n, e.outBufferSize);
        for (std::size_t k = e.outBufferSize; k < out.size(); ++k) {
            EXPECT_EQ(out[k], 0xA5) << "written past OutBufferSize";
        }
        e.largestWrite = std::max(e.largestWrite, n);
        e.mp3.insert(e.mp3.end(), out.begin(), out.begin() + n);
    };
    for (std::size_t i = 0; i < pcm.size(); i += step) {
        // The last call takes what is left. One second of 44100 Hz stereo is 88200 values, so with
        // a step of 4608 there are 19 full calls and a final one of 648.
        const auto n = static_cast<std::uint32_t>(std::min(step, pcm.size() - i));
        std::uint32_t got = 0;
        EXPECT_EQ(beEncodeChunk(e.handle, n, pcm.data() + i, out.data(), &got), BE_ERR_SUCCESSFUL);
        take(got);
    }
    std::uint32_t flushed = 0;
    // The flush hands out frames the encoder still holds, so its bytes belong to the stream and
    // must be taken before the handle is closed.
    EXPECT_EQ(beDeinitStream(e.handle, out.data(), &flushed), BE_ERR_SUCCESSFUL);
    take(flushed);
    // The info tag can be asked for between the flush and the close, so tests that need it keep
    // the stream open.
    if (close) {
        EXPECT_EQ(beCloseStream(e.handle), BE_ERR_SUCCESSFUL);
    }
    return e;
}

// One way to spoil a configuration that is otherwise accepted, and the code beInitStream must
// answer with. change is a plain function pointer, so the lambdas in the table cannot capture
// anything.
struct Refusal {
    const char *name;
    void (*change)(BE_CONFIG &);
    std::uint32_t code;
};

// Names become part of the test names, so they must be unique and made of letters, digits or
// underscores. The last two entries ask for a valid output rate of 44100, which leaves the input
// rate, one below 8000 or one above 192000, as the sole reason to refuse.
const Refusal kRefusals[] = {
    {"ConfigNot256", [](BE_CONFIG &c) { c.dwConfig = 255; }, BE_ERR_INVALID_CONFIG},
    {"StructTooSmall", [](BE_CONFIG &c) { c.dwStructSize = 75; }, BE_ERR_INVALID_CONFIG},
    {"ModeFour", [](BE_CONFIG &c) { c.nMode = 4; }, BE_ERR_INVALID_CONFIG},
    {"ModeNegative", [](BE_CONFIG &c) { c.nMode = -1; }, BE_ERR_INVALID_CONFIG},
    {"QualityUnknown", [](BE_CONFIG &c) { c.nQuality = 9; }, BE_ERR_INVALID_CONFIG},
    {"Rate11025", [](BE_CONFIG &c) { c.dwSampleRate = 11025; }, BE_ERR_UNSUPPORTED_RATE},
    {"Rate44000", [](BE_CONFIG &c) { c.dwSampleRate = 44000; }, BE_ERR_UNSUPPORTED_RATE},
    {"RateZero", [](BE_CONFIG &c) { c.dwSampleRate = 0; }, BE_ERR_UNSUPPORTED_RATE},
    {"ResampleToARateNoStreamHas", [](BE_CONFIG &c) { c.dwReSampleRate = 11025; }, BE_ERR_UNSUPPORTED_RATE},
    {"ResampleFromBelow8000", [](BE_CONFIG &c) { c.dwSampleRate = 7999; c.dwReSampleRate = 44100; },
     BE_ERR_UNSUPPORTED_RATE},
    {"ResampleFromAbove192000", [](BE_CONFIG &c) { c.dwSampleRate = 192001; c.dwReSampleRate = 44100; },
     BE_ERR_UNSUPPORTED_RATE},
};

class ConfigRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ConfigRefusal, InitGivesItsCodeAndNoHandle) {
    BE_CONFIG c = Config(44100, 0, 128);
    GetParam().change(c);
    // The start value 7 is not zero, so the close below tests whatever the refused call left in
    // handle, be it untouched or overwritten.
    std::uint32_t chunk = 7, size = 7, handle = 7;
    EXPECT_EQ(beInitStream(&c, &chunk, &size, &handle), GetParam().code);
    EXPECT_EQ(beCloseStream(handle), BE_ERR_INVALID_HANDLE) << "a refused stream must not be open";
}

INSTANTIATE_TEST_SUITE_P(Api, ConfigRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal> &p) { return std::string(p.param.name); });

TEST(Api, NullPointersAndUnknownHandlesGetCodesNotCrashes) {
    BE_CONFIG c = Config(44100, 0, 128);
    std::uint32_t chunk = 0, size = 0, handle = 0;
    EXPECT_EQ(beInitStream(nullptr, &chunk, &size, &handle), BE_ERR_INVALID_ARGUMENT);
    // One missing output pointer is enough for a refusal, even though the configuration and the
    // other pointers are good.
    EXPECT_EQ(beInitStream(&c, nullptr, &size, &handle), BE_ERR_INVALID_ARGUMENT);
    std::uint8_t out[16];
    std::uint32_t got = 0;
    const std::int16_t pcm[2] = {1, 2};
    // Zero, an arbitrary number and the largest value are tried before this test opens a stream,
    // so none of them can match a handle it owns.
    for (std::uint32_t unknown : {0u, 12345u, 0xFFFFFFFFu}) {
        EXPECT_EQ(beEncodeChunk(unknown, 2, pcm, out, &got), BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(beDeinitStream(unknown, out, &got), BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(beInfoTagFrame(unknown, out, sizeof out, &got), BE_ERR_INVALID_HANDLE);
        EXPECT_EQ(beCloseStream(unknown), BE_ERR_INVALID_HANDLE);
    }
    ASSERT_EQ(beInitStream(&c, &chunk, &size, &handle), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(beEncodeChunk(handle, 2, nullptr, out, &got), BE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(beEncodeChunk(handle, 2, pcm, out, nullptr), BE_ERR_INVALID_ARGUMENT);
    // 32768 is one above the largest accepted count. pcm holds just two values, so the call has to
    // refuse by the count before it reads any samples.
    EXPECT_EQ(beEncodeChunk(handle, 32768, pcm, out, &got), BE_ERR_INVALID_ARGUMENT) << "more than one call can pass";
    EXPECT_EQ(beCloseStream(handle), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(beCloseStream(handle), BE_ERR_INVALID_HANDLE) << "closed twice";
}

TEST(Api, ChunkSizeIsWholeFramesThatFitTheComponentsSixteenBits) {
    for (std::uint32_t rate : {32000u, 44100u, 48000u, 16000u, 22050u, 24000u})
        for (int mode : {0, 3}) {
            BE_CONFIG c = Config(rate, mode, 64);
            std::uint32_t chunk = 0, size = 0, handle = 0;
            ASSERT_EQ(beInitStream(&c, &chunk, &size, &handle), BE_ERR_SUCCESSFUL);
            EXPECT_NE(handle, 0u);
            // A frame is 1152 samples per channel at the MPEG-1 rates, 32000 and up, and 576 at
            // the MPEG-2 rates.
            EXPECT_EQ(chunk % (rate >= 32000 ? 1152 : 576), 0u) << rate;
            // The chunk as 16-bit stereo takes four bytes per sample frame and must fit 65535
            // bytes. With 1152-sample frames the most that fits is 14 of them: 16128 * 4 = 64512,
            // while 15 would need 69120.
            EXPECT_LE(chunk * 4, 65535u);
            // The same chunk as a count of sample values must stay within what one beEncodeChunk
            // call takes: 16128 stereo frames are 32256 values.
            EXPECT_LE(chunk * (mode == 3 ? 1 : 2), 32767u);
            // The largest frame is 320 kbit/s at 32000 Hz: 144000 * 320 / 32000 = 1440 bytes, plus
            // one of padding.
            EXPECT_GT(size, 1441u);
            beCloseStream(handle);
        }
}

// Any input rate from 8 kHz to 192 kHz is resampled to one of the six; the chunk stays what a
// stream at that rate has, counted in input frames.
TEST(Api, AnotherOutputRateThanTheInputsIsResampled) {
    for (std::uint32_t out : {32000u, 44100u, 48000u, 16000u, 22050u, 24000u}) {
        // A stream fed at the output rate itself supplies the expected chunk, so no number is
        // fixed here.
        BE_CONFIG direct = Config(out, 0, 64);
        std::uint32_t directChunk = 0, size = 0, directHandle = 0;
        ASSERT_EQ(beInitStream(&direct, &directChunk, &size, &directHandle), BE_ERR_SUCCESSFUL);
        beCloseStream(directHandle);
        // Both ends of the accepted range and three rates between them that no output stream has.
        for (std::uint32_t in : {8000u, 11025u, 37800u, 96000u, 192000u}) {
            BE_CONFIG c = Config(in, 0, 64);
            c.dwReSampleRate = out;
            std::uint32_t chunk = 0, handle = 0;
            ASSERT_EQ(beInitStream(&c, &chunk, &size, &handle), BE_ERR_SUCCESSFUL) << in << " -> " << out;
            EXPECT_EQ(chunk, directChunk) << in << " -> " << out;
            beCloseStream(handle);
        }
    }
}

TEST(Api, OutputRateEqualToTheInputsIsNoResampling) {
    const auto pcm = Music(44100, 2, 4);
    BE_CONFIG same = Config(44100, 1, 128);
    same.dwReSampleRate = 44100;
    // Asking for the rate the input already has must give the same bytes as leaving the field at
    // zero.
    EXPECT_TRUE(Encode(same, pcm, 4608).mp3 == Encode(Config(44100, 1, 128), pcm, 4608).mp3);
}

TEST(Api, ChunkingDoesNotChangeTheStream) {
    for (int mode : {1, 3}) {
        const auto pcm = Music(44100 * 2, mode == 3 ? 1 : 2, 3);
        // The reference uses the largest accepted call. 32767 is odd, so in stereo even this run
        // splits left and right samples across calls.
        const Encoded whole = Encode(Config(44100, mode, 128), pcm, 32767);
        // Two seconds at 128 kbit/s are about 32000 bytes. The lower bound keeps two nearly empty
        // streams from passing as equal.
        ASSERT_GT(whole.mp3.size(), 30000u);
        // Steps of 1, 7 and 4609 values cut stereo pairs in half, so the encoder has to keep a
        // lone left sample until the next call. 1152 and 4609 also end calls in the middle of a
        // frame or just past one.
        for (std::size_t step : {1u, 7u, 1152u, 4609u}) {
            const Encoded e = Encode(Config(44100, mode, 128), pcm, step);
            EXPECT_TRUE(e.mp3 == whole.mp3) << "mode " << mode << ", calls of " << step << " values";
        }
    }
}

TEST(Api, NoWriteExceedsTheReportedSizeEvenAtTheLargestFrames) {
    struct Case {
        std::uint32_t rate;
        int mode;
        std::uint32_t kbps;
    };
    // Mono at the highest bit rate gets the most bytes from one call: 32767 values hold 28 whole
    // frames of 1152, each 1440 bytes at 32000 Hz and 320 kbit/s. Stereo fits half as many frames.
    // The 8 kbit/s case covers the smallest frames.
    for (const Case &c : {Case{32000, 3, 320}, Case{48000, 0, 320}, Case{16000, 3, 160}, Case{22050, 2, 8}}) {
        const auto pcm = Music(static_cast<int>(c.rate), c.mode == 3 ? 1 : 2, 5);
        const Encoded e = Encode(Config(c.rate, c.mode, c.kbps), pcm, 32767);
        EXPECT_LE(e.largestWrite, e.outBufferSize) << c.rate;
        EXPECT_GT(e.mp3.size(), 0u);
    }
}

TEST(Api, StreamsOpenTogetherDoNotDisturbEachOther) {
    const auto pcm = Music(44100, 2, 9);
    // The reference stream is encoded and closed before the two interleaved ones are opened.
    const Encoded alone = Encode(Config(44100, 0, 160), pcm, 2304);
    BE_CONFIG c = Config(44100, 0, 160);
    std::uint32_t chunk = 0, size = 0, a = 0, b = 0;
    ASSERT_EQ(beInitStream(&c, &chunk, &size, &a), BE_ERR_SUCCESSFUL);
    ASSERT_EQ(beInitStream(&c, &chunk, &size, &b), BE_ERR_SUCCESSFUL);
    EXPECT_NE(a, b);
    // Both streams write into the same buffer, so each call's bytes must be copied to sa or sb
    // before the next call.
    std::vector<std::uint8_t> out(size), sa, sb;
    for (std::size_t i = 0; i < pcm.size(); i += 2304) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(2304, pcm.size() - i));
        std::uint32_t got = 0;
        ASSERT_EQ(beEncodeChunk(a, n, pcm.data() + i, out.data(), &got), BE_ERR_SUCCESSFUL);
        sa.insert(sa.end(), out.begin(), out.begin() + got);
        ASSERT_EQ(beEncodeChunk(b, n, pcm.data() + i, out.data(), &got), BE_ERR_SUCCESSFUL);
        sb.insert(sb.end(), out.begin(), out.begin() + got);
    }
    // Stream a is flushed and closed while b is still open, so b's flush also shows that closing
    // one stream leaves the other usable.
    for (auto [h, s] : {std::pair{a, &sa}, std::pair{b, &sb}}) {
        std::uint32_t got = 0;
        ASSERT_EQ(beDeinitStream(h, out.data(), &got), BE_ERR_SUCCESSFUL);
        s->insert(s->end(), out.begin(), out.begin() + got);
        EXPECT_EQ(beCloseStream(h), BE_ERR_SUCCESSFUL);
    }
    EXPECT_TRUE(sa == alone.mp3);
    EXPECT_TRUE(sb == alone.mp3);
}

TEST(Api, EncodingAfterTheFlushIsRefused) {
    BE_CONFIG c = Config(22050, 3, 32);
    std::uint32_t chunk = 0, size = 0, h = 0;
    ASSERT_EQ(beInitStream(&c, &chunk, &size, &h), BE_ERR_SUCCESSFUL);
    std::vector<std::uint8_t> out(size);
    std::uint32_t got = 0;
    ASSERT_EQ(beDeinitStream(h, out.data(), &got), BE_ERR_SUCCESSFUL);
    EXPECT_GT(got, 0u) << "even an empty stream has frames";
    // 0xFF is the first byte of the frame sync, so the flush wrote a real frame header.
    EXPECT_EQ(out[0], 0xFF);
    const std::int16_t pcm[4] = {};
    // The handle is still open after the flush, hence an argument error and not a handle error,
    // and the close below must still succeed.
    EXPECT_EQ(beEncodeChunk(h, 4, pcm, out.data(), &got), BE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(beCloseStream(h), BE_ERR_SUCCESSFUL);
}

TEST(Api, BitRateTheVersionLacksMovesToTheNearest) {
    const auto pcm = Music(11025, 2, 1);
    const Encoded e = Encode(Config(44100, 0, 129), pcm, 2304);
    ASSERT_GE(e.mp3.size(), 4u);
    // Sync, version, layer and protection bit fill the first two header bytes, so the bit-rate
    // index is the top half of the third. Index 9 means 128 kbit/s in MPEG-1, the nearest to the
    // 129 asked for.
    EXPECT_EQ(e.mp3[2] >> 4, 9) << "128 kbit/s";
    const Encoded lsf = Encode(Config(24000, 0, 320), pcm, 2304);
    EXPECT_EQ(lsf.mp3[2] >> 4, 14) << "160 kbit/s, the highest MPEG-2 rate";
}

TEST(Api, InfoTagFrameComesAfterTheFlushAndFitsTheFirstFrame) {
    for (const bool vbr : {false, true}) {
        // With VBR on, dwBitrate is the lower limit and dwMaxBitrate the upper, here 32 to 320.
        BE_CONFIG c = Config(44100, 1, vbr ? 32 : 128);
        c.dwMaxBitrate = 320;
        c.bEnableVBR = vbr ? -1 : 0;
        c.bWriteVBRHeader = -1;
        const auto pcm = Music(44100 * 2, 2, 4);
        Encoded e = Encode(c, pcm, 18432, false);
        std::vector<std::uint8_t> tag(2000);
        std::uint32_t bytes = 0;
        ASSERT_EQ(beInfoTagFrame(e.handle, tag.data(), static_cast<std::uint32_t>(tag.size()), &bytes), BE_ERR_SUCCESSFUL);
        ASSERT_GT(bytes, 0u);
        // The buffer is one byte shorter than the tag needs. This call also receives bytes as its
        // output, so the tag is fetched again below before bytes is used.
        EXPECT_EQ(beInfoTagFrame(e.handle, tag.data(), bytes - 1, &bytes), BE_ERR_INVALID_ARGUMENT) << "too small";
        ASSERT_EQ(beInfoTagFrame(e.handle, tag.data(), static_cast<std::uint32_t>(tag.size()), &bytes), BE_ERR_SUCCESSFUL);
        EXPECT_EQ(beCloseStream(e.handle), BE_ERR_SUCCESSFUL);
        // Same header as the placeholder at the start of the stream, so it replaces it exactly.
        ASSERT_GE(e.mp3.size(), bytes);
        EXPECT_TRUE(std::equal(tag.begin(), tag.begin() + 4, e.mp3.begin()));
        // The identifier follows the 4-byte header and the 32 bytes of side information of MPEG-1
        // stereo without CRC, so it starts at byte 36.
        EXPECT_EQ(std::memcmp(&tag[36], vbr ? "Xing" : "Info", 4), 0);
        EXPECT_EQ(std::memcmp(&e.mp3[36], vbr ? "Xing" : "Info", 4), 0);
        // The flags are a big-endian word right after the identifier. 15 sets all four bits: frame
        // count, byte count, seek table and quality.
        const std::uint32_t flags = std::uint32_t{tag[40]} << 24 | tag[41] << 16 | tag[42] << 8 | tag[43];
        EXPECT_EQ(flags, 15u);
        // With the flags at 40 and the frame count at 44, the byte count is at 48. It must cover
        // the whole stream, the tag frame and the flushed bytes included.
        const std::uint32_t total = std::uint32_t{tag[48]} << 24 | tag[49] << 16 | tag[50] << 8 | tag[51];
        EXPECT_EQ(total, e.mp3.size());
    }
}

TEST(Api, StreamWithoutTheHeaderOptionHasNoTagFrame) {
    const auto pcm = Music(4410, 2, 2);
    Encoded e = Encode(Config(44100, 0, 128), pcm, 2304, false);
    std::uint8_t tag[1500];
    // Starting from 99 shows that the call itself writes the zero. A stream without a tag is a
    // success with no bytes, not an error.
    std::uint32_t bytes = 99;
    EXPECT_EQ(beInfoTagFrame(e.handle, tag, sizeof tag, &bytes), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(beCloseStream(e.handle), BE_ERR_SUCCESSFUL);
}

TEST(Api, VersionIsOurOwn) {
    BE_VERSION v;
    // Fields the call leaves alone keep 0x5A, which matches none of the expected numbers.
    std::memset(&v, 0x5A, sizeof v);
    beVersion(&v);
    EXPECT_EQ(v.byDLLMajorVersion, 1);
    EXPECT_EQ(v.byDLLMinorVersion, 0);
    EXPECT_EQ(v.byMajorVersion, 1);
    EXPECT_EQ(v.byMinorVersion, 0);
    // A null pointer must be tolerated; there is no return value to check.
    beVersion(nullptr);
}

}  // namespace
