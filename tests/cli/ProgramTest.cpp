// brisola-cli itself, with the real encoder library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <iostream>
#include <thread>

#include "CaseFoldingFolder.h"
#include "Program.h"
#include "TempFolder.h"
#include "TotalLine.h"
#include "WaveFile.h"
#include "decode.h"
#include "judges.h"

namespace {

namespace fs = std::filesystem;

// A stereo (or mono) tone at 44100 Hz, as a WAVE file when AsWave is set, else raw.
std::vector<std::uint8_t> Audio(double Seconds, int Channels, bool AsWave) {
    // The product is cut down to a whole frame count. Tests that check a decoded length repeat
    // this same expression, so both sides drop the same fraction: 1.5 s gives 66150 frames here
    // and in the expectation.
    const auto Frames = static_cast<std::size_t>(Seconds * 44100);
    std::vector<std::uint8_t> Bytes;
    Bytes.reserve(Frames * static_cast<std::size_t>(Channels) * 2);
    for (std::size_t i = 0; i < Frames; ++i)
        for (int c = 0; c < Channels; ++c) {
            // The channels carry different tones, 330 Hz in the first and 440 Hz in the second.
            // The factor 0.4 keeps the peak near 13107 of 32767, well away from clipping.
            const double V = 0.4 * std::sin(2 * M_PI * (330.0 + 110 * c) * static_cast<double>(i) / 44100);
            // The sample goes through the unsigned type before it is split, so that the shift and
            // the mask work on its bit pattern. A sample of -2 becomes 0xFFFE and is stored low
            // byte first as FE FF.
            const auto S = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(32767 * V)));
            Bytes.push_back(static_cast<std::uint8_t>(S & 0xFF));
            Bytes.push_back(static_cast<std::uint8_t>(S >> 8));
        }
    // 2 * Channels is the size of one frame of 16-bit samples in bytes: 4 for stereo, 2 for mono.
    return AsWave ? Wave(static_cast<std::uint16_t>(2 * Channels), Bytes) : Bytes;
}

// The same header with another sample rate.
std::vector<std::uint8_t> AtRate(std::vector<std::uint8_t> WaveBytes, std::uint32_t Rate) {
    // This needs a header whose format chunk comes first: the block alignment is then at byte 32,
    // the sample rate at 24 and the byte rate at 28. One byte of the alignment is enough because
    // Audio makes frames of 2 or 4 bytes.
    const std::uint32_t BlockAlign = WaveBytes[32];
    for (int i = 0; i < 4; ++i) {
        // Both fields are little-endian, so pass i writes bits 8i to 8i+7. For 22050 Hz and 4-byte
        // frames the rate is stored as 22 56 00 00 and the byte rate, 88200, as 88 58 01 00. The
        // samples stay as they are, so 0.5 s made at 44100 Hz lasts 1 s at 22050 Hz.
        WaveBytes[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Rate >> (8 * i));
        WaveBytes[28 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Rate * BlockAlign >> (8 * i));
    }
    return WaveBytes;
}

// Each test gets a fixture of its own, and so a folder and a Status of its own. Runs within one
// test share the folder and write to the same stdout.txt and stderr.txt unless the setup names
// another standard output. Out() and Err() read those files when called, so what a run said must
// be read or copied before the next run empties them.
class ProgramTest : public ::testing::Test {
protected:
    // Runs the converter to its end and leaves the exit status in Status. Tests that have to act
    // while the program works call Program::Start themselves and wait later.
    Program Run(const std::vector<std::string> &Args, const ProgramSetup &Setup = {}) {
        Program P = Program::Start(BRISOLA_CLI, Args, Dir.Path().string(), Setup);
        // Waiting comes before the return so that the captured output is complete when the caller
        // reads it. It also reaps the child, which is why callers look at Status and do not wait
        // for the returned Program a second time.
        Status = P.Wait();
        return P;
    }
    // Returns the full path as a string, ready to go into an argument list. Name may hold a
    // subfolder, as in "album/song.wav"; the tests create that folder first.
    std::string File(const std::string &Name, const std::vector<std::uint8_t> &Bytes) {
        WriteFileBytes(Dir / Name, Bytes);
        return Dir / Name;
    }
    // Puts the file before two independent judges, mp3val for the structure and a decoder for the
    // sound, and compares the channel count. The ASSERT leaves this helper but not the test that
    // called it; it keeps the judges from being run on a file that does not exist.
    void ExpectValidMp3(const std::string &Path, int Channels) {
        ASSERT_TRUE(fs::exists(Path)) << Path;
        const auto Verdict = stream_test::RunMp3val(Path);
        EXPECT_TRUE(Verdict.clean) << Path << "\n" << Verdict.report;
        const auto D = stream_test::Decode(ReadFileBytes(Path), /*gapless=*/true);
        EXPECT_TRUE(D.Clean()) << Path << "\n" << D.messages;
        EXPECT_EQ(D.channels, Channels) << Path;
    }
    // Files in the folder whose name says they are incomplete.
    std::vector<std::string> Partials() const {
        // The walk goes into subfolders because outputs, and so their temporaries, may lie in a
        // folder such as "out" below the test's own.
        std::vector<std::string> Found;
        for (const auto &E : fs::recursive_directory_iterator(Dir.Path()))
            if (E.path().extension() == ".part") Found.push_back(E.path().string());
        return Found;
    }

    TempFolder Dir;
    // -1 is no value that Wait can return, so a check made before any run cannot pass by accident.
    int Status = -1;
};

TEST_F(ProgramTest, HelpDescribesEveryOptionAndExitsZero) {
    const Program P = Run({"--help"});
    EXPECT_EQ(Status, 0);
    // Each entry is looked for as plain text anywhere in the help. "FLAC" and "Opus" are no
    // options: they check that the help names these input formats.
    for (const char *Option : {"--bitrate",
                               "--max-bitrate",
                               "--vbr",
                               "--vbr-quality",
                               "--sample-rate",
                               "--mode",
                               "--quality",
                               "--copyright",
                               "--original",
                               "--crc",
                               "--private",
                               "--no-info-frame",
                               "--raw",
                               "--raw-rate",
                               "--raw-channels",
                               "-o,--output",
                               "--output-dir",
                               "-f,--force",
                               "-r,--recursive",
                               "--stop-on-error",
                               "-j,--jobs",
                               "--title",
                               "--artist",
                               "--album",
                               "--year",
                               "--track",
                               "--genre",
                               "--comment",
                               "--id3v1",
                               "-q,--quiet",
                               "-v,--verbose",
                               "-V,--version",
                               "-h,--help",
                               "--files-from",
                               "-0,--null",
                               "--shard",
                               "--skip-existing",
                               "--report",
                               "-T,--tag",
                               "--picture",
                               "--source-charset",
                               "FLAC",
                               "Opus",
                               "--failed-exit",
                               "--base",
                               "--dry-run",
                               "--summary",
                               "--json",
                               "--retry-from"})
        EXPECT_NE(P.Out().find(Option), std::string::npos) << Option;
    // Copied now because the -h runs below write to the same stdout.txt. The comparison at the end
    // is between this copy and the fresh file.
    const std::string Help = P.Out();
    // The values by name, not by the parser's types and checks; the choices named.
    for (const char *Noise : {"UINT", ":INT", "TEXT:{", " in ["})
        EXPECT_EQ(Help.find(Noise), std::string::npos) << Noise;
    for (const char *Named :
         {"--sample-rate HZ", "16000, 22050, 24000, 32000, 44100 and 48000", "--quality PRESET", "high (",
          "normal (", "low (", "voice (", "--bitrate KBPS", "with --vbr 32"})
        EXPECT_NE(Help.find(Named), std::string::npos) << Named;
    Run({"-h"});
    EXPECT_EQ(Run({"-h"}).Out(), Help);
}

TEST_F(ProgramTest, VersionNamesTheProgramAndTheEncoderLibrary) {
    for (const char *Flag : {"--version", "-V"}) {
        const Program P = Run({Flag});
        EXPECT_EQ(Status, 0);
        // rfind with position 0 can match at the start only, so a result of 0 means "begins with".
        // The same idiom is used for messages further down, where the rest of the text varies.
        EXPECT_EQ(P.Out().rfind("brisola-cli 1.0\nencoder library ", 0), 0u) << P.Out();
        EXPECT_NE(P.Out().find(" (engine "), std::string::npos) << P.Out();
    }
}

TEST_F(ProgramTest, ABadCommandLineExitsWithTwoAndSaysWhy) {
    // No a.wav is ever made in this test. Status 2 and a message about the option, not about a
    // missing file, show that the command line is judged before the files are.
    const struct {
        std::vector<std::string> Line;
        std::string Start;
    } Cases[] = {
        {{"--bitrate", "fast", "a.wav"}, "brisola-cli: Could not convert: --bitrate = fast\n"},
        {{"--sample-rate", "96000", "a.wav"},
         "brisola-cli: --sample-rate 96000 cannot be encoded; the sample rates are "},
        {{"--bitrate", "100", "a.wav"},
         "brisola-cli: --bitrate 100 is no MP3 bit rate; the bit rates are 8, 16, "},
    };
    for (const auto &C : Cases) {
        const Program P = Run(C.Line);
        EXPECT_EQ(Status, 2) << C.Start;
        EXPECT_EQ(P.Err().rfind(C.Start, 0), 0u) << P.Err();
    }
    EXPECT_FALSE(fs::exists(Dir / "a.mp3"));
}

