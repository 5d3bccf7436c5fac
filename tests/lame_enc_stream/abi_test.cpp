// The entry points as a C caller sees them: our C harness drives the built library by
// the byte layout alone; refusals come back as codes, never as crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "checks.h"
#include "process.h"

namespace stream_test {
namespace {

// Builds the plain 44-byte header and the samples in memory, then writes them in one go. The
// harness skips exactly 44 bytes when it finds WAVE, so an extra chunk before the data would be
// encoded as sound. Integers are copied in host byte order, which has to be little-endian for a
// RIFF file.
void WriteWav(const std::filesystem::path &path, const Pcm &pcm) {
    const auto data = static_cast<std::uint32_t>(pcm.values.size() * 2);
    const auto channels = static_cast<std::uint16_t>(pcm.channels);
    const auto rate = static_cast<std::uint32_t>(pcm.rate);
    // The RIFF size counts what follows its own field: 4 bytes of WAVE, 24 of format chunk and 8
    // of data chunk header make 36, plus the samples. For 44100 Hz stereo the byte rate is 44100 *
    // 2 * 2 = 176400.
    const std::uint32_t byteRate = rate * channels * 2, riff = 36 + data, fmtSize = 16;
    const std::uint16_t pcmFormat = 1, align = static_cast<std::uint16_t>(channels * 2), bits = 16;
    std::vector<std::uint8_t> b;
    auto put = [&b](const void *p, std::size_t n) {
        b.insert(b.end(), static_cast<const std::uint8_t *>(p), static_cast<const std::uint8_t *>(p) + n);
    };
    put("RIFF", 4), put(&riff, 4), put("WAVEfmt ", 8), put(&fmtSize, 4), put(&pcmFormat, 2),
        put(&channels, 2);
    put(&rate, 4), put(&byteRate, 4), put(&align, 2), put(&bits, 2), put("data", 4), put(&data, 4);
    put(pcm.values.data(), data);
    WriteFile(path, b.data(), b.size());
}

// Fields stand in the order of the harness's arguments from RATE on, and the rows fill them by
// position, so a field moved here has to move in every row and in the argument list too.
struct HarnessRow {
    int rate, mode, bitrate, maxBitrate, quality;
    bool vbr;
    int vbrQuality;
    bool crc, copyright, original, privateBit;
    int chunk;  // values per call; 0: ChunkSamples * channels
};

class Harness : public testing::TestWithParam<HarnessRow> {};

// The harness runs as a child process, and its exit status sums up its own checks: return codes,
// sizes and guard bytes. What it wrote is then judged here from the file alone.
TEST_P(Harness, CHarnessDrivesTheLibraryByItsByteLayout) {
    const HarnessRow &h = GetParam();
    ASSERT_TRUE(std::filesystem::exists(ABI_HARNESS_PATH)) << ABI_HARNESS_PATH;
    ASSERT_TRUE(std::filesystem::exists(LAME_ENC_LIBRARY_PATH)) << LAME_ENC_LIBRARY_PATH;
    TempDir dir;
    // Mode 3 takes one channel and the others two, the same rule the harness uses to work out its
    // default values per call.
    const Pcm music = MusicLike(h.rate, h.mode == 3 ? 1 : 2, 2.0, 11);
    WriteWav(dir.File("in.wav"), music);
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
    std::vector<std::string> argv = {ABI_HARNESS_PATH,
                                     LAME_ENC_LIBRARY_PATH,
                                     dir.File("in.wav").string(),
                                     dir.File("out.mp3").string(),
                                     std::to_string(h.rate),
                                     std::to_string(h.mode),
                                     std::to_string(h.bitrate),
                                     std::to_string(h.maxBitrate),
                                     std::to_string(h.quality),
                                     flag(h.vbr),
                                     std::to_string(h.vbrQuality),
                                     flag(h.crc),
                                     flag(h.copyright),
                                     flag(h.original),
                                     flag(h.privateBit)};
    // With chunk 0 the last argument is left off, and the harness then takes the chunk size that
    // beInitStream reported, times the channels.
    if (h.chunk) argv.push_back(std::to_string(h.chunk));
    const ProgramResult run = RunProgram(argv);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("version "), std::string::npos) << run.output;

