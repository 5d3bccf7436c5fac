#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>

#include "Converter.h"
#include "FakeLame.h"
#include "Plan.h"
#include "Progress.h"
#include "Rates.h"
#include "TempFolder.h"
#include "TotalLine.h"
#include "WaveFile.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The sample rate and the mode stay empty instead of getting a default, which leaves them to be
// taken from each source later: joint for a stereo file, mono for a mono one.
TEST(ConverterOptions, AnOptionLeftOutTakesTheWindowsDefaultOrTheSources) {
    const ConverterOptions O = ParseOptions({"a.wav"});
    EXPECT_EQ(O.Bitrate, 192u);
    EXPECT_EQ(O.MaxBitrate, 320u);
    EXPECT_FALSE(O.VBR);
    EXPECT_EQ(O.VBRQuality, 0);
    EXPECT_FALSE(O.SampleRate.has_value());
    EXPECT_FALSE(O.Mode.has_value());
    EXPECT_EQ(O.Quality, HIGH_QUALITY);
    EXPECT_FALSE(O.Copyright || O.Original || O.CRC || O.Private || O.Help || O.Version);
    EXPECT_TRUE(O.InfoFrame);
    EXPECT_FALSE(O.Raw || O.Force || O.Recursive || O.StopOnError || O.Quiet || O.Verbose);
    EXPECT_EQ(O.RawRate, 44100u);
    EXPECT_EQ(O.RawChannels, 2u);
    // Zero can only mean that -j was left out, since the parser refuses a given 0 as outside 1 to
    // 1024.
    EXPECT_EQ(O.Jobs, 0u);
    EXPECT_EQ(O.Files, Args{"a.wav"});
}

// The line mixes the spellings the parser must accept: a value as the next argument, a value after
// an equals sign, and short flags. A lone dash counts as an input, and after the double dash even
// names that begin with a dash, such as --b.wav, are files.
TEST(ConverterOptions, EveryOptionSetsItsSetting) {
    const ConverterOptions O = ParseOptions({"--bitrate",
                                             "128",
                                             "--max-bitrate=256",
                                             "--vbr",
                                             "--vbr-quality",
                                             "9",
                                             "--sample-rate",
                                             "22050",
                                             "--mode",
                                             "dual",
                                             "--quality=voice",
                                             "--copyright",
                                             "--original",
                                             "--crc",
                                             "--private",
                                             "--no-info-frame",
                                             "-q",
                                             "-v",
                                             "-f",
                                             "-r",
                                             "--stop-on-error",
                                             "-j",
                                             "3",
                                             "--output-dir",
                                             "out",
                                             "--title",
                                             "T",
                                             "--artist",
                                             "A",
                                             "--album",
                                             "B",
                                             "--year",
                                             "2024",
                                             "--track",
                                             "3/9",
                                             "--genre",
                                             "G",
                                             "--comment",
                                             "C",
                                             "--id3v1",
                                             "--no-wave-tags",
                                             "a.wav",
                                             "-",
                                             "--",
                                             "--b.wav",
                                             "-c.raw"});
    EXPECT_EQ(O.Bitrate, 128u);
    EXPECT_EQ(O.MaxBitrate, 256u);
    EXPECT_TRUE(O.VBR);
    EXPECT_EQ(O.VBRQuality, 9);
    // SampleRate and Mode are optionals, and an empty optional never equals a plain value, so
    // these comparisons also prove that the option was set.
    EXPECT_EQ(O.SampleRate, 22050u);
    EXPECT_EQ(O.Mode, DUALCHANNEL);
    EXPECT_EQ(O.Quality, VOICE_QUALITY);
    EXPECT_TRUE(O.Copyright && O.Original && O.CRC && O.Private);
    EXPECT_FALSE(O.InfoFrame);
    EXPECT_TRUE(O.Quiet && O.Verbose && O.Force && O.Recursive && O.StopOnError);
    EXPECT_EQ(O.Jobs, 3u);
    EXPECT_EQ(O.OutputDir, "out");
    EXPECT_EQ(O.Tags.Title, "T");
    EXPECT_EQ(O.Tags.Artist, "A");
    EXPECT_EQ(O.Tags.Album, "B");
    EXPECT_EQ(O.Tags.Year, "2024");
    EXPECT_EQ(O.Tags.Track, "3/9");
    EXPECT_EQ(O.Tags.Genre, "G");
    EXPECT_EQ(O.Tags.Comment, "C");
    EXPECT_TRUE(O.Tags.Id3v1);
    EXPECT_FALSE(O.Tags.FromWave);
    EXPECT_EQ(O.Files, (Args{"a.wav", "-", "--b.wav", "-c.raw"}));

    // The raw options and -o need a line of their own: -o cannot stand beside --output-dir or with
    // several inputs, and raw input must not be given a sample rate that differs from its raw
    // rate.
    const ConverterOptions R =
        ParseOptions({"--raw", "--raw-rate", "22050", "--raw-channels", "1", "-o", "x", "a"});
    EXPECT_TRUE(R.Raw);
    EXPECT_EQ(R.RawRate, 22050u);
    EXPECT_EQ(R.RawChannels, 1u);
    EXPECT_EQ(R.Output, "x");
    EXPECT_TRUE(ParseOptions({"-h"}).Help);
    EXPECT_TRUE(ParseOptions({"--help"}).Help);
    EXPECT_TRUE(ParseOptions({"-V"}).Version);
    EXPECT_TRUE(ParseOptions({"--version"}).Version);
}