// The first run mixes a WAVE file with headerless samples, which --raw announces. The second has
// mono input and the voice preset with a variable bit rate, and its output has to keep the one
// channel.
TEST_F(ProgramTest, ConvertsEachFileIntoAStreamThatJudgesAccept) {
    const std::string Wave = File("song.wav", Audio(1.5, 2, true)),
                      Raw = File("take.raw", Audio(1, 2, false));
    const Program P = Run({"-j", "1", "--bitrate", "160", "--crc", Wave, "--raw", Raw});
    ASSERT_EQ(Status, 0) << P.Err();
    // The whole text is compared, so the order of the progress lines matters; one job takes the
    // files in the order given. The total line holds the time the run took and cannot be compared
    // exactly, so it is set aside here and looked for by its fixed part below.
    EXPECT_EQ(WithoutTotal(P.Out()), "1/2 " + Wave + " 100%\n2/2 " + Raw + " 100%\n");
    // 1.5 s and 1 s make 2.5 s of audio, which the total shows as 0:03.
    EXPECT_NE(P.Out().find("2 files, 0:03 of audio in "), std::string::npos) << P.Out();
    ExpectValidMp3(Dir / "song.mp3", 2);
    ExpectValidMp3(Dir / "take.mp3", 2);

    const std::string Mono = File("voice.pcm", Audio(1, 1, false));
    Run({"--raw", "--raw-channels", "1", "--quality", "voice", "--vbr", "--vbr-quality", "5", "--bitrate",
         "32", Mono});
    ASSERT_EQ(Status, 0);
    ExpectValidMp3(Dir / "voice.mp3", 1);
}

TEST_F(ProgramTest, EveryOutputDecodesGaplessToTheInputsLength) {
    const std::string Wave = File("song.wav", Audio(1.5, 2, true));
    // This is 66150 frames, which is no multiple of the 1152 samples in an MPEG-1 Layer III frame
    // (57 frames hold 65664, 58 hold 66816). The exact length can come back only if the decoder is
    // told how much to trim.
    const std::size_t Frames = static_cast<std::size_t>(1.5 * 44100);
    for (const std::vector<std::string> &Extra :
         {std::vector<std::string>{}, {"--vbr"}, {"--bitrate", "64"}}) {
        std::vector<std::string> Line = Extra;
        // Every pass writes the same song.mp3, so -f is needed from the second pass on. It also
        // means Line is never empty, so Line.front() can name the pass in a failure: "-f" stands
        // for the run without extra options.
        Line.insert(Line.end(), {"-f", Wave});
        Run(Line);
        ASSERT_EQ(Status, 0);
        const auto D = stream_test::Decode(ReadFileBytes(Dir / "song.mp3"), /*gapless=*/true);
        EXPECT_GE(D.encoderDelay, 0) << Line.front();
        EXPECT_EQ(D.Frames(), Frames) << Line.front();
    }
    Run({"-f", "--no-info-frame", Wave});
    ASSERT_EQ(Status, 0);
    const auto D = stream_test::Decode(ReadFileBytes(Dir / "song.mp3"), /*gapless=*/true);
    // Without the Info frame the decoder has no delay to report, shown as -1, and trims nothing.
    // The encoder's padding stays in the output, hence more frames than went in.
    EXPECT_EQ(D.encoderDelay, -1);
    EXPECT_GT(D.Frames(), Frames);
}

// A folder walked again finds the MP3s of the first walk beside their sources: they are where
// its outputs go, not sources (else both would be refused); named, or with --output-dir, an
// MP3 is a source like any other.
TEST_F(ProgramTest, AFolderWalkedAgainTakesItsOwnOutputsForOutputs) {
    fs::create_directories(Dir / "album");
    const std::string Wave = File("album/song.wav", Audio(1, 2, true));
    // The first pass finds just the WAVE file and creates song.mp3. The second finds both, and
    // needs -f to write over the MP3. The first list names its type so that the plain braces after
    // it are taken as lists of strings too.
    for (const std::vector<std::string> &Line :
         {std::vector<std::string>{"-r", Dir / "album"}, {"-r", "-f", Dir / "album"}}) {
        const Program P = Run(Line);
        ASSERT_EQ(Status, 0) << Line[1] << "\n" << P.Err();
        EXPECT_EQ(P.Err(), "") << Line[1];
        ExpectValidMp3(Dir / "album/song.mp3", 2);
    }
    // With the WAVE file gone, the MP3 left in the folder is the one thing to convert. Its output
    // goes straight into "small", without an "album" folder in between, because the place is taken
    // relative to the walked folder.
    fs::remove(Wave);
    const Program Alone = Run({"-r", "--output-dir", Dir / "small", "--bitrate", "64", Dir / "album"});
    ASSERT_EQ(Status, 0) << Alone.Err();
    ExpectValidMp3(Dir / "small/song.mp3", 2);
    // An MP3 named on the command line is a source, and its output name would be its own name.
    // Even -f does not allow that: the file fails with status 1.
    const Program Named = Run({"-f", Dir / "album/song.mp3"});
    EXPECT_EQ(Status, 1);
    EXPECT_NE(Named.Err().find("would be the source itself"), std::string::npos) << Named.Err();
}

// Walked again after a new file arrived, with --name beside the sources or into an output
// folder below the walked one: the earlier outputs are where this run's go, not sources.
TEST_F(ProgramTest, AFolderWalkedAgainWithNamesOrAnOutputFolderBelowTakesItsOutputsForOutputs) {
    // The audio has no tags, so {artist|stem}/{title|stem} falls back to the file's stem twice,
    // and a.wav becomes a/a.mp3. Made lists what has to be there after the second run and nothing
    // else.
    const struct {
        const char *Name;
        std::vector<std::string> Options;
        std::vector<std::string> Made;  // below the walked folder, after the second run
    } Cases[] = {
        {"--name beside", {"--name", "{artist|stem}/{title|stem}"}, {"a/a.mp3", "b/b.mp3"}},
        {"--output-dir below", {"--output-dir", "mp3"}, {"mp3/a.mp3", "mp3/b.mp3"}},
        {"--output-dir below with --name",
         {"--output-dir", "mp3", "--name", "{stem}"},
         {"mp3/a.mp3", "mp3/b.mp3"}},
    };
    int Case = 0;
    for (const auto &C : Cases) {
        for (const char *Again : {"-f", "--skip-existing"}) {
            SCOPED_TRACE(std::string(C.Name) + " " + Again);
            // Three cases with two ways to run again make six folders, lib0 to lib5, so no pass
            // sees files of another.
            const std::string Lib = "lib" + std::to_string(Case++);
            fs::create_directories(Dir / Lib);
            File(Lib + "/a.wav", Audio(0.5, 2, true));
            std::vector<std::string> Line = C.Options;
            // The folder's name is known only here, so the word "mp3" in the options is a
            // placeholder that is replaced by the full path below this pass's folder. No other
            // option is spelled that way.
            for (std::string &O : Line)
                if (O == "mp3") O = Dir / (Lib + "/mp3");
            Line.insert(Line.end(), {"-q", "-r", Dir / Lib});
            const Program First = Run(Line);
            ASSERT_EQ(Status, 0) << First.Err();
            File(Lib + "/b.wav", Audio(0.5, 2, true));  // a new file arrives
            // The second run is the first line with one option put in front. It meets a.wav with
            // its output already there, and b.wav without one.
            Line.insert(Line.begin(), Again);
            const Program Second = Run(Line);
            EXPECT_EQ(Status, 0) << Second.Err();
            EXPECT_EQ(Second.Err(), "");
            std::vector<std::string> Found;
            for (const auto &E : fs::recursive_directory_iterator(Dir / Lib))
                if (E.path().extension() == ".mp3")
                    Found.push_back(fs::relative(E.path(), Dir / Lib).string());
            // A directory walk has no fixed order, while Made is sorted; without the sort the
            // comparison would depend on the file system.
            std::sort(Found.begin(), Found.end());
            // Comparing the full list shows that b.wav was converted and also that no earlier
            // output was taken for a source, which would have left an MP3 at another place.
            EXPECT_EQ(Found, C.Made);
        }
    }
}

TEST_F(ProgramTest, ParallelJobsWriteWhatOneJobWrites) {
    std::vector<std::string> Sources;
    // The six files last 0.5 s to 2.0 s and alternate between stereo and mono. Jobs that run side
    // by side therefore have unequal work and need not finish in the order they started.
    for (int i = 0; i < 6; ++i)
        Sources.push_back(File("s" + std::to_string(i) + ".wav", Audio(0.5 + 0.3 * i, 2 - i % 2, true)));
    // Both runs take the same sources in the same order and differ in the job count and the output
    // folder alone, so the two folders can be compared name by name.
    auto RunInto = [&](const std::string &Jobs, const std::string &Folder) {
        std::vector<std::string> Line{"-j", Jobs, "--output-dir", Dir / Folder};
        Line.insert(Line.end(), Sources.begin(), Sources.end());
        return Run(Line);
    };
    RunInto("1", "one");
    ASSERT_EQ(Status, 0);
    const Program P = RunInto("4", "four");
    ASSERT_EQ(Status, 0) << P.Err();
    for (int i = 0; i < 6; ++i) {
        const std::string Name = "/s" + std::to_string(i) + ".mp3";
        EXPECT_EQ(ReadFileBytes(Dir / ("one" + Name)), ReadFileBytes(Dir / ("four" + Name))) << Name;
        // The number before the slash is the file's place on the command line, not its turn to
        // finish. With four jobs the lines may come in any order, so each one is searched for by
        // itself.
        EXPECT_NE(
            P.Out().find(std::to_string(i + 1) + "/6 " + Sources[static_cast<std::size_t>(i)] + " 100%\n"),
            std::string::npos);
    }
    EXPECT_NE(P.Out().find("6 files, "), std::string::npos) << P.Out();
}

TEST_F(ProgramTest, AReportThatCannotBeOpenedIsAFaultOfTheCommandLineNotOfTheFiles) {
    const std::string Wave = File("song.wav", Audio(0.1, 2, true));
    fs::create_directory(Dir / "folder");
    // The two reports fail to open for different reasons, a missing parent folder and a folder in
    // the file's place. The system's reason has to come through word for word.
    const struct {
        std::string Report, Why;
    } Cases[] = {
        {Dir / "no/such.jsonl", "No such file or directory"},
        {Dir / "folder", "Is a directory"},
    };
    for (const auto &C : Cases) {
        const Program P = Run({"--report", C.Report, Wave});
        EXPECT_EQ(Status, 2) << C.Report;
        EXPECT_EQ(P.Err(), "brisola-cli: cannot open the report " + C.Report + ": " + C.Why + "\n");
        // The song itself could be converted. That no MP3 exists shows that the report is opened
        // before the first conversion.
        EXPECT_FALSE(fs::exists(Dir / "song.mp3"));
    }
}

