#include <gtest/gtest.h>

#include <sstream>

#include "Converter.h"
#include "FakeLame.h"
#include "TempFolder.h"

namespace {

using Args = std::vector<std::string>;

TEST(ConverterOptions, AnOptionLeftOutTakesTheWindowsDefault) {
    const ConverterOptions O = ParseOptions({"a.wav"});
    EXPECT_EQ(O.Bitrate, 192u);
    EXPECT_EQ(O.MaxBitrate, 320u);
    EXPECT_FALSE(O.VBR);
    EXPECT_EQ(O.VBRQuality, 0);
    EXPECT_EQ(O.SampleRate, 44100u);
    EXPECT_EQ(O.Mode, STEREO);
    EXPECT_EQ(O.Quality, HIGH_QUALITY);
    EXPECT_FALSE(O.Copyright || O.Original || O.CRC || O.Private || O.Help);
    EXPECT_EQ(O.Files, Args{"a.wav"});
}

TEST(ConverterOptions, EveryOptionSetsItsSetting) {
    const ConverterOptions O =
        ParseOptions({"--bitrate", "128", "--max-bitrate=256", "--vbr", "--vbr-quality", "9", "--sample-rate",
                      "22050", "--mode", "dual", "--quality=voice", "--copyright", "--original", "--crc",
                      "--private", "a.wav", "--", "--b.wav", "-c.raw"});
    EXPECT_EQ(O.Bitrate, 128u);
    EXPECT_EQ(O.MaxBitrate, 256u);
    EXPECT_TRUE(O.VBR);
    EXPECT_EQ(O.VBRQuality, 9);
    EXPECT_EQ(O.SampleRate, 22050u);
    EXPECT_EQ(O.Mode, DUALCHANNEL);
    EXPECT_EQ(O.Quality, VOICE_QUALITY);
    EXPECT_TRUE(O.Copyright && O.Original && O.CRC && O.Private);
    EXPECT_EQ(O.Files, (Args{"a.wav", "--b.wav", "-c.raw"}));
}

TEST(ConverterOptions, NamedChoicesMapToTheirValues) {
    const struct {
        const char *Mode;
        TLameMode Want;
    } Modes[] = {{"stereo", STEREO}, {"joint", JSTEREO}, {"dual", DUALCHANNEL}, {"mono", MONO}};
    for (const auto &M : Modes) EXPECT_EQ(ParseOptions({"--mode", M.Mode, "x"}).Mode, M.Want) << M.Mode;
    const struct {
        const char *Quality;
        MPEG_QUALITY Want;
    } Qualities[] = {{"high", HIGH_QUALITY}, {"normal", NORMAL_QUALITY}, {"low", LOW_QUALITY}, {"voice", VOICE_QUALITY}};
    for (const auto &Q : Qualities) EXPECT_EQ(ParseOptions({"--quality", Q.Quality, "x"}).Quality, Q.Want) << Q.Quality;
}

TEST(ConverterOptions, ABadCommandLineSaysWhatIsWrong) {
    const struct {
        Args Line;
        const char *Message;
    } Cases[] = {
        {{}, "no input files"},
        {{"--bitrate", "128"}, "no input files"},
        {{"--fast", "a.wav"}, "unknown option --fast"},
        {{"-v", "a.wav"}, "unknown option -v"},
        {{"a.wav", "--bitrate"}, "option --bitrate needs a value"},
        {{"--bitrate", "12x", "a.wav"}, "invalid value for --bitrate: \"12x\""},
        {{"--bitrate=", "a.wav"}, "invalid value for --bitrate: \"\""},
        {{"--sample-rate", "-44100", "a.wav"}, "invalid value for --sample-rate: \"-44100\""},
        {{"--max-bitrate", "4294967296", "a.wav"}, "invalid value for --max-bitrate: \"4294967296\""},
        {{"--vbr-quality", "10", "a.wav"}, "invalid value for --vbr-quality: \"10\""},
        {{"--mode", "Stereo", "a.wav"}, "invalid value for --mode: \"Stereo\""},
        {{"--quality", "best", "a.wav"}, "invalid value for --quality: \"best\""},
        {{"--vbr=1", "a.wav"}, "option --vbr takes no value"},
    };
    for (const auto &C : Cases) {
        try {
            ParseOptions(C.Line);
            ADD_FAILURE() << C.Message << ": accepted";
        } catch (const UsageError &E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
    }
    EXPECT_TRUE(ParseOptions({"--help"}).Help);
}

class ConverterRun : public ::testing::Test {
protected:
    void SetUp() override { ResetFake(); }

    std::string File(const std::string &Name, std::size_t Bytes) {
        const std::string Path = Dir / Name;
        WriteFileBytes(Path, std::vector<std::uint8_t>(Bytes, 1));
        return Path;
    }
    int Run(const Args &Line, bool Terminal = false) {
        ConverterConsole Console{Out, Err, Terminal, Interrupted};
        return RunConverter(ParseOptions(Line), Console);
    }

    TempFolder Dir;
    std::ostringstream Out, Err;
    std::function<bool()> Interrupted;
};

TEST_F(ConverterRun, TheComponentIsConfiguredAsTheWindowWouldConfigureIt) {
    const std::string A = File("a.wav", 16);
    ASSERT_EQ(Run({A}), ExitSuccess);
    ASSERT_EQ(Run({"--vbr", "--vbr-quality", "3", "--bitrate", "96", "--max-bitrate", "160", "--sample-rate", "48000",
                   "--mode", "mono", "--quality", "low", "--crc", "--private", "--copyright", "--original", A}),
              ExitSuccess);
    ASSERT_EQ(Fake().Configs.size(), 2u);
    const BE_CONFIG &D = Fake().Configs[0], &S = Fake().Configs[1];
    EXPECT_EQ(D.dwBitrate, 192u);
    EXPECT_EQ(D.dwMaxBitrate, 320u);
    EXPECT_EQ(D.dwSampleRate, 44100u);
    EXPECT_EQ(D.nMode, 0);
    EXPECT_EQ(D.nQuality, HIGH_QUALITY);
    EXPECT_EQ(D.nVBRQuality, 0);
    for (std::int32_t Flag : {D.bEnableVBR, D.bWriteVBRHeader, D.bCRC, D.bPrivate, D.bCopyright, D.bOriginal})
        EXPECT_EQ(Flag, 0);
    EXPECT_EQ(S.dwBitrate, 96u);
    EXPECT_EQ(S.dwMaxBitrate, 160u);
    EXPECT_EQ(S.dwSampleRate, 48000u);
    EXPECT_EQ(S.nMode, 3);
    EXPECT_EQ(S.nQuality, LOW_QUALITY);
    EXPECT_EQ(S.nVBRQuality, 3);
    for (std::int32_t Flag : {S.bEnableVBR, S.bWriteVBRHeader, S.bCRC, S.bPrivate, S.bCopyright, S.bOriginal})
        EXPECT_EQ(Flag, -1);
}

TEST_F(ConverterRun, OutputNamesAreDerivedAsTheWindowDerivesThem) {
    const std::string A = File("a.wav", 16), B = File("readme", 16);
    ASSERT_EQ(Run({A, B}), ExitSuccess) << Err.str();
    EXPECT_TRUE(std::filesystem::exists(Dir / "a.mp3"));
    EXPECT_TRUE(std::filesystem::exists(Dir / "re.mp3"));
}

TEST_F(ConverterRun, WithoutATerminalEachFileGetsOnePlainLine) {
    const std::string A = File("a.wav", 48), B = File("b.raw", 16);
    ASSERT_EQ(Run({A, B}), ExitSuccess);
    EXPECT_EQ(Out.str(), "1/2 " + A + " 100%\n2/2 " + B + " 100%\n");
    EXPECT_EQ(Err.str(), "");
}

TEST_F(ConverterRun, OnATerminalTheLineIsRedrawnInPlace) {
    const std::string A = File("a.wav", 48);
    ASSERT_EQ(Run({A}, true), ExitSuccess);
    const std::string Line = "\r1/1 " + A + " ";
    EXPECT_EQ(Out.str(), Line + "0%\033[K" + Line + "33%\033[K" + Line + "66%\033[K" + Line + "100%\033[K\n");
}

TEST_F(ConverterRun, AnInterruptStopsAfterTheChunkInHandAndExitsNonzero) {
    const std::string A = File("a.wav", 48), B = File("b.wav", 48);
    int Polls = 0;
    Interrupted = [&] { return ++Polls == 2; };  // the poll after the first chunk
    EXPECT_EQ(Run({A, B}), ExitStopped);
    EXPECT_EQ(Fake().Count("beEncodeChunk"), 1);
    EXPECT_EQ(Err.str(), "brisola-cli: stopped; " + Dir / "a.mp3" + " is incomplete\n");
    EXPECT_FALSE(std::filesystem::exists(Dir / "b.mp3"));
}

TEST_F(ConverterRun, AnInterruptBetweenFilesLeavesTheNextOutputAsItWas) {
    // a.wav runs three chunks: polls at its start, after each chunk and at its end.
    const std::string A = File("a.wav", 48), B = File("b.wav", 48);
    const std::string OldB = File("b.mp3", 5);
    int Polls = 0;
    Interrupted = [&] { return ++Polls >= 5; };
    EXPECT_EQ(Run({A, B}), ExitStopped);
    EXPECT_EQ(Fake().Count("beEncodeChunk"), 3);
    EXPECT_EQ(Fake().Count("beInitStream"), Fake().Count("beCloseStream"));
    EXPECT_EQ(ReadFileBytes(OldB), std::vector<std::uint8_t>(5, 1));
    EXPECT_EQ(Out.str(), "1/2 " + A + " 100%\n");
    EXPECT_EQ(Err.str(), "brisola-cli: stopped before " + B + "\n");
}

TEST_F(ConverterRun, ErrorsArePrintedWithTheirMessageAndExitNonzero) {
    const std::string Same = File("x.mp3", 16);
    EXPECT_EQ(Run({Same}), ExitError);
    EXPECT_EQ(Err.str().rfind("brisola-cli: Cannot create file \"" + Same + "\". ", 0), 0u) << Err.str();
    EXPECT_EQ(ReadFileBytes(Same), std::vector<std::uint8_t>(16, 1));

    Err.str("");
    Fake().FailEncodeAt = 0;
    Fake().EncodeResult = 6;
    EXPECT_EQ(Run({File("a.wav", 16)}), ExitError);
    EXPECT_EQ(Err.str(), "brisola-cli: beEncodeChunk failed 6\n");
}

TEST_F(ConverterRun, AMissingFileIsReportedBeforeAnythingIsConverted) {
    const std::string A = File("a.wav", 16);
    EXPECT_EQ(Run({A, Dir / "missing.wav"}), ExitError);
    EXPECT_EQ(Err.str(), "brisola-cli: file not found: " + Dir / "missing.wav" + "\n");
    EXPECT_FALSE(std::filesystem::exists(Dir / "a.mp3"));
    EXPECT_EQ(Fake().Count("beInitStream"), 0);
}

}  // namespace