// The expected value is compared with an optional for the mode but with a plain value for the
// quality, because only the mode has a "not given" state.
TEST(ConverterOptions, NamedChoicesMapToTheirValues) {
    const struct {
        const char *Mode;
        TLameMode Want;
    } Modes[] = {{"stereo", STEREO}, {"joint", JSTEREO}, {"dual", DUALCHANNEL}, {"mono", MONO}};
    for (const auto &M : Modes) EXPECT_EQ(ParseOptions({"--mode", M.Mode, "x"}).Mode, M.Want) << M.Mode;
    const struct {
        const char *Quality;
        MPEG_QUALITY Want;
    } Qualities[] = {
        {"high", HIGH_QUALITY}, {"normal", NORMAL_QUALITY}, {"low", LOW_QUALITY}, {"voice", VOICE_QUALITY}};
    for (const auto &Q : Qualities)
        EXPECT_EQ(ParseOptions({"--quality", Q.Quality, "x"}).Quality, Q.Want) << Q.Quality;
}

TEST(ConverterOptions, ABadCommandLineSaysWhatIsWrong) {
    // Shared by the refusals of --sample-rate and --raw-rate, which must list the same six rates.
    const std::string Rates = "16000, 22050, 24000, 32000, 44100 and 48000";
    // Each message is compared whole, so rewording one in the parser means changing it here too.
    // Among the edges: -44100 is taken as the value of --sample-rate and not as another option,
    // 4294967296 is one more than 32 bits can hold, and mode names are case-sensitive, so Stereo
    // is refused. The raw rows cover combinations whose options are valid one by one but
    // contradict each other.
    const struct {
        Args Line;
        std::string Message;
    } Cases[] = {
        {{}, "no input files"},
        {{"--bitrate", "128"}, "no input files"},
        {{"--fast", "a.wav"}, "The following argument was not expected: --fast"},
        {{"a.wav", "--bitrate"}, "--bitrate: 1 required UINT missing"},
        {{"--bitrate", "12x", "a.wav"}, "Could not convert: --bitrate = 12x"},
        {{"--sample-rate", "-44100", "a.wav"}, "Could not convert: --sample-rate = -44100"},
        {{"--vbr-quality", "10", "a.wav"}, "--vbr-quality: Value 10 not in range 0 to 9"},
        {{"--mode", "Stereo", "a.wav"}, "--mode: Stereo not in {stereo,joint,dual,mono}"},
        {{"--quality", "best", "a.wav"}, "--quality: best not in {high,normal,low,voice}"},
        {{"--vbr=1", "a.wav"}, ""},  // CLI11 takes a flag's value; only the wording is its own
        {{"-j", "0", "a.wav"}, "--jobs: Value 0 not in range 1 to 1024"},
        {{"--sample-rate", "96000", "a.wav"},
         "--sample-rate 96000 cannot be encoded; the sample rates are " + Rates},
        {{"--sample-rate", "11025", "a.wav"},
         "--sample-rate 11025 cannot be encoded; the sample rates are " + Rates},
        {{"--bitrate", "100", "a.wav"},
         "--bitrate 100 is no MP3 bit rate; the bit rates are 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, "
         "128, 144, "
         "160, 192, 224, 256 and 320 kbit/s"},
        {{"--max-bitrate", "4294967296", "a.wav"}, "Could not convert: --max-bitrate = 4294967296"},
        {{"--raw", "--raw-rate", "8000", "a"},
         "--raw-rate 8000 cannot be encoded; the sample rates are " + Rates},
        {{"--raw", "--raw-channels", "3", "a"}, "--raw-channels: Value 3 not in range 1 to 2"},
        {{"--raw", "--sample-rate", "48000", "a"},
         "raw input is not resampled: --sample-rate must equal --raw-rate"},
        {{"--raw", "--raw-channels", "1", "--mode", "joint", "a"},
         "raw input of one channel needs --mode mono"},
        {{"--raw", "--mode", "mono", "a"}, "raw input of two channels cannot be encoded with --mode mono"},
        {{"-o", "x.mp3", "a.wav", "b.wav"}, "-o names the output of one input; use --output-dir for many"},
        {{"-o", "x.mp3", "--output-dir", "d", "a.wav"}, "-o and --output-dir exclude each other"},
        {{"-", "a.wav", "-"}, "standard input (-) can be read once"},
    };
    for (const auto &C : Cases) {
        if (C.Message.empty()) continue;
        try {
            ParseOptions(C.Line);
            // Reached only when the parser throws nothing; without it, a bad line that was
            // accepted would pass unnoticed.
            ADD_FAILURE() << C.Message << ": accepted";
        } catch (const UsageError &E) {
            EXPECT_EQ(E.what(), C.Message);
        }
    }
}

// Only a dot in the last path component starts an extension: /a.b/take gains .mp3 and the folder's
// dot is left alone, while x.tar.wav loses only .wav. A source already named x.mp3 maps to itself,
// a case the converter has to refuse later as overwriting its own source.
TEST(ConverterNames, TheExtensionAfterTheLastDotBecomesMp3) {
    const struct {
        const char *Source, *Output;
    } Cases[] = {
        {"/music/song.wav", "/music/song.mp3"},
        {"/music/b.flac", "/music/b.mp3"},
        {"/music/readme", "/music/readme.mp3"},
        {"abc", "abc.mp3"},
        {"/a.b/take", "/a.b/take.mp3"},
        {"x.tar.wav", "x.tar.mp3"},
        {"x.mp3", "x.mp3"},
    };
    for (const auto &C : Cases) EXPECT_EQ(Mp3Name(C.Source), C.Output) << C.Source;
}