TEST_F(ProgramTest, TwoSharesRunningTogetherWriteOneReportOfValidJsonLines) {
    // Names from outside: a quote, a new line, a byte that is no UTF-8.
    const std::vector<std::string> Names{"plain.wav",   "say \"hi\".wav", "two\nlines.wav",
                                         "bad\xff.wav", "Помощь.wav",     "f.wav"};
    std::string List;
    // Names are ended by a zero byte, which -0 makes the program expect, because one of them
    // contains a new line and could not be told apart in a list of lines.
    for (const std::string &Name : Names) List += File(Name, Audio(0.3, 2, true)) + '\0';
    WriteFileBytes(Dir / "list", std::vector<std::uint8_t>(List.begin(), List.end()));
    const std::string Report = Dir / "report.jsonl";
    // Both programs are started before either is waited for, so that they write to the one report
    // at the same time. Each gets its own file for standard output, out1 and out2; they share
    // stderr.txt, so a failure message may show what either of them said.
    std::vector<Program> Shares;
    for (const char *Share : {"1/2", "2/2"})
        Shares.push_back(Program::Start(
            BRISOLA_CLI,
            {"-q", "-j", "2", "-0", "--files-from", Dir / "list", "--shard", Share, "--report", Report},
            Dir.Path().string(), {"/dev/null", Dir / (std::string("out") + Share[0])}));
    for (const Program &P : Shares) EXPECT_EQ(P.Wait(), 0) << P.Err();
    const std::string Lines = Dir / "lines.txt";
    // A script reads the report as JSON and prints a line for each record. Which share writes
    // first is a matter of chance, so the lines are sorted, by bytes and independent of the
    // locale.
    ASSERT_EQ(
        std::system(
            ("python3 " BRISOLA_REPORT_LINES " '" + Report + "' | LC_ALL=C sort > '" + Lines + "'").c_str()),
        0);
    const std::string Q = "\"" + Dir.Path().string() + "/";
    // In byte order bad, f, plain, say, two, then the Cyrillic name: dealt out in turn.
    EXPECT_EQ(Program::Text(Lines), "done 1/2 " + Q +
                                        "bad\\ufffd.wav\"\n"
                                        "done 1/2 " +
                                        Q +
                                        "plain.wav\"\n"
                                        "done 1/2 " +
                                        Q +
                                        "two\\nlines.wav\"\n"
                                        "done 2/2 " +
                                        Q +
                                        "\\u041f\\u043e\\u043c\\u043e\\u0449\\u044c.wav\"\n"
                                        "done 2/2 " +
                                        Q +
                                        "f.wav\"\n"
                                        "done 2/2 " +
                                        Q + "say \\\"hi\\\".wav\"\n");
    // The files themselves keep their names byte for byte, whatever the report shows. Cutting four
    // characters takes off ".wav".
    for (const std::string &Name : Names) {
        const auto D =
            stream_test::Decode(ReadFileBytes(Dir / (Name.substr(0, Name.size() - 4) + ".mp3")), true);
        EXPECT_TRUE(D.Clean()) << Name << "\n" << D.messages;
        EXPECT_EQ(D.Frames(), static_cast<std::size_t>(0.3 * 44100)) << Name;
    }
}

// Once for each file it moves, naming the file and the option given (or the default).
TEST_F(ProgramTest, ABitRateTheLibraryMovesIsReportedForEachFileUnlessQuiet) {
    // The headers say 22050 Hz, a rate of MPEG-2, whose Layer III bit rates end at 160 kbit/s. The
    // 320 asked for below therefore has to be lowered.
    const std::string A = File("a.wav", AtRate(Audio(0.5, 2, true), 22050)),
                      B = File("b.wav", AtRate(Audio(0.5, 2, true), 22050));
    Program P = Run({"--bitrate", "320", A, B});
    ASSERT_EQ(Status, 0) << P.Err();
    const std::string Err = P.Err();
    for (const std::string &Name : {A, B}) {
        const std::string Line = "brisola-cli: warning: " + Name +
                                 ": --bitrate 320 is not available at 22050 Hz; 160 kbit/s is used\n";
        EXPECT_NE(Err.find(Line), std::string::npos) << Err;
        // The first and the last place where the line is found are the same, so it was printed
        // exactly once for this file. The count of new lines below then shows that nothing else
        // was printed.
        EXPECT_EQ(Err.find(Line), Err.rfind(Line)) << Err;
    }
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 2) << Err;
    const auto D = stream_test::Decode(ReadFileBytes(Dir / "a.mp3"));
    EXPECT_EQ(D.rate, 22050);
    ASSERT_FALSE(D.headers.empty());
    // The frame header is read to make sure that the warning told the truth: the stream really has
    // 160 kbit/s.
    EXPECT_EQ(D.headers.front().kbps, 160);
    // The outputs exist by now, hence -f. With -q both the warnings and the progress lines are
    // gone.
    P = Run({"-q", "-f", "--bitrate", "320", A, B});
    EXPECT_EQ(P.Err(), "");
    EXPECT_EQ(P.Out(), "");
    // In the first two cases the value that does not fit was not given by the user, so the message
    // has to speak of a default. In the third it was given, as --max-bitrate.
    const struct {
        std::vector<std::string> Line;
        const char *Said;
    } Defaults[] = {
        {{"-f", "--sample-rate", "16000", A},
         ": the default bit rate 192 kbit/s is not available at 16000 Hz"},
        {{"-f", "--vbr", "--bitrate", "64", "--sample-rate", "22050", A},
         ": the default maximum bit rate 320 kbit/s is not available at 22050 Hz; 160 kbit/s is used"},
        {{"-f", "--vbr", "--max-bitrate", "256", A}, ": --max-bitrate 256 is not available at 22050 Hz"},
    };
    for (const auto &C : Defaults) {
        const Program Q = Run(C.Line);
        ASSERT_EQ(Status, 0) << Q.Err();
        EXPECT_NE(Q.Err().find("warning: " + A + C.Said), std::string::npos) << Q.Err();
        // The message must not blame --bitrate, which is absent or, in the second case, a fitting
        // 64. The text "--max-bitrate" does not contain "--bitrate", since only one hyphen stands
        // before "bitrate" in it, so the third case passes as well.
        EXPECT_EQ(Q.Err().find("--bitrate"), std::string::npos) << Q.Err();
    }
}

TEST_F(ProgramTest, StandardInputAndOutput) {
    const std::string Wave = File("song.wav", Audio(0.5, 2, true));
    Run({Wave});
    ASSERT_EQ(Status, 0);
    const Program P =
        Run({"-", "-o", "-"}, {.Stdin = Wave, .Stdout = Dir / "piped.mp3", .FileSizeLimit = -1});
    ASSERT_EQ(Status, 0) << P.Err();
    // The same audio, named or piped, has to give the same bytes. This also shows that no message
    // got in among the MP3 data; the progress line is found on standard error instead.
    EXPECT_EQ(ReadFileBytes(Dir / "piped.mp3"), ReadFileBytes(Dir / "song.mp3"));
    EXPECT_NE(P.Err().find("1/1 standard input 100%\n"), std::string::npos) << P.Err();

    // A hundred letters have no signature of an audio format. The advice to use --raw has to come,
    // and the input has to be called "standard input", since it has no name the user would know.
    const std::string Text = File("notes.txt", std::vector<std::uint8_t>(100, 'x'));
    const Program T = Run({"-o", Dir / "t.mp3", "-"}, {.Stdin = Text, .Stdout = "", .FileSizeLimit = -1});
    EXPECT_EQ(Status, 1);
    EXPECT_NE(T.Err().find("standard input: not a known audio file; use --raw for headerless PCM\n"),
              std::string::npos);
    std::vector<std::uint8_t> Header = Audio(0.1, 2, true);
    // Twenty bytes are the 12-byte RIFF header and the 8 bytes that open the format chunk. The
    // file is recognised as WAVE but its format is missing, so it gets past the check for a known
    // type and fails later, on another path than the text above.
    Header.resize(20);
    const std::string Cut = File("cut.wav", Header);
    const Program C = Run({"-o", Dir / "t.mp3", "-"}, {.Stdin = Cut, .Stdout = "", .FileSizeLimit = -1});
    EXPECT_EQ(Status, 1);
    EXPECT_EQ(C.Err().find("/tmp/"), std::string::npos) << C.Err();  // no name of the copy
    EXPECT_NE(C.Err().find("brisola-cli: standard input: Cannot encode standard input. "), std::string::npos)
        << C.Err();
    EXPECT_FALSE(fs::exists(Dir / "t.mp3"));
}

// Standard output appended to a source (`-o - s.wav >> s.wav`) would write the MP3 into it:
// refused before anything is read or written, whether the source is named or piped in.
TEST_F(ProgramTest, StandardOutputThatIsASourceIsRefused) {
    const auto Original = Audio(0.2, 2, true);
    const struct {
        const char *What;
        std::vector<std::string> Line;
        bool Piped;
        std::string Said;
    } Cases[] = {
        {"named", {"-o", "-", Dir / "s.wav"}, false, "standard output is " + (Dir / "s.wav")},
        {"through a link", {"-o", "-", Dir / "link.wav"}, false, "standard output is " + (Dir / "link.wav")},
        {"piped in", {"-o", "-", "-"}, true, "standard output is standard input"},
    };
    const std::string Source = File("s.wav", Original);
    // The link has another name but leads to the same file. The refusal must therefore compare the
    // files and not the names, while the message still shows the name that was given.
    fs::create_symlink(Source, Dir / "link.wav");
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        ProgramSetup Setup;
        Setup.Stdout = Source;
        // Opened for appending, the source still has its contents when the program starts. Without
        // this, Start would empty the file before the program could refuse anything, and the
        // comparison below would fail.
        Setup.AppendStdout = true;
        if (C.Piped) Setup.Stdin = Source;
        const Program P = Run(C.Line, Setup);
        EXPECT_EQ(Status, 2);
        EXPECT_NE(P.Err().find("brisola-cli: " + C.Said + ", a source of this run\n"), std::string::npos)
            << P.Err();
        // The bytes are the same as before, so neither audio nor a message was appended to the
        // source.
        EXPECT_EQ(ReadFileBytes(Source), Original);
    }
}