    // The harness never writes the final tag, so only CBR streams are whole without it.
    EncodeSettings s;
    // The frame walk compares against these settings, so they must repeat what the harness was
    // given on its command line.
    s.rate = h.rate, s.mode = h.mode, s.bitrate = h.bitrate, s.maxBitrate = h.maxBitrate, s.vbr = h.vbr;
    s.crc = h.crc, s.copyright = h.copyright, s.original = h.original, s.privateBit = h.privateBit;
    const auto mp3 = ReadText(dir.File("out.mp3"));
    ASSERT_FALSE(mp3.empty());
    // For a VBR row the test ends with a successful run and a file that is not empty.
    if (h.vbr) return;
    const FrameWalk w = WalkFrames(dir.File("out.mp3"), ExpectedFields(s));
    EXPECT_TRUE(w.ok) << w.json;
    const Mp3valVerdict v = RunMp3val(dir.File("out.mp3"));
    EXPECT_TRUE(v.clean) << v.report;
}

// The call sizes cut across sample pairs on purpose: 1 value per call on a stereo stream puts left
// and right in separate calls, and 32767, being odd, ends a call on half a pair.
INSTANTIATE_TEST_SUITE_P(
    Rows, Harness,
    testing::Values(HarnessRow{44100, 1, 128, 320, 0, false, 0, false, false, true, false, 0},
                    HarnessRow{48000, 0, 320, 320, 2, false, 0, true, true, false, true, 1},
                    HarnessRow{22050, 3, 64, 160, 1, false, 0, true, false, false, false, 7},
                    HarnessRow{16000, 2, 8, 160, 3, false, 0, false, true, true, true, 32767},
                    HarnessRow{32000, 1, 32, 320, 0, true, 4, false, false, false, false, 0}));

// Tries zero, an arbitrary number and a handle that was really issued but has been closed. Buffers
// and counts are valid throughout, so the handle is the one reason left to refuse.
TEST(EntryPoints, UnknownHandlesGetACodeAndNoCrash) {
    std::vector<std::uint8_t> out(16384);
    const std::int16_t pcm[8] = {};
    std::uint32_t bytes = 0;
    EncodeSettings s;
    BE_CONFIG c = MakeConfig(s);
    std::uint32_t samples = 0, size = 0, closed = 0;
    ASSERT_EQ(beInitStream(&c, &samples, &size, &closed), BE_ERR_SUCCESSFUL);
    EXPECT_NE(closed, 0u);
    EXPECT_EQ(beCloseStream(closed), BE_ERR_SUCCESSFUL);
    for (std::uint32_t handle : {0u, 0xDEADBEEFu, closed}) {
        SCOPED_TRACE(handle);
        EXPECT_NE(beEncodeChunk(handle, 8, pcm, out.data(), &bytes), BE_ERR_SUCCESSFUL);
        EXPECT_NE(beDeinitStream(handle, out.data(), &bytes), BE_ERR_SUCCESSFUL);
        EXPECT_NE(beInfoTagFrame(handle, out.data(), static_cast<std::uint32_t>(out.size()), &bytes),
                  BE_ERR_SUCCESSFUL);
        // For the closed handle this is a second close, which has to be refused as well.
        EXPECT_NE(beCloseStream(handle), BE_ERR_SUCCESSFUL);
    }
}

// The spoiler is a plain function pointer, so the lambdas in the table cannot capture anything.
struct BadConfig {
    const char *name;
    void (*spoil)(BE_CONFIG &);
};

// Several entries sit right beside an accepted value: 255 against the 256 that the harness writes
// as dwConfig, and mode 4 against the modes 0 to 3 used above. A size of 72 ends just before the
// four bytes at offset 72, where the harness puts the VBR quality.
const BadConfig kBadConfigs[] = {
    {"ConfigNotLame", [](BE_CONFIG &c) { c.dwConfig = 0; }},
    {"ConfigOneLess", [](BE_CONFIG &c) { c.dwConfig = 255; }},
    {"StructSizeZero", [](BE_CONFIG &c) { c.dwStructSize = 0; }},
    {"StructSizeShortOfTheFields", [](BE_CONFIG &c) { c.dwStructSize = 72; }},
    {"Rate8000", [](BE_CONFIG &c) { c.dwSampleRate = 8000; }},
    {"Rate11025", [](BE_CONFIG &c) { c.dwSampleRate = 11025; }},
    {"Rate44000", [](BE_CONFIG &c) { c.dwSampleRate = 44000; }},
    {"Rate96000", [](BE_CONFIG &c) { c.dwSampleRate = 96000; }},
    {"RateZero", [](BE_CONFIG &c) { c.dwSampleRate = 0; }},
    {"ModeFour", [](BE_CONFIG &c) { c.nMode = 4; }},
    {"ModeNegative", [](BE_CONFIG &c) { c.nMode = -1; }},
};

class RefusedConfig : public testing::TestWithParam<BadConfig> {};

// Each case starts from a fresh configuration and changes one field, so a refusal can be traced to
// it. Any code other than success will do.
TEST_P(RefusedConfig, ConfigurationItCannotEncodeGetsACode) {
    EncodeSettings s;
    BE_CONFIG c = MakeConfig(s);
    GetParam().spoil(c);
    std::uint32_t samples = 0, size = 0, handle = 0;
    EXPECT_NE(beInitStream(&c, &samples, &size, &handle), BE_ERR_SUCCESSFUL);
}

// GoogleTest accepts only unique names of letters, digits and underscores, so new table entries
// must keep to that.
std::string BadName(const testing::TestParamInfo<BadConfig> &param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Configs, RefusedConfig, testing::ValuesIn(kBadConfigs), BadName);

// One pointer is null at a time and the rest stay valid, so no refusal can hide behind another.
TEST(EntryPoints, NullPointersGetACodeAndNoCrash) {
    EncodeSettings s;
    BE_CONFIG c = MakeConfig(s);
    std::uint32_t samples = 0, size = 0, handle = 0, bytes = 0;
    EXPECT_NE(beInitStream(nullptr, &samples, &size, &handle), BE_ERR_SUCCESSFUL);
    EXPECT_NE(beInitStream(&c, &samples, &size, nullptr), BE_ERR_SUCCESSFUL);
    // A live stream supplies a good handle; with a bad one the calls below would be refused for
    // that instead of the null pointer.
    EncoderStream stream(s);
    std::vector<std::uint8_t> out(stream.OutBufferSize());
    EXPECT_NE(beEncodeChunk(stream.Handle(), 8, nullptr, out.data(), &bytes), BE_ERR_SUCCESSFUL);
    const std::int16_t pcm[8] = {};
    EXPECT_NE(beEncodeChunk(stream.Handle(), 8, pcm, nullptr, &bytes), BE_ERR_SUCCESSFUL);
    EXPECT_NE(beEncodeChunk(stream.Handle(), 8, pcm, out.data(), nullptr), BE_ERR_SUCCESSFUL);
}

// A call with no values is still a call: whatever it writes belongs to the stream, which must
// come out as without it.
TEST(EntryPoints, CallsWithNoValuesChangeNothing) {
    EncodeSettings s;
    const Pcm music = MusicLike(s.rate, 2, 1.0, 19);
    const EncodeResult plain = Encode(s, music, 4096);
    EncoderStream stream(s);
    // One element, never read as sound, gives the empty calls a valid pointer; a null one would
    // test something else.
    const std::int16_t none[1] = {};
    // An empty call goes before each real one, the first of them before the stream has had any
    // sound. Both encodings use pieces of 4096, so the empty calls are the difference under test.
    for (std::size_t i = 0; i < music.values.size(); i += 4096) {
        stream.Encode(none, 0);
        stream.Encode(music.values.data() + i,
                      static_cast<std::uint32_t>(std::min<std::size_t>(4096, music.values.size() - i)));
    }
    EXPECT_TRUE(stream.Finish().mp3 == plain.mp3);
}

TEST(EntryPoints, VersionFillsOnlyTheRecord) {
    // The 64 bytes behind the record hold a fill pattern, and any of them that changes shows a
    // write past the end.
    std::uint8_t room[sizeof(BE_VERSION) + 64];
    std::memset(room, 0xA5, sizeof room);
    beVersion(reinterpret_cast<BE_VERSION *>(room));
    EXPECT_TRUE(room[0] || room[1] || room[2] || room[3]) << "all four version numbers are zero";
    for (std::size_t i = sizeof(BE_VERSION); i < sizeof room; ++i)
        ASSERT_EQ(room[i], 0xA5) << "wrote byte " << i;
}

TEST(EntryPoints, LibraryExportsTheEntryPointsAlone) {
    ASSERT_TRUE(std::filesystem::exists(LAME_ENC_LIBRARY_PATH)) << LAME_ENC_LIBRARY_PATH;
    const ProgramResult nm = RunProgram({"nm", "-D", "--defined-only", LAME_ENC_LIBRARY_PATH});
    ASSERT_EQ(nm.exitCode, 0) << nm.output;
    std::set<std::string> exported;
    std::istringstream lines(nm.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Lines without three fields fail to parse and are passed over, as are absolute symbols,
        // which nm marks with A.
        if (fields >> address >> type >> name && type != "A") exported.insert(name);
    }
    const std::set<std::string> expected = {"beInitStream",  "beEncodeChunk", "beDeinitStream",
                                            "beCloseStream", "beVersion",     "beInfoTagFrame"};
    // Comparing whole sets catches both a missing entry point and an extra symbol that leaks out.
    EXPECT_EQ(exported, expected) << nm.output;
}

TEST(EntryPoints, LibraryNeedsNoDecoderNorOtherEncoder) {
    const ProgramResult elf = RunProgram({"readelf", "-d", LAME_ENC_LIBRARY_PATH});
    ASSERT_EQ(elf.exitCode, 0) << elf.output;
    // Without at least one NEEDED entry the searches below would pass on output that lists no
    // libraries at all.
    ASSERT_NE(elf.output.find("NEEDED"), std::string::npos) << elf.output;
    for (const char *name : {"mpg123", "shine", "mp3lame", "sndfile", "avcodec"})
        EXPECT_EQ(elf.output.find(name), std::string::npos) << name << " in\n" << elf.output;
}

// The largest frames with the largest calls: output never beyond what the library asked for.
TEST(EntryPoints, LargestCallsNeverWriteBeyondOutBufferSize) {
    // At a fixed bit rate, frames grow as the sampling rate falls: 320 kbit/s at 32000 Hz gives
    // 144 * 320000 / 32000 = 1440 bytes, and 160 kbit/s at 16000 Hz gives 72 * 160000 / 16000 =
    // 720.
    for (const auto &[rate, mode, bitrate] : {std::tuple{32000, 0, 320}, std::tuple{48000, 2, 320},
                                              std::tuple{24000, 3, 160}, std::tuple{16000, 0, 160}}) {
        EncodeSettings s;
        s.rate = rate, s.mode = mode, s.bitrate = bitrate, s.crc = true;
        SCOPED_TRACE(s.Describe());
        const Pcm noise = RandomValues(rate, s.Channels(), 3.0, 8);
        const EncodeResult r = Encode(s, noise, 32767);
        // Keeps the comparison below from passing as zero against zero.
        EXPECT_GT(r.outBufferSize, 0u);
        EXPECT_LE(r.largestWrite, r.outBufferSize);
    }
}

}  // namespace
}  // namespace stream_test