// The rates from 32000 up have bit rates of 32 to 320 kbit/s, the lower ones 8 to 160. So 320 at
// 22050 drops to 160, and 8 at 48000 rises to 32. 144 exists only in the lower table: it stays at
// 22050, but at 32000 it lies 16 from both 128 and 160, and the tie goes to the lower.
TEST(ConverterRates, ABitRateMovesToTheNearestOfTheStreamsVersion) {
    const struct {
        std::uint32_t Rate, Kbps, Carried;
    } Cases[] = {
        {44100, 192, 192}, {22050, 320, 160}, {22050, 192, 160}, {16000, 8, 8},     {48000, 8, 32},
        {32000, 144, 128}, {24000, 224, 160}, {44100, 320, 320}, {22050, 144, 144},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(CarriedBitrate(C.Rate, C.Kbps), C.Carried) << C.Rate << " " << C.Kbps;
}

// Width is counted in characters, not bytes. /music/song.wav has 15, so it fits 15 columns whole;
// at 12 columns, three go to the dots and nine to the tail, /song.wav. The Cyrillic name gets the
// same nine characters although they take more bytes, so a cut by bytes would fail here. With
// fewer than three columns the dots themselves are cut.
TEST(ConverterProgress, ALineDrawnInPlaceIsCutToTheTerminalKeepingTheNamesEnd) {
    const struct {
        const char *Text;
        std::size_t Columns;
        const char *Want;
    } Cases[] = {
        {"/music/song.wav", 20, "/music/song.wav"},
        {"/music/song.wav", 15, "/music/song.wav"},
        {"/music/song.wav", 12, ".../song.wav"},
        {"/музыка/песня.wav", 12, "...песня.wav"},
        {"abc", 2, ".."},
    };
    for (const auto &C : Cases) EXPECT_EQ(TailOf(C.Text, C.Columns), C.Want) << C.Text << " " << C.Columns;

    std::ostringstream Out, Err;
    ProgressBoard Board(Out, Err, true, false, 12, 24);
    // The index counts from zero, so 2 is shown as 3/12. The name gets what the counter and
    // percentage leave: 5 characters for the counter and its space, 15 for the cut name and 3 for
    // the percentage make 23, within the width of 24.
    Board.Start(2, "/a/very/long/folder/name/take.wav");
    EXPECT_EQ(Out.str(), "3/12 ...ame/take.wav 0%\n");
}

// The members are public because the fault callbacks in one of the tests reach Dir through a
// ConverterRun reference, which protected access would not allow from a derived test class.
class ConverterRun : public ::testing::Test {
public:
    void SetUp() override { ResetFake(); }

    // The content is all bytes of value 1, so no audio header is recognised: it serves as raw
    // samples, as an unknown file or as an old output whose survival can be checked. Unlike
    // WaveFile, it makes no folders itself, so a name in a subfolder needs that folder first.
    std::string File(const std::string &Name, std::size_t Bytes) {
        const std::string Path = Dir / Name;
        WriteFileBytes(Path, std::vector<std::uint8_t>(Bytes, 1));
        return Path;
    }
    // A 16-bit WAVE file of DataBytes bytes of data.
    std::string WaveFile(const std::string &Name, std::size_t DataBytes, std::uint16_t BlockAlign = 4) {
        const std::string Path = Dir / Name;
        fs::create_directories(fs::path(Path).parent_path());
        WriteFileBytes(Path, Wave(BlockAlign, std::vector<std::uint8_t>(DataBytes, 1)));
        return Path;
    }
    // Runs one command line in this process and returns its exit code. Both streams are emptied
    // first, so after several runs they hold only the last one's text. A usage error is not caught
    // here and fails the test.
    int Run(Args Line, bool Terminal = false) {
        Out.str("");
        Err.str("");
        // One job keeps the encoding in this process, where the fake's record can be read. Only a
        // separate "-j" argument is recognised, so a test that wants workers must write it that
        // way. The default goes in front, ahead of any double dash that would turn it into a file
        // name.
        if (std::find(Line.begin(), Line.end(), "-j") == Line.end()) Line.insert(Line.begin(), {"-j", "1"});
        ConverterConsole Console{Out, Err, Terminal, Interrupted};
        return RunConverter(ParseOptions(Line), Console);
    }
    // Names in the folder, temporary files included.
    std::vector<std::string> Listing() const {
        std::vector<std::string> Names;
        // Walks subfolders as well and lists the folders themselves, with paths relative to the
        // test folder. The iteration order is unspecified, so the names are sorted before they are
        // compared.
        for (const auto &E : fs::recursive_directory_iterator(Dir.Path()))
            Names.push_back(fs::relative(E.path(), Dir.Path()).string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }

    TempFolder Dir;
    std::ostringstream Out, Err;
    // Polled during a run to learn whether to stop. It stays empty, meaning no interrupts, unless
    // a test assigns it before calling Run.
    std::function<bool()> Interrupted;
};

// Four runs give four recorded configurations, read back by position: defaults with a stereo file,
// every option set, a mono file, and raw mono input. The second needs -f because the first has
// already written a.mp3.
TEST_F(ConverterRun, TheComponentIsConfiguredFromTheOptionsAndTheSource) {
    const std::string A = WaveFile("a.wav", 16), M = WaveFile("m.wav", 16, 2), R = File("r.raw", 16);
    ASSERT_EQ(Run({A}), ExitSuccess) << Err.str();
    ASSERT_EQ(Run({"-f", "--vbr", "--vbr-quality", "3", "--bitrate", "96", "--max-bitrate", "160",
                   "--sample-rate", "48000", "--mode", "stereo", "--quality", "low", "--crc", "--private",
                   "--copyright", "--original", A}),
              ExitSuccess);
    ASSERT_EQ(Run({"-f", "--no-info-frame", M}), ExitSuccess);
    ASSERT_EQ(Run({"--raw", "--raw-rate", "22050", "--raw-channels", "1", R}), ExitSuccess);
    // An assertion that ends the test, since the four entries are indexed below.
    ASSERT_EQ(Fake().Configs.size(), 4u);
    // Copies, not references: the record is packed.
    struct Seen {
        std::uint32_t Rate, Bitrate, MaxBitrate;
        std::int32_t Mode, Quality, VBRQuality, VBR, InfoFrame, Flags[4];
    };
    auto See = [](const BE_CONFIG &C) {
        // The output's rate: for a WAVE file the stream goes from its own rate to dwReSampleRate.
        return Seen{C.dwReSampleRate ? C.dwReSampleRate : C.dwSampleRate,
                    C.dwBitrate,
                    C.dwMaxBitrate,
                    C.nMode,
                    C.nQuality,
                    C.nVBRQuality,
                    C.bEnableVBR,
                    C.bWriteVBRHeader,
                    {C.bCRC, C.bPrivate, C.bCopyright, C.bOriginal}};
    };
    const Seen D = See(Fake().Configs[0]), S = See(Fake().Configs[1]), Mono = See(Fake().Configs[2]),
               Raw = See(Fake().Configs[3]);
    EXPECT_EQ(D.Rate, 44100u);
    EXPECT_EQ(D.Bitrate, 192u);
    EXPECT_EQ(D.MaxBitrate, 320u);
    EXPECT_EQ(D.Mode, 1);  // joint for a stereo file
    EXPECT_EQ(D.Quality, HIGH_QUALITY);
    EXPECT_EQ(D.VBRQuality, 0);
    EXPECT_EQ(D.VBR, 0);
    EXPECT_EQ(D.InfoFrame, -1);  // in CBR too
    for (std::int32_t Flag : D.Flags) EXPECT_EQ(Flag, 0);
    EXPECT_EQ(S.Rate, 48000u);
    EXPECT_EQ(S.Bitrate, 96u);
    EXPECT_EQ(S.MaxBitrate, 160u);
    EXPECT_EQ(S.Mode, 0);
    EXPECT_EQ(S.Quality, LOW_QUALITY);
    EXPECT_EQ(S.VBRQuality, 3);
    // A switched-on flag reaches the library as -1, all bits set, not as 1; the same holds for the
    // four flags below.
    EXPECT_EQ(S.VBR, -1);
    EXPECT_EQ(S.InfoFrame, -1);
    for (std::int32_t Flag : S.Flags) EXPECT_EQ(Flag, -1);
    EXPECT_EQ(Mono.Mode, 3);  // mono for a mono file
    // Turned off by --no-info-frame, while the constant bit rate run above has it on by default.
    EXPECT_EQ(Mono.InfoFrame, 0);
    EXPECT_EQ(Raw.Rate, 22050u);
    EXPECT_EQ(Raw.Mode, 3);
}

// --vbr alone spans 32 to 320 kbit/s; a given --bitrate or --max-bitrate bounds it as given.
TEST_F(ConverterRun, VbrWithoutABitRateStartsAtTheLowest) {
    const std::string A = WaveFile("a.wav", 16), R = File("r.raw", 16);
    const struct {
        std::vector<std::string> Line;
        std::uint32_t Bitrate, MaxBitrate;
    } Cases[] = {
        {{"--vbr", A}, 32, 320},
        {{"--vbr", "--raw", R}, 32, 320},
        {{"--vbr", "--bitrate", "128", A}, 128, 320},
        {{"--vbr", "--max-bitrate", "256", A}, 32, 256},
        {{A}, 192, 320},
    };
    for (const auto &C : Cases) {
        // Drops the configurations of the previous turn, so that entry 0 belongs to this one. The
        // -f below is needed because the turns share their inputs and therefore their outputs.
        ResetFake();
        std::vector<std::string> Line{"-f"};
        Line.insert(Line.end(), C.Line.begin(), C.Line.end());
        ASSERT_EQ(Run(Line), ExitSuccess) << Err.str();
        ASSERT_EQ(Fake().Configs.size(), 1u);
        EXPECT_EQ(Fake().Configs[0].dwBitrate, C.Bitrate) << C.Line[1];
        EXPECT_EQ(Fake().Configs[0].dwMaxBitrate, C.MaxBitrate) << C.Line[1];
    }
}

TEST_F(ConverterRun, OutputsGoBesideTheSourceToOutputOrIntoTheOutputFolder) {
    // All three hold WAVE data, whatever their names say: readme and b.flac are converted because
    // the content decides, not the extension.
    const std::string A = WaveFile("a.wav", 16), B = WaveFile("readme", 16), C = WaveFile("b.flac", 16);
    ASSERT_EQ(Run({A, B, C}), ExitSuccess) << Err.str();
    // The whole listing is compared, so a temporary file left behind would fail this as well as a
    // missing output.
    EXPECT_EQ(Listing(),
              (std::vector<std::string>{"a.mp3", "a.wav", "b.flac", "b.mp3", "readme", "readme.mp3"}));

    ASSERT_EQ(Run({"-o", Dir / "named.mp3", A}), ExitSuccess) << Err.str();
    EXPECT_TRUE(fs::exists(Dir / "named.mp3"));

    // Neither new nor new/out exists yet; the converter has to create both levels.
    ASSERT_EQ(Run({"--output-dir", Dir / "new/out", A, B}), ExitSuccess) << Err.str();
    EXPECT_TRUE(fs::exists(Dir / "new/out/a.mp3"));
    EXPECT_TRUE(fs::exists(Dir / "new/out/readme.mp3"));
}

TEST_F(ConverterRun, AFolderIsRefusedUnlessRecursiveWhichKeepsTheTree) {
    WaveFile("tree/x.wav", 16);
    WaveFile("tree/sub/y.wav", 16);
    // Written after y.wav, whose creation made the sub folder.
    File("tree/sub/notes.txt", 20);
    // Without -r the folder counts as a failed input, and nothing in it is looked for.
    EXPECT_EQ(Run({Dir / "tree"}), ExitError);
    EXPECT_NE(Err.str().find(Dir / "tree" + ": is a folder; use -r to convert the files in it\n"),
              std::string::npos)
        << Err.str();
    // Paths are kept relative to the named folder: tree/sub/y.wav becomes out/sub/y.mp3, without
    // tree in it. The text file is passed over silently, so the run still succeeds, whereas the
    // same kind of file named directly is an error.
    ASSERT_EQ(Run({"-r", "--output-dir", Dir / "out", Dir / "tree"}), ExitSuccess) << Err.str();
    EXPECT_TRUE(fs::exists(Dir / "out/x.mp3"));
    EXPECT_TRUE(fs::exists(Dir / "out/sub/y.mp3"));
    EXPECT_FALSE(fs::exists(Dir / "out/sub/notes.mp3"));
}

// A picture beside the music is passed over by a folder's walk; named, it is refused for what
// it is, never converted as samples, with or without --raw.
TEST_F(ConverterRun, APictureIsPassedOverInAFolderAndRefusedWhenNamed) {
    WaveFile("album/x.wav", 16);
    std::vector<std::uint8_t> Jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'};
    // Filled up to 3000 bytes so that there would be plenty to encode if it were taken for
    // samples; the refusal under --raw must come from recognising the image.
    Jpeg.resize(3000, 0x40);
    WriteFileBytes(Dir / "album/cover.jpg", Jpeg);
    ASSERT_EQ(Run({"-r", "--output-dir", Dir / "out", Dir / "album"}), ExitSuccess) << Err.str();
    EXPECT_TRUE(fs::exists(Dir / "out/x.mp3"));
    EXPECT_FALSE(fs::exists(Dir / "out/cover.mp3"));
    for (const Args &Line : {Args{Dir / "album/cover.jpg"}, Args{"--raw", Dir / "album/cover.jpg"}}) {
        EXPECT_EQ(Run(Line), ExitError);
        EXPECT_NE(Err.str().find("a JPEG image, not audio"), std::string::npos) << Err.str();
        EXPECT_FALSE(fs::exists(Dir / "album/cover.mp3"));
    }
}

TEST_F(ConverterRun, WhatCannotBeConvertedIsReportedAndTheOthersAreConverted) {
    const std::string A = WaveFile("a.wav", 16), Text = File("notes.txt", 30), Empty = File("empty.wav", 0);
    const std::string Kept = WaveFile("kept.wav", 16), OldKept = File("kept.mp3", 5),
                      Same = WaveFile("x.mp3", 16);
    const std::string Missing = Dir / "missing.wav";
    // The good file comes last, so its output proves that five failures before it did not end the
    // run. The closing summary lists the failures in the order of the command line.
    EXPECT_EQ(Run({Missing, Text, Empty, Kept, Same, A}), ExitError);
    const std::string E = Err.str();
    for (const std::string &Line : {Missing + ": No such file or directory",
                                    Text + ": not a known audio file; use --raw for headerless PCM",
                                    Empty + ": Cannot encode file \"" + Empty + "\". no audio",
                                    Kept + ": " + OldKept + " exists; use --force to overwrite it",
                                    Same + ": the output " + Same + " would be the source itself",
                                    "brisola-cli: 5 files not converted: " + Missing + ", " + Text + ", " +
                                        Empty + ", " + Kept + ", " + Same})
        EXPECT_NE(E.find(Line + "\n"), std::string::npos) << Line << "\n" << E;
    EXPECT_TRUE(fs::exists(Dir / "a.mp3"));
    // The refused files must be byte for byte as they were: the old output that needed --force,
    // and the source whose own name is also its output name.
    EXPECT_EQ(ReadFileBytes(OldKept), std::vector<std::uint8_t>(5, 1));
    EXPECT_EQ(ReadFileBytes(Same), Wave(4, std::vector<std::uint8_t>(16, 1)));

    // Removed so that finding it after the next run could only mean that the run went on past the
    // missing file.
    fs::remove(Dir / "a.mp3");
    EXPECT_EQ(Run({"--stop-on-error", Missing, A}), ExitError);
    EXPECT_FALSE(fs::exists(Dir / "a.mp3"));

    EXPECT_EQ(Run({"--force", Kept}), ExitSuccess) << Err.str();
    EXPECT_NE(ReadFileBytes(OldKept), std::vector<std::uint8_t>(5, 1));
}

// However the output's name is spelt and whether or not its folder is there yet, no output is
// another's, nor any input: every member of such a collision is refused, each naming the others,
// and nothing is written.
TEST_F(ConverterRun, EveryMemberOfACollisionIsRefusedBeforeAnythingIsWritten) {
    const std::string A = WaveFile("d1/x.wav", 16), B = WaveFile("d2/x.wav", 16);
    const std::string Song = WaveFile("song.wav", 16), SongMp3 = WaveFile("song.mp3", 32);
    const std::string InOut = WaveFile("out/x.mp3", 32), Notes = File("notes.mp3", 7),
                      NotesWav = WaveFile("notes.wav", 16);
    // The link lets a case name a folder that does not exist yet below a symbolic link, where only
    // the existing part of the path can be resolved.
    fs::create_directories(Dir / "real");
    fs::create_symlink(Dir / "real", Dir / "link");
    // Relative names in the cases resolve against the test folder. The working directory belongs
    // to the whole process, so the destructor restores it even when the test ends early, and does
    // so before the fixture's folder is destroyed.
    struct Cwd {
        explicit Cwd(const fs::path &To) : Was(fs::current_path()) { fs::current_path(To); }
        ~Cwd() { fs::current_path(Was); }
        fs::path Was;
    } InDir(Dir.Path());
    const std::string Shared = " is also the output of ";
    // Every line passes -f, because several outputs exist already; without it a refusal could come
    // from the existing file instead of the collision.
    const struct {
        const char *What;
        Args Line;
        std::vector<std::string> Lines;  // each refusal, whole
    } Cases[] = {
        {"a relative output folder not there yet",
         {"-f", "--output-dir", "o3", A, B},
         {A + ": its output o3/x.mp3" + Shared + B, B + ": its output o3/x.mp3" + Shared + A}},
        {"the folder spelt two ways",
         {"-f", "--output-dir", "./o4/../o4", A, B},
         {A + ": its output ./o4/../o4/x.mp3" + Shared + B,
          B + ": its output ./o4/../o4/x.mp3" + Shared + A}},
        {"a folder below a link, not there yet",
         {"-f", "--output-dir", "link/o5/deep", A, B},
         {A + ": its output link/o5/deep/x.mp3" + Shared + B,
          B + ": its output link/o5/deep/x.mp3" + Shared + A}},
        {"the output is another input",
         {"-f", Song, SongMp3},
         {Song + ": its output " + SongMp3 + " would overwrite the source " + SongMp3,
          SongMp3 + ": the output " + SongMp3 +
              " would be the source itself; it would be overwritten by the output of " + Song}},
        {"into the output folder, which holds another input",
         {"-f", "--output-dir", "out", A, "out/x.mp3"},
         {A + ": its output out/x.mp3 would overwrite the source out/x.mp3",
          "out/x.mp3: the output out/x.mp3 would be the source itself; it would be overwritten by the output "
          "of " +
              A}},
        {"an input refused for what it holds",
         {"-f", NotesWav, Notes},
         {Notes + ": not a known audio file; use --raw for headerless PCM",
          NotesWav + ": its output " + Notes + " would overwrite the source " + Notes}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        ResetFake();
        EXPECT_EQ(Run(C.Line), ExitError);
        for (const std::string &Line : C.Lines)
            EXPECT_NE(Err.str().find("brisola-cli: " + Line + "\n"), std::string::npos) << Line << "\n"
                                                                                        << Err.str();
        // No stream was ever opened, so the refusals came before any encoding and not part of the
        // way through.
        EXPECT_EQ(Fake().Count("beInitStream"), 0);
        // Output folders must not appear either. The one asked for through the link is looked for
        // under real, where it would have been made.
        EXPECT_FALSE(fs::exists(Dir / "o3") || fs::exists(Dir / "o4") || fs::exists(Dir / "real/o5"));
    }
    EXPECT_EQ(ReadFileBytes(SongMp3), Wave(4, std::vector<std::uint8_t>(32, 1)));
    EXPECT_EQ(ReadFileBytes(InOut), Wave(4, std::vector<std::uint8_t>(32, 1)));
    EXPECT_EQ(ReadFileBytes(Notes), std::vector<std::uint8_t>(7, 1));
}

// One file named twice, however spelt, is converted once.
TEST_F(ConverterRun, AnInputNamedTwiceIsConvertedOnce) {
    const std::string A = WaveFile("a.wav", 16);
    ASSERT_EQ(Run({A, Dir / "./a.wav", Dir.Path().string() + "//a.wav"}), ExitSuccess) << Err.str();
    EXPECT_EQ(Fake().Count("beInitStream"), 1);
    EXPECT_TRUE(fs::exists(Dir / "a.mp3"));
}

// A name can hold anything but '/' and NUL; printed raw, escape sequences in it would reach the
// terminal.
TEST_F(ConverterRun, ControlCharactersInNamesArePrintedEscaped) {
    // Control characters become C-style escapes, octal where no short form exists. The two bytes
    // c2 9b are one control character in UTF-8 and are shown byte by byte as \302\233, while
    // printable Cyrillic stays as it is. That literal is split because a hex escape takes every
    // hex digit after it and would swallow the 2 of 2J.
    const struct {
        std::string Name, Shown;
    } Cases[] = {
        {"red\033[31m.wav", "red\\033[31m.wav"},
        {"two\nlines\t.wav", "two\\nlines\\t.wav"},
        {"c1\xc2\x9b"
         "2J.wav",
         "c1\\302\\2332J.wav"},
        {"Помощь.wav", "Помощь.wav"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Shown);
        const std::string Missing = Dir / C.Name, Shown = (Dir.Path() / C.Shown).string();
        EXPECT_EQ(Run({Missing}), ExitError);
        EXPECT_EQ(Err.str(), "brisola-cli: " + Shown +
                                 ": No such file or directory\nbrisola-cli: 1 file not converted: " + Shown +
                                 "\n");
        // The same name now exists, so the progress line on the output stream is checked as well
        // as the error messages.
        const std::string Wave = WaveFile(C.Name, 16);
        EXPECT_EQ(Run({Wave}), ExitSuccess) << Err.str();
        // Searching backwards from position 0 can match only at the start, so this tests a prefix;
        // the total line that follows varies with the time taken.
        EXPECT_EQ(Out.str().rfind("1/1 " + Shown + " 100%\n", 0), 0u) << Out.str();
        fs::remove(Wave);
    }
}

TEST_F(ConverterRun, WithoutATerminalEachFileGetsOnePlainLineThenTheTotal) {
    const std::string A = WaveFile("a.wav", 48), B = WaveFile("b.wav", 16);
    ASSERT_EQ(Run({A, B}), ExitSuccess);
    // The total contains the elapsed time, so it is taken off before the exact comparison and only
    // its fixed beginning is checked separately. The 48-byte file takes more than one chunk and
    // still gets a single line.
    EXPECT_EQ(WithoutTotal(Out.str()), "1/2 " + A + " 100%\n2/2 " + B + " 100%\n");
    EXPECT_NE(Out.str().find("2 files, 0:00 of audio in "), std::string::npos) << Out.str();
    EXPECT_EQ(Err.str(), "");
    // Quiet drops the total too, not just the lines of the files.
    ASSERT_EQ(Run({"-q", "-f", A, B}), ExitSuccess);
    EXPECT_EQ(Out.str(), "");
}

TEST_F(ConverterRun, OnATerminalTheLinesInHandAreRedrawnInPlace) {
    const std::string A = WaveFile("a.wav", 96);  // three chunks
    ASSERT_EQ(Run({A}, true), ExitSuccess);
    // The escape sequence moves the cursor to the start of the line above and clears from there to
    // the end of the screen, so each redraw replaces the previous line.
    const std::string Line = "1/1 " + A + " ", Back = "\033[1F\033[J";
    // The 96 bytes go in three chunks of 32: 0% at the start, then 33%, 66% (two thirds, rounded
    // down) and 100%. The last line is drawn once more when the file is finished.
    EXPECT_EQ(WithoutTotal(Out.str()), Line + "0%\n" + Back + Line + "33%\n" + Back + Line + "66%\n" + Back +
                                           Line + "100%\n" + Back + Line + "100%\n");
}

TEST_F(ConverterRun, AnInterruptStopsAfterTheChunkInHandAndLeavesNoOutput) {
    const std::string A = WaveFile("a.wav", 96), B = WaveFile("b.wav", 96), OldB = File("b.mp3", 5);
    int Polls = 0;
    // True for one poll only, so the converter must remember the stop by itself and not go on to
    // the second file when a later poll says false.
    Interrupted = [&] { return ++Polls == 2; };  // the poll after the first chunk
    EXPECT_EQ(Run({"-f", A, B}), ExitStopped);
    EXPECT_EQ(Fake().Count("beEncodeChunk"), 1);
    // The stream open at the interrupt must still be closed.
    EXPECT_EQ(Fake().Count("beInitStream"), Fake().Count("beCloseStream"));
    EXPECT_EQ(Err.str(), "brisola-cli: stopped; 0 of 2 files converted, nothing incomplete was kept\n");
    // No a.mp3 and no temporary file remain, and the old b.mp3 is kept although -f would have
    // allowed replacing it.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a.wav", "b.mp3", "b.wav"}));
    EXPECT_EQ(ReadFileBytes(OldB), std::vector<std::uint8_t>(5, 1));
}

TEST_F(ConverterRun, FaultsDuringTheRunNameTheFileAndLeaveNothingBehind) {
    // The paths are known only once the loop has made the files, so the messages carry {in} and
    // {out}, which are filled in later. The cut leaves 50 bytes, fewer than the 96 of data alone.
    // Removing the folder does not disturb a file that is already open, so that fault shows only
    // when the tag is written.
    const struct {
        const char *Name;
        std::function<void(ConverterRun &)> Fault;
        std::string Message;
    } Cases[] = {
        {"library", [](ConverterRun &) { Fake().FailEncodeAt = 0, Fake().EncodeResult = 6; },
         "beEncodeChunk failed 6"},
        {"input cut", [](ConverterRun &T) { fs::resize_file(T.Dir / "in/a.wav", 50); },
         "cannot read {in}: the file ended before its data (cut during the run?)"},
        {"output folder removed", [](ConverterRun &T) { fs::remove_all(T.Dir / "out"); },
         "cannot write the tag of {out}: No such file or directory"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Clears the chunk count and any failure set by the previous case, so it has to come
        // before the new hook is installed.
        ResetFake();
        fs::remove_all(Dir / "in");
        const std::string A = WaveFile("in/a.wav", 96);
        Fake().OnEncode = [&] {
            // The fault strikes once, at the first chunk, when the input and output are already in
            // use.
            if (Fake().Chunks == 1) C.Fault(*this);
        };
        EXPECT_EQ(Run({"--output-dir", Dir / "out", A}), ExitError);
        std::string Want = C.Message;
        if (auto At = Want.find("{in}"); At != std::string::npos) Want.replace(At, 4, A);
        if (auto At = Want.find("{out}"); At != std::string::npos) Want.replace(At, 5, Dir / "out/a.mp3");
        EXPECT_EQ(Err.str(),
                  "brisola-cli: " + A + ": " + Want + "\nbrisola-cli: 1 file not converted: " + A + "\n");
        EXPECT_FALSE(fs::exists(Dir / "out/a.mp3"));
        // The last case removes the folder itself, and asking whether a missing folder is empty
        // would throw.
        if (fs::exists(Dir / "out")) {
            EXPECT_TRUE(fs::is_empty(Dir / "out"));
        }
        fs::remove_all(Dir / "out");
    }
}

// Workers are forks of this test program, each with its own stand-in library, told by the name
// of the file in hand how to misbehave.
TEST_F(ConverterRun, WorkersReportTheirFilesFailuresAndCrashesToTheParent) {
    const std::string A = WaveFile("a.wav", 96), Bad = WaveFile("bad.wav", 96),
                      Crash = WaveFile("crash.wav", 96);
    // Installed before the run, so every forked worker inherits it. It picks its behaviour by the
    // input name, because a worker cannot see what happens in the others.
    Fake().OnEncode = [] {
        const std::string &In = LameCoderState::CurrentInputFile;
        // Chunks already includes the chunk in hand and FailEncodeAt counts from zero, so Chunks -
        // 1 makes this very chunk fail.
        if (In.find("bad.wav") != std::string::npos)
            Fake().FailEncodeAt = Fake().Chunks - 1, Fake().EncodeResult = 6;
        if (In.find("crash.wav") != std::string::npos) std::raise(SIGKILL);
    };
    // A worker killed from outside (the memory limit, say) may pass when tried again.
    EXPECT_EQ(Run({"-j", "3", A, Bad, Crash}), ExitTemporary);
    // Workers finish in any order, so each line is searched for on its own instead of comparing
    // the whole text. The killed file is listed apart from the failed one, and the exit code is
    // the temporary one although bad.wav failed for good.
    const std::string E = Err.str();
    for (const std::string &Line :
         {Bad + ": beEncodeChunk failed 6", Crash + ": the worker ended by signal 9",
          "brisola-cli: 1 file not converted: " + Bad, "brisola-cli: 1 file to be tried again: " + Crash})
        EXPECT_NE(E.find(Line + "\n"), std::string::npos) << Line << "\n" << E;
    EXPECT_NE(Out.str().find("1/3 " + A + " 100%\n"), std::string::npos) << Out.str();
    EXPECT_TRUE(fs::exists(Dir / "a.mp3"));
    EXPECT_FALSE(fs::exists(Dir / "bad.mp3"));
    EXPECT_FALSE(fs::exists(Dir / "crash.mp3"));  // a killed worker leaves its .part, never the MP3
}

// With two jobs only f0 and f1 can be running when the first failure arrives. Which of them fails
// first is not fixed, so the test asks for some failure message and requires that f2 to f4 are
// never mentioned.
TEST_F(ConverterRun, WithStopOnErrorNoMoreWorkersAreStartedAfterAFailure) {
    std::vector<std::string> Files;
    for (int i = 0; i < 5; ++i) Files.push_back(WaveFile("f" + std::to_string(i) + ".wav", 96));
    Fake().OnEncode = [] { Fake().FailEncodeAt = Fake().Chunks - 1, Fake().EncodeResult = 6; };
    Args Line{"-j", "2", "--stop-on-error"};
    Line.insert(Line.end(), Files.begin(), Files.end());
    EXPECT_EQ(Run(Line), ExitError);
    EXPECT_EQ(Fake().Count("beInitStream"), 0);  // all in the workers
    const std::string E = Err.str();
    EXPECT_NE(E.find(": beEncodeChunk failed 6\n"), std::string::npos) << E;
    EXPECT_EQ(E.find("signal"), std::string::npos) << E;  // the other worker is stopped, not killed
    for (int i = 2; i < 5; ++i) EXPECT_EQ(E.find(Files[static_cast<std::size_t>(i)]), std::string::npos) << E;
    // Only the sources remain: the stopped worker must also have removed its temporary file.
    EXPECT_TRUE(Listing() == (std::vector<std::string>{"f0.wav", "f1.wav", "f2.wav", "f3.wav", "f4.wav"}));
}

}  // namespace