// A reader of the messages that goes away (`2>&1 | head -1`) stops no conversion: the status
// tells how the files went, and the copy of standard input is removed.
TEST_F(ProgramTest, AReaderOfTheMessagesThatGoesAwayChangesNeitherTheStatusNorTheFilesLeft) {
    const std::string Whole = File("whole.wav", Audio(0.5, 2, true));
    // Half of the bytes are cut away while the header still announces the full length. This lets
    // the program notice that the input ended early.
    auto Cut = Audio(0.5, 2, true);
    Cut.resize(Cut.size() / 2);
    const std::string Half = File("half.wav", Cut);
    // A temporary folder of its own makes the copy of standard input visible: anything left in
    // here after a run was left by that run.
    const std::string Temp = Dir / "tmp";
    fs::create_directory(Temp);
    const struct {
        const char *What;
        std::vector<std::string> Line;
        std::string Stdin;
        int Status;
    } Cases[] = {
        {"a file", {"-f", Whole}, "/dev/null", 0},
        {"standard input", {"-f", "-o", Dir / "in.mp3", "-"}, Whole, 0},
        {"standard input cut short", {"-f", "-o", Dir / "cut.mp3", "-"}, Half, 1},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        ProgramSetup Setup;
        Setup.Stdin = C.Stdin;
        Setup.ReaderGone = true;
        Setup.TempDir = Temp;
        // Both output streams go into a pipe that nobody reads, so the captured files stay empty
        // and only the status and the files on disk can be judged. A program ended by SIGPIPE
        // would show up as 128 + 13 = 141.
        Run(C.Line, Setup);
        EXPECT_EQ(Status, C.Status);
        EXPECT_TRUE(fs::is_empty(Temp));
    }
    ExpectValidMp3(Dir / "whole.mp3", 2);
    ExpectValidMp3(Dir / "in.mp3", 2);
    EXPECT_FALSE(fs::exists(Dir / "cut.mp3"));
}

// MP3 bytes on a terminal are of no use to anyone: refused, with what to do instead.
TEST_F(ProgramTest, StandardOutputThatIsATerminalIsRefused) {
    const std::string Wave = File("song.wav", Audio(0.2, 2, true));
    // A pseudo-terminal takes the place of a user's screen. O_NOCTTY keeps it from becoming the
    // controlling terminal of the test program.
    const int Terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(Terminal, 0);
    ASSERT_EQ(::grantpt(Terminal), 0);
    ASSERT_EQ(::unlockpt(Terminal), 0);
    // The name belongs to the other end of the pair, which Start opens as standard output. This
    // end has to stay open until the runs are over.
    const std::string Screen = ::ptsname(Terminal);
    // The first line reads standard input and does not mention an output, the second asks for
    // standard output with "-o -". Both would send the MP3 to the terminal and both are refused.
    for (const std::vector<std::string> &Line : {std::vector<std::string>{"-"}, {"-o", "-", Wave}}) {
        const Program P = Run(Line, {.Stdin = Wave, .Stdout = Screen, .FileSizeLimit = -1});
        EXPECT_EQ(Status, 2) << Line.back();
        EXPECT_NE(P.Err().find("standard output is a terminal; the MP3 is not written to it"),
                  std::string::npos)
            << P.Err();
    }
    ::close(Terminal);
    EXPECT_FALSE(fs::exists(Dir / "song.mp3"));
}

TEST_F(ProgramTest, AFullDiskIsReportedWithTheFileAndTheSystemsReason) {
    const std::string Wave = File("song.wav", Audio(2, 2, true));
    // No space may be found again later: the status says so (75), for a scheduler to try again.
    Program P = Run({"-", "-o", "-"}, {.Stdin = Wave, .Stdout = "/dev/full", .FileSizeLimit = -1});
    // /dev/full accepts being opened and answers each write with "No space left on device", so
    // this part needs no privileges.
    EXPECT_EQ(Status, 75);
    EXPECT_NE(P.Err().find("cannot write to standard output: No space left on device"), std::string::npos)
        << P.Err();

    // A small file system of its own, where the system lets the test mount one.
    fs::create_directories(Dir / "small");
    // Two seconds at the default 192 kbit/s take about 48000 bytes, three times what fits into the
    // 16 kB file system. Status 99 is kept for a failed mount. With exec the shell becomes the
    // converter, so the status seen by the test is the converter's own.
    const std::string Script = "mount -t tmpfs -o size=16k none '" + Dir / "small" + "' || exit 99; exec '" +
                               BRISOLA_CLI + "' --output-dir '" + Dir / "small" + "' '" + Wave + "'";
    P = Program::Start("/usr/bin/unshare", {"--mount", "sh", "-c", Script}, Dir.Path().string());
    // Three outcomes mean that the system did not allow the set-up: 99 from the script, 127 when
    // unshare could not be started, and 1 with a message that begins with "unshare". The test
    // prints a note and goes on, because the part after this needs no privileges.
    if (const int Mounted = P.Wait();
        Mounted == 99 || Mounted == 127 || (Mounted == 1 && P.Err().find("unshare") == 0)) {
        std::cout << "[  NOTE    ] no small file system (unshare --mount and mount need privileges): "
                  << P.Err();
    } else {
        EXPECT_EQ(Mounted, 75);
        EXPECT_NE(
            P.Err().find(Wave + ": cannot write " + Dir / "small/song.mp3" + ": No space left on device\n"),
            std::string::npos)
            << P.Err();
    }

    // A limit on file sizes stands in for a disk that fills up: the same path, another reason,
    // which the same file meets again (exit 1).
    P = Run({Wave}, {.Stdin = "/dev/null", .Stdout = "", .FileSizeLimit = 4096});
    // The limit of 4096 bytes is far below the 48000 of the output. Start ignores SIGXFSZ, so the
    // write fails with an error the program can report instead of ending it. Such a failure would
    // come again on the next try, hence 1 and not 75.
    EXPECT_EQ(Status, 1);
    EXPECT_NE(P.Err().find(Wave + ": cannot write " + Dir / "song.mp3" + ": File too large\n"),
              std::string::npos)
        << P.Err();
    EXPECT_FALSE(fs::exists(Dir / "song.mp3"));
    EXPECT_TRUE(Partials().empty());
}

// The audio fits, the tag does not: a limit on file sizes, or a small file system of its own
// filled up to 60 kB where the system lets the test mount one.
TEST_F(ProgramTest, ATagThatDoesNotFitLeavesTheOldOutputAsItWasAndNoTemporary) {
    const std::string Wave = File("song.wav", Audio(2, 2, true));
    // The sizes are chosen around 60000 bytes: two seconds of audio at 192 kbit/s need about 48000
    // and fit, while this comment alone is 100000 and does not. The failure thus comes after the
    // audio has been written.
    const std::string Comment(100000, 'c');
    Run({"--title", "good", Wave});
    ASSERT_EQ(Status, 0);
    // Moved aside, this file serves both as the old output to be kept and as the measure to
    // compare with afterwards.
    fs::rename(Dir / "song.mp3", Dir / "good.mp3");
    const auto Good = ReadFileBytes(Dir / "good.mp3");
    for (const bool Force : {true, false}) {
        SCOPED_TRACE(Force ? "over a good output with -f" : "no output before");
        fs::remove_all(Dir / "out");
        fs::create_directories(Dir / "out");
        // With -f there is a good output to lose, without it there is none. The failed run has to
        // leave either state as it found it, which is why the checks below depend on Force.
        if (Force) fs::copy_file(Dir / "good.mp3", Dir / "out/song.mp3");
        std::vector<std::string> Line{"--comment", Comment, "--output-dir", Dir / "out", Wave};
        if (Force) Line.insert(Line.begin(), "-f");
        const Program P = Run(Line, {.Stdin = "/dev/null", .Stdout = "", .FileSizeLimit = 60000});
        EXPECT_EQ(Status, 1);
        EXPECT_NE(
            P.Err().find(Wave + ": cannot write the tag of " + Dir / "out/song.mp3" + ": File too large\n"),
            std::string::npos)
            << P.Err();
        EXPECT_EQ(fs::exists(Dir / "out/song.mp3"), Force);
        if (Force) {
            EXPECT_EQ(ReadFileBytes(Dir / "out/song.mp3"), Good);
        }
        EXPECT_TRUE(Partials().empty());

        // The same on a full disk; the script judges inside, where the file system is seen.
        fs::remove_all(Dir / "out");
        fs::create_directories(Dir / "out");
        // The new file system is mounted over "out", and the shell enters the folder after that;
        // otherwise it would still stand in the folder underneath. The mount exists only inside
        // the namespace that unshare makes, so the script has to do the looking.
        std::string Script = "mount -t tmpfs -o size=1m none '" + Dir / "out" + "' || exit 99; cd '" +
                             Dir / "out" + "' || exit 98; ";
        if (Force) Script += "cp ../good.mp3 song.mp3; ";
        // dd writes until the disk is full and truncate then gives 60 kB back: enough for the
        // audio, too little for the tag. The converter's status is saved at once, because the
        // commands that follow would replace it. Whatever lies in the folder besides "fill" is
        // printed as "kept", so a forgotten temporary file would show.
        Script += "dd if=/dev/zero of=fill bs=4k 2>/dev/null; truncate -s -60k fill; '" +
                  std::string(BRISOLA_CLI) + "' " + (Force ? "-f " : "") + "--comment '" + Comment +
                  "' --output-dir . '" + Wave + "'; Status=$?; ls | grep -v '^fill$' | sed 's/^/kept /'; " +
                  (Force ? "cmp -s ../good.mp3 song.mp3 && echo same; " : "") + "exit $Status";
        const Program T =
            Program::Start("/usr/bin/unshare", {"--mount", "sh", "-c", Script}, Dir.Path().string());
        const int Full = T.Wait();
        if (Full == 99 || Full == 127 || (Full == 1 && T.Err().find("unshare") == 0)) {
            std::cout << "[  NOTE    ] no small file system (unshare --mount and mount need privileges): "
                      << T.Err();
            // Leaves out the rest of this pass only; the other value of Force still gets its
            // checks with the limit on file sizes.
            continue;
        }
        EXPECT_EQ(Full, 75) << T.Err();
        EXPECT_NE(T.Err().find("cannot write the tag of ./song.mp3: No space left on device\n"),
                  std::string::npos)
            << T.Err();
        // The exact text rules out any further file. With -f the old song.mp3 is there and cmp
        // found it unchanged, without -f the folder holds nothing but "fill".
        EXPECT_EQ(T.Out(), Force ? "kept song.mp3\nsame\n" : "") << T.Err();
    }
}

// The ids of the ID3v2 tag's frames, in order; a TXXX frame other than the settings' by its
// description. Every output records its settings.
std::string TagFrameIds(const std::string &Mp3) {
    TagLib::MPEG::File File(Mp3.c_str());
    if (!File.hasID3v2Tag()) return "";
    std::string Ids;
    for (const TagLib::ID3v2::Frame *Frame : File.ID3v2Tag()->frameList()) {
        std::string Id(Frame->frameID().data(), Frame->frameID().size());
        // TXXX frames share one id and differ in their description, so that is added, as in
        // "TXXX:NAME". The settings frame stays a bare "TXXX": an output with a title and its
        // settings gives "TIT2 TXXX" if the frames are in that order.
        if (const auto *User = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame *>(Frame);
            User && User->description().to8Bit(true) != "BRISOLA_SETTINGS")
            Id += ":" + User->description().to8Bit(true);
        Ids += (Ids.empty() ? "" : " ") + Id;
    }
    return Ids;
}

TEST_F(ProgramTest, TagsAreWrittenAsId3v24AndReadBack) {
    const std::string Wave = File("song.wav", Audio(0.5, 2, true));
    // The title and the artist hold letters outside ASCII, one of them Cyrillic, so the encoding
    // of the text frames is tested along with their contents.
    Run({"--title", "Über Alles", "--artist", "Артист", "--album", "LP", "--year", "2024", "--track", "3/9",
         "--genre", "Jazz", "--comment", "live", "--id3v1", Wave});
    ASSERT_EQ(Status, 0);
    TagLib::MPEG::File Mp3((Dir / "song.mp3").c_str());
    ASSERT_TRUE(Mp3.isValid());
    ASSERT_TRUE(Mp3.hasID3v2Tag());
    EXPECT_EQ(Mp3.ID3v2Tag()->header()->majorVersion(), 4u);
    EXPECT_EQ(Mp3.ID3v2Tag()->title().to8Bit(true), "Über Alles");
    EXPECT_EQ(Mp3.ID3v2Tag()->artist().to8Bit(true), "Артист");
    EXPECT_EQ(Mp3.ID3v2Tag()->album().to8Bit(true), "LP");
    EXPECT_EQ(Mp3.ID3v2Tag()->year(), 2024u);
    // The tag holds "3/9"; TagLib gives the number before the slash.
    EXPECT_EQ(Mp3.ID3v2Tag()->track(), 3u);
    EXPECT_EQ(Mp3.ID3v2Tag()->genre().to8Bit(true), "Jazz");
    EXPECT_EQ(Mp3.ID3v2Tag()->comment().to8Bit(true), "live");
    ASSERT_TRUE(Mp3.hasID3v1Tag());
    EXPECT_EQ(Mp3.ID3v1Tag()->album().to8Bit(true), "LP");
    // Tags at both ends of the file must not disturb the stream between them: it still decodes
    // without complaint and to the exact length.
    const auto D = stream_test::Decode(ReadFileBytes(Dir / "song.mp3"), /*gapless=*/true);
    EXPECT_TRUE(D.Clean()) << D.messages;
    EXPECT_EQ(D.Frames(), static_cast<std::size_t>(0.5 * 44100));

    // The second run names no tags. If anything of the first file's tag were carried over, more
    // than the settings frame would be found.
    Run({"-f", Wave});
    ASSERT_EQ(Status, 0);
    EXPECT_EQ(TagFrameIds(Dir / "song.mp3"), "TXXX");  // nothing to say but the settings
}

TEST_F(ProgramTest, AWaveFilesInfoStringsAreCarriedOverUnlessTheCommandLineSaysOtherwise) {
    std::vector<std::uint8_t> Pcm = Audio(0.5, 2, false);
    // The strings are placed in front of the audio data, so the program meets them before the
    // samples.
    const std::string Wave =
        File("song.wav", WaveFile(WaveLayout().BeforeData(InfoList({{"INAM", "Song"},
                                                                    {"IART", "Band"},
                                                                    {"IPRD", "Album"},
                                                                    {"ICRD", "2023"},
                                                                    {"ITRK", "4"},
                                                                    {"IGNR", "Rock"},
                                                                    {"ICMT", "take two"}})),
                                  Pcm));
    Run({"--artist", "Other", Wave});
    ASSERT_EQ(Status, 0);
    TagLib::MPEG::File Mp3((Dir / "song.mp3").c_str());
    ASSERT_TRUE(Mp3.hasID3v2Tag());
    const TagLib::ID3v2::Tag &Tag = *Mp3.ID3v2Tag();
    EXPECT_EQ(Tag.title().to8Bit(true), "Song");
    // One field is given on the command line and replaces the file's "Band". The other fields keep
    // the file's values, so the choice is made for each field by itself.
    EXPECT_EQ(Tag.artist().to8Bit(true), "Other");
    EXPECT_EQ(Tag.album().to8Bit(true), "Album");
    EXPECT_EQ(Tag.year(), 2023u);
    EXPECT_EQ(Tag.track(), 4u);
    EXPECT_EQ(Tag.genre().to8Bit(true), "Rock");
    EXPECT_EQ(Tag.comment().to8Bit(true), "take two");
    EXPECT_FALSE(Mp3.hasID3v1Tag());

    Run({"-f", "--no-wave-tags", Wave});
    ASSERT_EQ(Status, 0);
    EXPECT_EQ(TagFrameIds(Dir / "song.mp3"), "TXXX");
}

TEST_F(ProgramTest, TagsReadBackWithMutagen) {
    // The first python3 on the path may be one without Debian's packages.
    std::string Python;
    // Each candidate is asked to import the module, and the first that can do so is kept. The test
    // is skipped if none can.
    for (const char *Candidate : {"python3", "/usr/bin/python3"})
        if (Python.empty() &&
            std::system((std::string(Candidate) + " -c 'import mutagen' 2>/dev/null").c_str()) == 0)
            Python = Candidate;
    if (Python.empty()) GTEST_SKIP() << "python3 with mutagen (Debian python3-mutagen) is not installed";
    const std::string Wave = File("song.wav", Audio(1, 2, true));
    Run({"--title", "Über", "--artist", "Me", "--track", "3/9", "--year", "2024", "--id3v1", Wave});
    ASSERT_EQ(Status, 0);
    const std::string Report = Dir / "tags.txt";
    // The macro expands to a string literal that the compiler joins with its neighbours. The paths
    // are put in quotes for the shell.
    ASSERT_EQ(std::system(
                  (Python + " " BRISOLA_READ_TAGS " '" + Dir / "song.mp3" + "' > '" + Report + "'").c_str()),
              0);
    const std::string Tags = Program::Text(Report);
    // "length=1.0" has no new line after it on purpose: it accepts further digits. Where the other
    // entries end in a new line, the value has to end there too.
    for (const char *Line : {"version=2.4\n", "TIT2=Über\n", "TPE1=Me\n", "TRCK=3/9\n", "TDRC=2024\n",
                             "length=1.0", "v1 title=Über|artist=Me\n"})
        EXPECT_NE(Tags.find(Line), std::string::npos) << Line << "\n" << Tags;
}

TEST_F(ProgramTest, ErrorsPrintTheirMessageAndExitNonzero) {
    const auto Original = Audio(0.5, 2, true);
    // The name alone decides here: the file holds WAVE data but is called x.mp3, so the output's
    // name is the source's own.
    const std::string Same = File("x.mp3", Original);
    Program P = Run({Same});
    EXPECT_EQ(Status, 1);
    // All of standard error is compared. A failed file is reported twice, once with its reason and
    // once in the closing line that lists what was not converted.
    EXPECT_EQ(P.Err(), "brisola-cli: " + Same + ": the output " + Same + " would be the source itself\n" +
                           "brisola-cli: 1 file not converted: " + Same + "\n");
    EXPECT_EQ(ReadFileBytes(Same), Original);

    const std::string A = File("a.wav", Original);
    // The missing file comes first, so the good one after it is reached only if a failure does not
    // end the run. The status is 1 although a.mp3 was made.
    P = Run({Dir / "missing.wav", A});
    EXPECT_EQ(Status, 1);
    EXPECT_EQ(P.Err(), "brisola-cli: " + Dir / "missing.wav" +
                           ": No such file or directory\nbrisola-cli: 1 file " +
                           "not converted: " + Dir / "missing.wav" + "\n");
    ExpectValidMp3(Dir / "a.mp3", 2);
}

// The program in hand with a real probe: the issue's own cases, on a case-folding folder,
// where names differing in case are one file (and, through FUSE, even one file's two spellings
// show two inode numbers, so only the name can tell).
TEST_F(ProgramTest, OnACaseFoldingStickNamesThatDifferInCaseAreOneFile) {
    CaseFoldingFolder Stick(Dir.Path());
    if (!Stick.Reason().empty()) GTEST_SKIP() << "no case-folding folder: " << Stick.Reason();
    const auto Original = Audio(0.2, 2, true);
    auto On = [&](const std::string &Name) { return Stick.Path() + "/" + Name; };
    const struct {
        const char *What;
        std::vector<std::string> Sources;
        // Only the beginning of standard error is compared, because the closing lines follow. For
        // two clashing sources each one gets a line that names the other, with the spelling that
        // was given.
        std::vector<std::string> Lines;  // what standard error says first, line by line
        std::vector<std::string> Absent;
    } Cases[] = {
        {"two sources, one output",
         {"Song.wav", "song.flac"},
         {On("Song.wav") + ": its output " + On("Song.mp3") + " is also the output of " + On("song.flac"),
          On("song.flac") + ": its output " + On("song.mp3") + " is also the output of " + On("Song.wav")},
         {"song.mp3"}},
        {"Cyrillic names",
         {"Песня.wav", "ПЕСНЯ.flac"},
         {On("Песня.wav") + ": its output " + On("Песня.mp3") + " is also the output of " + On("ПЕСНЯ.flac"),
          On("ПЕСНЯ.flac") + ": its output " + On("ПЕСНЯ.mp3") + " is also the output of " + On("Песня.wav")},
         {"песня.mp3"}},
        {"a source that is its own output",
         {"Take.MP3"},
         {On("Take.MP3") + ": the output " + On("Take.mp3") + " would be the source itself"},
         {}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // With -f an existing file is no reason to refuse, so the refusal has to come from the
        // comparison of names.
        std::vector<std::string> Line{"-f"};
        for (const std::string &Name : C.Sources) {
            // Each source gets the same WAVE bytes, also those called .flac. The clash is found
            // from the names, and the bytes are compared afterwards to show that no source was
            // touched.
            WriteFileBytes(On(Name), Original);
            Line.push_back(On(Name));
        }
        Program P = Run(Line);
        EXPECT_EQ(Status, 1);
        std::string Expected;
        for (const std::string &L : C.Lines) Expected += "brisola-cli: " + L + "\n";
        EXPECT_EQ(P.Err().substr(0, Expected.size()), Expected) << P.Err();
        for (const std::string &Name : C.Sources) EXPECT_EQ(ReadFileBytes(On(Name)), Original) << Name;
        for (const std::string &Name : C.Absent) EXPECT_FALSE(fs::exists(On(Name))) << Name;
        // The sources go away before the next case, so that its names meet nothing on the stick.
        for (const std::string &Name : C.Sources) fs::remove(On(Name));
    }
    // The stick takes an ordinary conversion.
    WriteFileBytes(On("a.wav"), Original);
    Run({On("a.wav")});
    EXPECT_EQ(Status, 0);
    ExpectValidMp3(On("a.mp3"), 2);
}

// A playlist or report named like a source or output but for case is that file on the stick:
// refused before anything is written, as on any other folder.
TEST_F(ProgramTest, OnACaseFoldingStickARunFileSpeltInAnotherCaseIsRefused) {
    CaseFoldingFolder Stick(Dir.Path());
    if (!Stick.Reason().empty()) GTEST_SKIP() << "no case-folding folder: " << Stick.Reason();
    const auto Original = Audio(0.2, 2, true);
    const std::string Song = Stick.Path() + "/song.wav";
    // Is gives the spelling of the file that the option collides with. Two cases hit the source
    // and two the output, which does not exist yet when the run starts.
    const struct {
        const char *Option, *Name, *Is;
    } Cases[] = {
        {"--playlist", "SONG.WAV", "song.wav"},
        {"--playlist", "SONG.MP3", "song.mp3"},
        {"--report", "Song.Wav", "song.wav"},
        {"--report", "SONG.mp3", "song.mp3"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Option) + " " + C.Name);
        WriteFileBytes(Song, Original);
        const std::string RunFile = Stick.Path() + "/" + C.Name;
        Program P = Run({"-q", C.Option, RunFile, Song});
        EXPECT_EQ(Status, 2);
        EXPECT_NE(
            P.Err().find(std::string(C.Option) + " " + RunFile + " would be " + Stick.Path() + "/" + C.Is),
            std::string::npos)
            << P.Err();
        EXPECT_EQ(ReadFileBytes(Song), Original);
        // The song could have been converted without the option. That no MP3 is there shows that
        // the refusal came before the work.
        EXPECT_FALSE(fs::exists(Stick.Path() + "/song.mp3"));
        fs::remove(Song);
    }
}

// Waits until a worker has written to a temporary output, then sends the signal: to the program
// alone, or to its whole process group as a closed terminal, a service manager or timeout do.
struct StopCase {
    // Jobs is text because it goes into the command line and into the test's name as it is; the
    // test turns it into a number where it needs one.
    int Signal;
    const char *Jobs;
    bool Group;
};

class StopTest : public ProgramTest, public ::testing::WithParamInterface<StopCase> {
protected:
    // Files in the folder that a run makes for the time it writes.
    std::vector<std::string> WorkFiles() const {
        // Beside the .part files of Partials this counts .lock files, so an empty result means
        // that a stopped run left neither.
        std::vector<std::string> Found;
        for (const auto &E : fs::recursive_directory_iterator(Dir.Path()))
            if (E.path().extension() == ".part" || E.path().extension() == ".lock") Found.push_back(E.path());
        return Found;
    }
    // Each file holds 100 s, about 17.6 MB, to give a signal time to arrive while the encoder is
    // at work.
    std::vector<std::string> LongFiles(int Count) {
        std::vector<std::string> Names;
        for (int i = 0; i < Count; ++i)
            Names.push_back(File("long" + std::to_string(i) + ".wav", Audio(100, 2, true)));
        return Names;
    }
    // Counts the outputs that exist under their final names. Tests compare the count with what the
    // program claims to have converted.
    int Finished(int Count) const {
        int Done = 0;
        for (int i = 0; i < Count; ++i)
            Done += fs::exists(Dir / ("long" + std::to_string(i) + ".mp3")) ? 1 : 0;
        return Done;
    }
};

TEST_P(StopTest, StopsEveryJobAfterTheChunkInHandAndKeepsNoPartialFile) {
    const StopCase C = GetParam();
    // At least three files: with -j 1 some are still waiting when the signal comes, and with four
    // jobs each job has one.
    const int Count = std::atoi(C.Jobs) < 3 ? 3 : std::atoi(C.Jobs);
    std::vector<std::string> Line{"-j", C.Jobs};
    for (const std::string &F : LongFiles(Count)) Line.push_back(F);
    // The program gets its own process group. A signal sent to the negative process id then
    // reaches the program and its workers but not the test runner.
    const Program P =
        Program::Start(BRISOLA_CLI, Line, Dir.Path().string(),
                       {.Stdin = "/dev/null", .Stdout = "", .FileSizeLimit = -1, .OwnGroup = true});
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A .part file with something in it shows that a worker is in the middle of writing. A signal
    // sent before that would not test the removal of half-written files.
    auto Started = [&] {
        for (const std::string &F : Partials())
            if (fs::file_size(F) > 0) return true;
        return false;
    };
    while (!Started() && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(C.Group ? -P.Pid : P.Pid, C.Signal);
    // 130 is expected for SIGINT, SIGTERM, SIGHUP and SIGQUIT alike. A program simply killed by
    // SIGTERM would give 128 + 15 = 143, so this shows that it handled the signal and ended by
    // itself.
    EXPECT_EQ(P.Wait(), 130) << P.Err();
    // On a busy machine a job may finish before the signal comes; finished files stay.
    const int Done = Finished(Count);
    EXPECT_LT(Done, Count);
    // The comparison covers all of standard error, so there is one message for the whole run,
    // however many workers were stopped. The count in it has to agree with the files on disk.
    EXPECT_EQ(P.Err(), "brisola-cli: stopped; " + std::to_string(Done) + " of " + std::to_string(Count) +
                           " files converted, nothing incomplete was kept\n");
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{});
}

// Ctrl-C twice, as a terminal sends it: to the whole group. The run ends at once, or had
// already stopped after its chunk; either way nothing is left and the last line says so.
TEST_F(StopTest, ASecondInterruptEndsAtOnceAndLeavesNothing) {
    for (const char *Jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + Jobs);
        // Both passes use one folder. Outputs of the first would otherwise be in the way of the
        // second.
        for (const auto &E : fs::directory_iterator(Dir.Path())) fs::remove_all(E.path());
        std::vector<std::string> Line{"-j", Jobs};
        for (const std::string &F : LongFiles(3)) Line.push_back(F);
        const Program P =
            Program::Start(BRISOLA_CLI, Line, Dir.Path().string(),
                           {.Stdin = "/dev/null", .Stdout = "", .FileSizeLimit = -1, .OwnGroup = true});
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Partials().empty() && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(-P.Pid, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // two signals, not one pending
        ::kill(-P.Pid, SIGINT);
        EXPECT_EQ(P.Wait(), 130) << P.Err();
        const std::string Err = P.Err();
        const bool AtOnce = Err.find("stopped at once; nothing incomplete was kept\n") != std::string::npos;
        const bool AfterChunk =
            Err.find("stopped; ") != std::string::npos &&
            Err.find(" files converted, nothing incomplete was kept\n") != std::string::npos;
        // Two endings are allowed, depending on whether the first signal had already finished the
        // run when the second came. EXPECT_NE on two truth values demands exactly one of them.
        EXPECT_NE(AtOnce, AfterChunk) << Err;
        EXPECT_EQ(WorkFiles(), std::vector<std::string>{});
    }
}

// timeout sends its signal to the program and then to the whole group, so that every worker
// gets two: one from outside and one from its parent.
TEST_F(StopTest, UnderTimeoutNothingIncompleteIsKept) {
    if (!fs::exists("/usr/bin/timeout")) GTEST_SKIP() << "no /usr/bin/timeout";
    for (const char *Jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + Jobs);
        for (const auto &E : fs::directory_iterator(Dir.Path())) fs::remove_all(E.path());
        // timeout starts the converter itself and ends it after 0.6 s. It makes a process group of
        // its own, so no OwnGroup is needed here to keep its signal away from the test.
        std::vector<std::string> Line{"0.6", BRISOLA_CLI, "-j", Jobs};
        for (const std::string &F : LongFiles(4)) Line.push_back(F);
        const Program P = Program::Start("/usr/bin/timeout", Line, Dir.Path().string());
        const int Ended = P.Wait();
        EXPECT_EQ(WorkFiles(), std::vector<std::string>{});
        // timeout passes on the status of a command that ended in time. Otherwise it gives 124 in
        // place of the converter's own status, so the message is what shows that the converter
        // stopped in order.
        if (Ended == 0) {  // a fast machine: every file done before the time ran out
            std::cout << "[  NOTE    ] -j " << Jobs << " finished before timeout's signal\n";
            EXPECT_EQ(Finished(4), 4);
            continue;
        }
        EXPECT_EQ(Ended, 124) << P.Err();
        EXPECT_EQ(P.Err(), "brisola-cli: stopped; " + std::to_string(Finished(4)) +
                               " of 4 files converted, nothing incomplete was kept\n");
    }
}

// The output folder turned unchangeable mid-run (chattr +i, which holds for root as well): the
// rename fails, the temporary file cannot be removed, and the message names it.
TEST_F(ProgramTest, AFolderThatTurnsReadOnlyLeavesNoOutputAndNamesTheTemporaryItKeeps) {
    fs::create_directories(Dir / "out");
    const std::string Wave = File("long.wav", Audio(40, 2, true));
    // Tries to set and clear the flag first, since both the right to do so and the file system's
    // support may be lacking.
    if (std::system(
            ("chattr +i '" + Dir / "out" + "' 2>/dev/null && chattr -i '" + Dir / "out" + "'").c_str()) != 0)
        GTEST_SKIP() << "chattr +i does not hold here";
    // Clears the flag when the test is left, also through a failed ASSERT. Guard is a local
    // variable and goes before the fixture's folder does; with the flag still set, the contents of
    // "out" could not be deleted.
    struct Changeable {
        std::string Folder;
        ~Changeable() { std::system(("chattr -i '" + Folder + "' 2>/dev/null").c_str()); }
    } Guard{Dir / "out"};
    const Program P =
        Program::Start(BRISOLA_CLI, {"-j", "1", "--output-dir", Dir / "out", Wave}, Dir.Path().string());
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Partials().empty() && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A file that is already open can still be written in such a folder; what fails is changing
    // the folder's entries. The encoder thus reaches the end of its work, and the rename and the
    // removal are refused.
    ASSERT_EQ(std::system(("chattr +i '" + Dir / "out" + "'").c_str()), 0);
    EXPECT_EQ(P.Wait(), 1) << P.Err();
    // The one file that stays is expected here, and its name is needed for the message below,
    // which has to tell the user what was left and why.
    ASSERT_EQ(Partials().size(), 1u);
    const std::string Part = Partials().front();
    EXPECT_NE(P.Err().find(Wave + ": cannot write " + Dir / "out/long.mp3" +
                           ": Operation not permitted; its incomplete file " + Part +
                           " could not be removed: Operation not permitted\n"),
              std::string::npos)
        << P.Err();
    EXPECT_FALSE(fs::exists(Dir / "out/long.mp3"));
}

TEST_F(ProgramTest, WorkersWhoseParentIsKilledStopAndKeepNoPartialFile) {
    std::vector<std::string> Line{"-j", "2"};
    for (int i = 0; i < 2; ++i)
        Line.push_back(File("long" + std::to_string(i) + ".wav", Audio(200, 2, true)));
    const Program P = Program::Start(BRISOLA_CLI, Line, Dir.Path().string());
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for two temporary files, one for each worker, so that both are busy when their parent
    // goes.
    while (Partials().size() < 2 && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(P.Pid, SIGKILL);
    // SIGKILL cannot be caught, so the parent has no chance to stop its workers. This waits for
    // the parent alone; the workers are no children of the test, which has to watch the folder to
    // see them finish.
    EXPECT_EQ(P.Wait(), 128 + SIGKILL);
    // The orphaned workers remove their part and then its lock file: wait for both.
    auto Left = [&] {
        for (const auto &E : fs::directory_iterator(Dir.Path()))
            if (E.path().extension() == ".part" || E.path().extension() == ".lock") return true;
        return false;
    };
    // Uses the same 60 s that the wait for the start has drawn on. If the time runs out, the
    // checks below report what is left.
    while (Left() && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Partials().empty());
    EXPECT_FALSE(Left());
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(fs::exists(Dir / ("long" + std::to_string(i) + ".mp3")));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopTest,
                         ::testing::Values(StopCase{SIGINT, "1", false}, StopCase{SIGTERM, "1", false},
                                           StopCase{SIGTERM, "3", false}, StopCase{SIGTERM, "4", true},
                                           StopCase{SIGHUP, "4", true}, StopCase{SIGQUIT, "1", true},
                                           StopCase{SIGHUP, "1", false}),
                         [](const auto &Info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores. The signal, the job count and the target together tell
                             // the seven cases apart: SIGTERM to the group with four jobs becomes
                             // "TermJobs4ToTheGroup".
                             const char *Name = Info.param.Signal == SIGINT    ? "Interrupt"
                                                : Info.param.Signal == SIGTERM ? "Term"
                                                : Info.param.Signal == SIGHUP  ? "Hangup"
                                                                               : "Quit";
                             return std::string(Name) + "Jobs" + Info.param.Jobs +
                                    (Info.param.Group ? "ToTheGroup" : "");
                         });

}  // namespace

namespace {

// The report's last line's status and message.
std::pair<std::string, std::string> LastStatus(const std::string &Report) {
    // Taking the last line gives the record of the latest run, whether or not earlier runs have
    // left lines before it.
    std::istringstream In(Program::Text(Report));
    std::string Line, Last;
    while (std::getline(In, Line)) Last = Line;
    const auto Field = [&](const std::string &Name) {
        // Skips the name and the four characters around it: for status the text "status":" is 6 +
        // 4 = 10 long. The value is taken up to the next quote as it stands, without undoing JSON
        // escapes.
        const auto At = Last.find("\"" + Name + "\":\"") + Name.size() + 4;
        return Last.substr(At, Last.find('"', At) - At);
    };
    return {Field("status"), Field("message")};
}

}  // namespace

// The bytes of an MP3 file after its ID3v2 tag.
std::string AudioAfterTag(const fs::path &Mp3) {
    const std::vector<std::uint8_t> B = ReadFileBytes(Mp3);
    std::size_t At = 0;
    // The tag's size is stored in four bytes of seven bits each and leaves out the 10-byte header.
    // Size bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the audio begins at byte 267. A file
    // without a tag is returned from its first byte.
    if (B.size() >= 10 && B[0] == 'I' && B[1] == 'D' && B[2] == '3')
        At = 10 + (std::size_t(B[6] & 0x7F) << 21 | std::size_t(B[7] & 0x7F) << 14 |
                   std::size_t(B[8] & 0x7F) << 7 | (B[9] & 0x7F));
    return At < B.size() ? std::string(B.begin() + static_cast<std::ptrdiff_t>(At), B.end()) : std::string();
}

// The MP3 file cut after its first Count frames (MPEG-1 frames, after its ID3v2 tag).
void KeepFrames(const fs::path &Mp3, std::size_t Count) {
    const std::vector<std::uint8_t> B = ReadFileBytes(Mp3);
    // Indexed by the four-bit bit rate field and the two-bit sample rate field of an MPEG-1 Layer
    // III header. The frames have to be valid ones: the field values 15 and 3 lie outside these
    // tables.
    static constexpr int Kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int Hz[] = {44100, 48000, 32000};
    std::size_t At = B.size() - AudioAfterTag(Mp3).size();
    // Steps from header to header by the length each one gives. At 192 kbit/s and 44100 Hz that is
    // 144 * 192000 / 44100 = 626 bytes, or 627 with the padding bit set. The third header byte is
    // then 0xB0 or 0xB2 in its upper seven bits if the private bit is clear.
    for (std::size_t i = 0; i < Count && At + 4 <= B.size(); ++i)
        At += static_cast<std::size_t>(144 * Kbps[B[At + 2] >> 4] * 1000 / Hz[(B[At + 2] >> 2) & 3] +
                                       ((B[At + 2] >> 1) & 1));
    fs::resize_file(Mp3, At);
}

TEST_F(ProgramTest, SkipExistingTakesOnlyAWholeOutputOfTheSameSettingsNotOlderThanItsSource) {
    const auto Nothing = [](const fs::path &, const fs::path &) {};
    // Each case makes an output, changes something and runs again with --skip-existing. The
    // changes are picked so that one particular check has to notice: taking 300 bytes off, for
    // instance, ends the file inside its last frame, which is over 600 bytes long.
    const struct {
        const char *Name;
        std::vector<std::string> First, Again;  // options of the run that made the output, of the run again
        std::function<void(const fs::path &, const fs::path &)>
            Then;             // to the MP3 and WAVE before the run again
        // Compared as a beginning, so a case may stop before a part that varies, such as a byte
        // position. The times in the messages are frame counts: 8 frames of 1152 samples at 44100
        // Hz are 0.209 s, and 19 are 0.496 s, just short of the source's 0.500 s.
        std::string Message;  // of the run again's report line; empty: skipped
    } Cases[] = {
        {"whole", {}, {}, Nothing, ""},
        {"empty",
         {},
         {},
         [](const fs::path &Mp3, const fs::path &) { fs::resize_file(Mp3, 0); },
         "converted again: it is empty"},
        {"cut short",
         {},
         {},
         [](const fs::path &Mp3, const fs::path &) { fs::resize_file(Mp3, fs::file_size(Mp3) - 300); },
         "converted again: it ends inside a frame"},
        {"a frame header broken",
         {},
         {},
         [](const fs::path &Mp3, const fs::path &) {
             // Opened for reading and writing, the file keeps its contents. Opened for writing
             // alone it would be emptied.
             std::fstream F(Mp3, std::ios::in | std::ios::out | std::ios::binary);
             // The zeros cover the bytes from 2000 to 1000 before the end. Frames are 626 or 627
             // bytes long here, so at least one header is wiped out while the file keeps its size.
             F.seekp(-2000, std::ios::end);  // more than a frame: a header among them
             const std::string Zeros(1000, '\0');
             F.write(Zeros.data(), static_cast<std::streamsize>(Zeros.size()));
         },
         "converted again: its frames break off at byte "},
        {"older than its changed source",
         {},
         {},
         [](const fs::path &Mp3, const fs::path &Wav) {
             // The contents stay as they were, so the date is the one thing that can give this
             // output away.
             fs::last_write_time(Mp3, fs::last_write_time(Wav) - std::chrono::hours(1));
         },
         "converted again: it is older than its source"},
        {"other settings",
         {"--bitrate", "128"},
         {},
         Nothing,
         "converted again: it was made with other settings (bitrate=128 sample-rate=44100 mode=joint "
         "quality=high copyright=0 original=0 crc=0 private=0 info-frame=1; now bitrate=192 "
         "sample-rate=44100 mode=joint quality=high copyright=0 original=0 crc=0 private=0 info-frame=1)"},
        {"other VBR settings",
         {"--vbr"},
         {"--vbr", "--vbr-quality", "5"},
         Nothing,
         "converted again: it was made with other settings (bitrate=32 vbr max-bitrate=320 vbr-quality=0 "},
        // Options spelled otherwise that the encoder takes as the same: the same stream.
        {"the default bit rate spelled out", {}, {"--bitrate", "192"}, Nothing, ""},
        {"the default bit rate left out", {"--bitrate", "192"}, {}, Nothing, ""},
        {"joint spelled out for stereo", {}, {"--mode", "joint"}, Nothing, ""},
        {"the source's sample rate spelled out", {}, {"--sample-rate", "44100"}, Nothing, ""},
        {"a bit rate the sample rate cannot carry",
         {"--sample-rate", "22050", "--bitrate", "160"},
         {"--sample-rate", "22050", "--bitrate", "192"},
         Nothing,
         ""},
        {"the VBR defaults spelled out",
         {"--vbr"},
         {"--vbr", "--bitrate", "32", "--max-bitrate", "320"},
         Nothing,
         ""},
        {"cut at a frame's end, with no Info frame to tell",
         {"--no-info-frame"},
         {"--no-info-frame"},
         [](const fs::path &Mp3, const fs::path &) { KeepFrames(Mp3, 8); },
         "converted again: its frames hold 0.209 s of audio where its source has 0.500 s"},
        {"its last frames cut, with no Info frame to tell",
         {"--no-info-frame"},
         {"--no-info-frame"},
         [](const fs::path &Mp3, const fs::path &) { KeepFrames(Mp3, 19); },
         "converted again: its frames hold 0.496 s of audio where its source has 0.500 s"},
        {"the source replaced by a longer one of an older date",
         {},
         {},
         [](const fs::path &Mp3, const fs::path &Wav) {
             WriteFileBytes(Wav, Audio(1.0, 2, true));
             // The source is dated a day before the MP3, so the check of dates finds nothing wrong
             // and the lengths have to decide. The MP3's 0.549 s are 21 frames, what 0.5 s of
             // audio takes with the encoder's delay and padding.
             fs::last_write_time(Wav, fs::last_write_time(Mp3) - std::chrono::hours(24));
         },
         "converted again: its frames hold 0.549 s of audio where its source has 1.000 s"},
        {"the source replaced by a shorter one of an older date",
         {},
         {},
         [](const fs::path &Mp3, const fs::path &Wav) {
             WriteFileBytes(Wav, Audio(0.25, 2, true));
             fs::last_write_time(Wav, fs::last_write_time(Mp3) - std::chrono::hours(24));
         },
         "converted again: its frames hold 0.549 s of audio where its source has 0.250 s"},
        {"no settings recorded",
         {},
         {},
         [](const fs::path &Mp3, const fs::path &) {
             TagLib::MPEG::File F(Mp3.c_str());
             // Takes out every TXXX frame, and so the settings record, while the audio stays
             // whole.
             F.ID3v2Tag()->removeFrames("TXXX");
             F.save();
         },
         "converted again: it records no settings"},
        {"settings recorded as an older version did",
         {},
         {},
         [](const fs::path &Mp3, const fs::path &) {
             TagLib::MPEG::File F(Mp3.c_str());
             F.ID3v2Tag()->removeFrames("TXXX");
             // The tag takes over the frame once it is added and deletes it later, so it is not
             // deleted here.
             auto *Frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
             Frame->setDescription("BRISOLA_SETTINGS");
             Frame->setText(
                 "bitrate=default sample-rate=source mode=source quality=high copyright=0 "
                 "original=0 crc=0 private=0 info-frame=1");
             F.ID3v2Tag()->addFrame(Frame);
             F.save();
         },
         "converted again: its settings record (bitrate=default sample-rate=source mode=source "},
    };
    const std::string Wave = Dir / "song.wav", Report = Dir / "r.jsonl";
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // A case may have cut the MP3, or replaced the source and changed its date. Removing the
        // one and writing the other anew gives each case the same start, and the first run needs
        // no -f.
        fs::remove(Dir / "song.mp3");
        File("song.wav", Audio(0.5, 2, true));
        std::vector<std::string> First = C.First, Again = C.Again;
        First.push_back(Wave);
        Run(First);
        ASSERT_EQ(Status, 0);
        C.Then(Dir / "song.mp3", Wave);
        // Taken after the case's change and before the run again, so an equal time later means
        // that the file was not written in between.
        const auto Before = fs::last_write_time(Dir / "song.mp3");
        Again.insert(Again.end(), {"--skip-existing", "--report", Report, Wave});
        const Program P = Run(Again);
        EXPECT_EQ(Status, 0) << P.Err();
        const auto [Said, Message] = LastStatus(Report);
        if (C.Message.empty()) {
            EXPECT_EQ(Said, "skipped") << Message;
            EXPECT_EQ(fs::last_write_time(Dir / "song.mp3"), Before);
            // Taken as done because the run again would write the very same stream.
            std::vector<std::string> Fresh = C.Again;
            // Converts with the second run's options, without --skip-existing and into another
            // file, to see what the skipped run would have written.
            Fresh.insert(Fresh.end(), {"-o", Dir / "fresh.mp3", "-f", Wave});
            Run(Fresh);
            ASSERT_EQ(Status, 0);
            EXPECT_EQ(AudioAfterTag(Dir / "fresh.mp3"), AudioAfterTag(Dir / "song.mp3"));
            continue;
        }
        EXPECT_EQ(Said, "done");
        EXPECT_EQ(Message.rfind(C.Message, 0), 0u) << Message;
        ExpectValidMp3(Dir / "song.mp3", 2);
        // Now it is whole and of these settings.
        Run(Again);
        EXPECT_EQ(LastStatus(Report).first, "skipped");
    }
}

TEST_F(ProgramTest, TheDefaultJobsAreTheCpusTheAffinityAllows) {
    if (!fs::exists("/usr/bin/taskset")) GTEST_SKIP() << "taskset (util-linux) is not installed";
    const std::string Wave = File("song.wav", Audio(0.1, 2, true));
    // The machine's own count limits what can be expected: where there is one CPU, allowing 0 and
    // 1 still means one job.
    const unsigned Cpus = std::thread::hardware_concurrency();
    const struct {
        std::string Set;
        unsigned Jobs;
    } Cases[] = {{"0", 1}, {"0,1", std::min(2u, Cpus)}};
    for (const auto &C : Cases) {
        if (C.Jobs > Cpus) continue;
        // taskset limits the CPUs and then becomes the converter, so the status and the messages
        // are the converter's. --dry-run prints the plan, with the number of jobs, and converts
        // nothing.
        const Program P = Program::Start("/usr/bin/taskset", {"-c", C.Set, BRISOLA_CLI, "--dry-run", Wave},
                                         Dir.Path().string());
        EXPECT_EQ(P.Wait(), 0) << P.Err();
        // The "; " in front of the number keeps a longer one from matching: "; 1 job;" is not
        // found in "; 11 jobs;".
        EXPECT_NE(P.Err().find("; " + std::to_string(C.Jobs) + (C.Jobs == 1 ? " job;" : " jobs;")),
                  std::string::npos)
            << C.Set << ": " << P.Err();
    }
}

TEST_F(ProgramTest, EveryKindOfStreamTheConverterWritesCountsAsWholeWhenRunAgain) {
    // MPEG-1 and -2, stereo and mono side information, CRC words, Xing and Info frames, none.
    const std::vector<std::vector<std::string>> Settings = {
        {},
        {"--vbr"},
        {"--crc"},
        {"--mode", "mono"},
        {"--sample-rate", "22050"},
        {"--sample-rate", "16000", "--mode", "mono", "--vbr", "--vbr-quality", "9"},
        {"--sample-rate", "24000", "--crc", "--mode", "dual"},
        {"--no-info-frame"},
        {"--id3v1", "--title", "T"},
    };
    const std::string Wave = File("song.wav", Audio(0.7, 2, true)), Report = Dir / "r.jsonl";
    for (const auto &S : Settings) {
        std::string Shown;
        for (const std::string &A : S) Shown += A + " ";
        SCOPED_TRACE(Shown);
        // The output of the setting before has to go. Otherwise the first run would judge that
        // file instead of starting from nothing.
        fs::remove(Dir / "song.mp3");
        std::vector<std::string> Line = S;
        Line.insert(Line.end(), {"--skip-existing", "--report", Report, Wave});
        Run(Line);
        ASSERT_EQ(Status, 0);
        EXPECT_EQ(LastStatus(Report).first, "done");
        Run(Line);
        // The same command line is run twice, so a second "done" would mean that the check does
        // not recognise a kind of stream the program itself has just written.
        EXPECT_EQ(LastStatus(Report), (std::pair<std::string, std::string>{"skipped", "the output exists"}));
    }
}
