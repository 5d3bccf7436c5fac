// brisola-cli with sources of every kind: each converts at the rate and bit rate its rules
// give, judged on the decoded MP3; a data size never filled in is warned of; two converters
// read one source at once; every kind carries its tags into the ID3v2.4 tag.
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <cmath>
#include <functional>

#include "Mp3Source.h"
#include "Program.h"
#include "SourceFiles.h"
#include "TagReports.h"
#include "TempFolder.h"
#include "WaveFile.h"
#include "decode.h"
#include "tone_fit.h"

namespace {

namespace fs = std::filesystem;
namespace sf = source_files;
using Bytes = std::vector<std::uint8_t>;

// Each test writes a source into a temporary folder, runs the converter on it as a separate
// process, and judges the result from outside: by exit status, by the text on standard error, by
// the report file, and by the MP3, either decoded to samples or with its tags read back. The
// sources are mostly synthetic tones, because a sine has a frequency, level and length that can be
// computed beforehand and compared after lossy coding. Lengths are mostly given a tolerance of
// 1152 samples, one MPEG-1 Layer III frame. Level and pitch are measured away from the ends, where
// the codec's start and stop would disturb them.
constexpr double ToneHz = 1000;

// GoogleTest builds a new fixture object for each test, so no test sees the files or the exit
// status of another.
class SourcesProgram : public ::testing::Test {
protected:
    // Waits for the process to end and leaves its exit code in Status, which the next Run
    // overwrites: check Status before running again. The Program is returned so that a failing
    // check can print its error text.
    Program Run(const std::vector<std::string> &Args) {
        Program P = Program::Start(BRISOLA_CLI, Args, Dir.Path().string());
        Status = P.Wait();
        return P;
    }
    TempFolder Dir;
    // Starts at -1 so that a test which forgot to run anything cannot pass a check for exit code
    // 0.
    int Status = -1;
};

// Root mean square over the half-open range [Begin, End). End must be greater than Begin and
// within X: an empty range divides 0 by 0, and a reversed one wraps in the unsigned subtraction.
// Over many periods a sine of amplitude A gives A / sqrt(2), so 0.3 gives about 0.212.
double Rms(const std::vector<double> &X, std::size_t Begin, std::size_t End) {
    double Sum = 0;
    for (std::size_t i = Begin; i < End; ++i) Sum += X[i] * X[i];
    return std::sqrt(Sum / static_cast<double>(End - Begin));
}

TEST_F(SourcesProgram, EachKindConvertsAtTheRateAndBitRateItsRulesGive) {
    using S = const std::vector<double> &;
    using P = const std::string &;
    // Channels and Rate describe the source, the last three numbers the MP3 expected from it. The
    // writers repeat the channel count and rate as literals, so a changed row must change them in
    // both places. 96 kHz comes down to 48 kHz, the highest MP3 rate, while 8, 11.025 and 12 kHz
    // are all expected to go up to 16 kHz.
    const struct {
        const char *What, *Name;
        int Channels;
        std::uint32_t Rate;
        std::function<void(P, S)> Write;
        int Mp3Rate, Mp3Channels, Kbps;
    } Cases[] = {
        {"FLAC 16-bit stereo", "a.flac", 2, 44100, [](P F, S X) { sf::WriteFlac(F, X, 2, 44100, 16); }, 44100,
         2, 192},
        {"FLAC 24-bit at 96 kHz", "b.flac", 2, 96000, [](P F, S X) { sf::WriteFlac(F, X, 2, 96000, 24); },
         48000, 2, 192},
        {"Ogg FLAC mono", "c.oga", 1, 32000, [](P F, S X) { sf::WriteFlac(F, X, 1, 32000, 16, true); }, 32000,
         1, 192},
        {"Ogg Vorbis", "d.ogg", 2, 44100, [](P F, S X) { sf::WriteVorbis(F, X, 2, 44100); }, 44100, 2, 192},
        {"Opus", "e.opus", 2, 48000, [](P F, S X) { sf::WriteOpus(F, X, 2, 48000); }, 48000, 2, 192},
        {"AIFF", "f.aiff", 2, 44100, [](P F, S X) { WriteFileBytes(F, sf::Aiff(X, 2, 44100, 16)); }, 44100, 2,
         192},
        {"AIFF-C sowt at 11.025 kHz", "g.aifc", 2, 11025,
         [](P F, S X) { WriteFileBytes(F, sf::Aiff(X, 2, 11025, 16, "sowt")); }, 16000, 2, 64},
        {"RIFX", "h.wav", 2, 22050, [](P F, S X) { WriteFileBytes(F, sf::Rifx(X, 2, 22050, 16)); }, 22050, 2,
         160},
        {"A-law speech at 8 kHz", "i.wav", 1, 8000,
         [](P F, S X) { WriteFileBytes(F, sf::G711Wave(X, 1, 8000, true)); }, 16000, 1, 32},
        {"mu-law at 12 kHz", "j.wav", 1, 12000,
         [](P F, S X) { WriteFileBytes(F, sf::G711Wave(X, 1, 12000, false)); }, 16000, 1, 32},
        {"MP3 at 44.1 kHz", "k.mpga", 2, 44100,
         [](P F, S X) { WriteFileBytes(F, sf::Mp3(X, 2, 44100, 256)); }, 44100, 2, 192},
        {"WavPack at 48 kHz", "l.wv", 2, 48000,
         [](P F, S X) { WriteFileBytes(F, sf::WavPack(X, 2, 48000, 24).Wv); }, 48000, 2, 192},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // Two seconds in frames, one frame being a sample for every channel: 88200 at 44.1 kHz.
        const std::size_t Frames = C.Rate * 2;
        const std::string In = Dir / C.Name;
        C.Write(In, sf::Tone(ToneHz, C.Rate, C.Channels, Frames));
        const Program Pr = Run({In});
        // A failed ASSERT leaves the whole test, so the rows after it are not tried; a failed
        // EXPECT lets them run.
        ASSERT_EQ(Status, 0) << Pr.Err();
        // With no output option given, the MP3 is looked for beside the source, under the same
        // name with the extension replaced.
        const std::string Out = fs::path(In).replace_extension(".mp3");
        const Bytes Mp3 = ReadFileBytes(Out);
        const auto D = stream_test::Decode(Mp3, /*gapless=*/true);
        EXPECT_TRUE(D.Clean()) << D.messages;
        // Rate and channel count must hold before going on, since the measuring windows and
        // expected levels below are worked out from them.
        ASSERT_EQ(D.rate, C.Mp3Rate);
        ASSERT_EQ(D.channels, C.Mp3Channels);
        ASSERT_FALSE(D.headers.empty());
        // Reads the last frame's header; back() on an empty vector is undefined, hence the check
        // before it.
        EXPECT_EQ(D.headers.back().kbps, C.Kbps);
        // The length scales with the rate: 22050 frames at 11.025 kHz become 22050 * 16000 / 11025
        // = 32000. Converting to double first keeps the division from truncating.
        EXPECT_NEAR(static_cast<double>(D.Frames()), static_cast<double>(Frames) * C.Mp3Rate / C.Rate, 1152);
        const std::size_t Rate = static_cast<std::size_t>(C.Mp3Rate), End = D.Frames();
        // More than one second of sound guarantees that the window from Rate / 4 to End - Rate / 4
        // is not empty and that its end does not wrap below zero.
        ASSERT_GT(End, Rate);
        for (int c = 0; c < D.channels; ++c) {
            SCOPED_TRACE(c);
            const std::vector<double> X = D.Channel(c);
            // Pitch within 0.1 %, that is 1 Hz, shows that the samples were really resampled:
            // audio merely labelled with another rate would play at a shifted pitch.
            EXPECT_NEAR(resample_test::ZeroCrossingHz(X, Rate / 4, End - Rate / 4, D.rate), ToneHz,
                        ToneHz * 0.001);
            // The tone is 0.3 in the first channel and 0.25 in the second, so swapped channels
            // fail: the first must measure 0.212 within 0.015, and the second's level is 0.177.
            const double Amplitude = 0.3 - 0.05 * c;
            EXPECT_NEAR(Rms(X, Rate / 4, End - Rate / 4), Amplitude / std::sqrt(2.0), Amplitude * 0.05);
        }
    }
}

TEST_F(SourcesProgram, ADataSizeNeverFilledInIsReadToTheEndWithOneWarning) {
    std::vector<std::uint8_t> Pcm;
    // One second of stereo as 16-bit little-endian PCM, 44100 * 2 * 2 = 176400 bytes.
    for (const double X : sf::Tone(ToneHz, 44100, 2, 44100)) {
        // Going through the unsigned type keeps the bit pattern of negative values for the byte
        // split: -1 becomes 0xFFFF. A sample of 0.3 rounds to 9830, or 0x2666, and is stored as
        // 0x66, 0x26.
        const auto V = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(X * 32767)));
        Pcm.push_back(static_cast<std::uint8_t>(V));
        Pcm.push_back(static_cast<std::uint8_t>(V >> 8));
    }
    // The two placeholders that programs writing to a pipe commonly leave in the header, as they
    // cannot go back to fill in the size.
    for (const std::uint32_t Size : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(Size);
        WriteFileBytes(Dir / "s.wav", WaveFile(WaveLayout().DeclaredDataSize(Size), Pcm));
        // The second pass writes to the s.mp3 left by the first, hence --force.
        const Program P = Run({"--force", Dir / "s.wav"});
        ASSERT_EQ(Status, 0) << P.Err();
        const std::string Err = P.Err();
        const std::string Warning = "the data chunk's size was never filled in";
        ASSERT_NE(Err.find(Warning), std::string::npos) << Err;
        // The first and last match are at the same position only if the warning occurs once.
        EXPECT_EQ(Err.find(Warning), Err.rfind(Warning)) << Err;
        const auto D = stream_test::Decode(ReadFileBytes(Dir / "s.mp3"), true);
        EXPECT_NEAR(static_cast<double>(D.Frames()), 44100, 1152);
    }
    // An empty data chunk before another: refused, no output.
    fs::remove(Dir / "s.mp3");
    // Here the samples sit in a second data chunk behind the empty one. Reading from the first to
    // the end of the file would take the second chunk's header for sound.
    WriteFileBytes(Dir / "s.wav",
                   WaveFile(WaveLayout().DeclaredDataSize(0).AfterData(RiffChunk("data", Pcm)), {}));
    const Program P = Run({Dir / "s.wav"});
    EXPECT_EQ(Status, 1);
    EXPECT_NE(P.Err().find("a data chunk of size 0 followed by another chunk"), std::string::npos) << P.Err();
    EXPECT_FALSE(fs::exists(Dir / "s.mp3"));
}

// A tone in one speaker of a surround source: -v names the mix, and the MP3 has the tone at
// that speaker's gain (the centre at -3 dB in both channels; front left at half in mono).
TEST_F(SourcesProgram, ASurroundSourceIsMixedDownAndVerboseSaysSo) {
    // Lit is the index of the only channel that carries the tone, in the interleaved order: 2 is
    // the centre and 0 the front left.
    const struct {
        const char *What, *Name;
        int Channels, Lit;
        std::vector<std::string> Options;
        std::function<void(const std::string &, const std::vector<double> &)> Write;
        const char *Said;
        int Mp3Channels;
        double Gain;
    } Cases[] = {
        {"FLAC 5.1, the centre",
         "s.flac",
         6,
         2,
         {},
         [](const std::string &F, const std::vector<double> &X) { sf::WriteFlac(F, X, 6, 48000, 16); },
         "downmixed 5.1 to stereo",
         2,
         0.70710678},
        {"Opus 7.1 in mono, front left",
         "m.opus",
         8,
         0,
         {"--mode", "mono"},
         [](const std::string &F, const std::vector<double> &X) { sf::WriteOpus(F, X, 8, 48000); },
         "downmixed 7.1 to mono",
         1,
         0.5},
    };
    constexpr double Amplitude = 0.4;
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // Starts as silence in every channel, and the loop below fills only the lit one. Both
        // writers declare 48 kHz, so 48000 frames are one second.
        std::vector<double> X(48000 * static_cast<std::size_t>(C.Channels));
        for (std::size_t i = 0; i < 48000; ++i)
            X[i * static_cast<std::size_t>(C.Channels) + static_cast<std::size_t>(C.Lit)] =
                Amplitude * std::sin(2 * M_PI * ToneHz * static_cast<double>(i) / 48000);
        const std::string In = Dir / C.Name;
        C.Write(In, X);
        std::vector<std::string> Args = {"-v"};
        Args.insert(Args.end(), C.Options.begin(), C.Options.end());
        Args.push_back(In);
        const Program P = Run(Args);
        ASSERT_EQ(Status, 0) << P.Err();
        EXPECT_NE(P.Err().find(C.Said), std::string::npos) << P.Err();
        const auto D = stream_test::Decode(ReadFileBytes(fs::path(In).replace_extension(".mp3")), true);
        ASSERT_EQ(D.channels, C.Mp3Channels);
        EXPECT_NEAR(static_cast<double>(D.Frames()), 48000, 1152);
        // Measured over the middle half second. The centre should give 0.7071 * 0.4 / sqrt(2) =
        // 0.2 in both output channels, and the front left in mono 0.5 * 0.4 / sqrt(2) = 0.141.
        for (int c = 0; c < D.channels; ++c)
            EXPECT_NEAR(Rms(D.Channel(c), 12000, 36000), C.Gain * Amplitude / std::sqrt(2.0), 0.01) << c;
    }
}

// A source cut short or of a kind no reader takes fails with its reason, exit 1 and a "failed"
// report line, and leaves no MP3: never a shorter or noisy output reported as done.
TEST_F(SourcesProgram, ACutOrForeignSourceFailsWithItsReasonAndNoOutput) {
    const auto Tone = sf::Tone(ToneHz, 44100, 2, 6 * 44100);
    const std::string Scratch = Dir / "scratch.ogg";
    sf::WriteVorbis(Scratch, Tone, 2, 44100);
    Bytes CutVorbis = ReadFileBytes(Scratch);
    // Keeps the first two thirds of the bytes, so the headers and the opening audio are valid and
    // the fault shows only once the reader reaches the end.
    CutVorbis.resize(CutVorbis.size() * 2 / 3);
    fs::remove(Scratch);
    // The eight-byte PNG signature, then filler up to 2000 bytes. The .wav name must not outweigh
    // what the content says.
    Bytes Png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Png.resize(2000, 7);
    // The cut WAVE declares 88200 * 4 = 352800 bytes but holds 44100 * 4. At 4 bytes for a 16-bit
    // stereo frame that is half of the 88200 samples, so the message must name sample 44100, at
    // one second.
    const struct {
        const char *What, *Name;
        Bytes File;
        const char *Reason;
    } Cases[] = {
        {"WAVE cut at half its data", "cut.wav",
         WaveFile(WaveLayout().DeclaredDataSize(88200 * 4), Bytes(44100 * 4, 0)),
         "the stream ends before its 88200 samples at 0:01.000 (sample 44100)"},
        {"Ogg Vorbis without its last pages", "cut.ogg", CutVorbis,
         "the stream is cut: it ends without its last page at"},
        {"a PNG image named .wav", "fake.wav", Png, "a PNG image, not audio"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string In = Dir / C.Name, Report = Dir / "report.jsonl";
        WriteFileBytes(In, C.File);
        const Program P = Run({"--report", Report, In});
        // EXPECT rather than ASSERT, so that one failing check still lets the others and the
        // clean-up below run.
        EXPECT_EQ(Status, 1);
        EXPECT_NE(P.Err().find(C.Reason), std::string::npos) << P.Err();
        EXPECT_FALSE(fs::exists(fs::path(In).replace_extension(".mp3")));
        const std::string Lines = Program::Text(Report);
        EXPECT_NE(Lines.find("\"status\":\"failed\""), std::string::npos) << Lines;
        EXPECT_EQ(Lines.find("\"status\":\"done\""), std::string::npos) << Lines;
        // Removed after each case, so that the next one cannot match a line written for this one.
        fs::remove(Report);
        fs::remove(In);
    }
}

// FLAC as "flac -" writes it (no total in STREAMINFO), from a file and from standard input:
// converted whole, its seconds in the report those of its audio.
TEST_F(SourcesProgram, AFlacStreamOfUnknownLengthConvertsFromAFileAndFromStandardInput) {
    const std::string Piped = Dir / "piped.flac", Report = Dir / "report.jsonl";
    WriteFileBytes(Piped, sf::PipedFlac(sf::Tone(ToneHz, 44100, 2, 88200), 2, 44100, 16));
    // The same bytes twice: first by path with /dev/null as standard input, then with "-" as the
    // source and the file fed to standard input. The output is named with -o in both passes, so
    // the checks are the same.
    for (const bool FromStdin : {false, true}) {
        SCOPED_TRACE(FromStdin);
        const std::string Out = Dir / "out.mp3";
        const std::vector<std::string> Args = {"--force", "--report", Report,
                                               "-o",      Out,        FromStdin ? "-" : Piped};
        const Program P =
            Program::Start(BRISOLA_CLI, Args, Dir.Path().string(), {FromStdin ? Piped : "/dev/null"});
        ASSERT_EQ(P.Wait(), 0) << P.Err();
        const auto D = stream_test::Decode(ReadFileBytes(Out), true);
        EXPECT_TRUE(D.Clean()) << D.messages;
        EXPECT_NEAR(static_cast<double>(D.Frames()), 88200, 1152);
        const std::string Lines = Program::Text(Report);
        // 88200 frames at 44100 Hz make 2 seconds. The header holds no total to copy, so the
        // figure has to come from the audio itself.
        EXPECT_NE(Lines.find("\"seconds\":2"), std::string::npos) << Lines;
        fs::remove(Report);
        fs::remove(Out);
    }
}

// The use case: an album's MP3s made smaller for a phone. Beside the source the output would be
// the source itself, which is refused and leaves it as it was; into another folder it is a
// 96 kbit/s MP3 of the same length (gapless both ways) and tone.
TEST_F(SourcesProgram, AnMp3IsReencodedAtALowerRateForAPhone) {
    const std::string In = Dir / "song.mp3";
    const auto Source = sf::Mp3(sf::Tone(ToneHz, 44100, 2, 3 * 44100), 2, 44100, 256);
    WriteFileBytes(In, Source);
    Run({"--bitrate", "96", In});
    EXPECT_NE(Status, 0);
    // Compared byte for byte, since a non-zero exit alone would not show that the source was left
    // untouched.
    EXPECT_EQ(ReadFileBytes(In), Source);

    // The test does not create the phone folder, so the converter has to.
    const Program P = Run({"--bitrate", "96", "--output-dir", Dir / "phone", In});
    ASSERT_EQ(Status, 0) << P.Err();
    const auto D = stream_test::Decode(ReadFileBytes(Dir / "phone/song.mp3"), true);
    EXPECT_TRUE(D.Clean()) << D.messages;
    ASSERT_FALSE(D.headers.empty());
    EXPECT_EQ(D.headers.back().kbps, 96);
    // Exact, with no frame of tolerance: the encoder's delay and padding must be taken off both
    // when the source is read and when the output is played, giving 132300 samples again.
    EXPECT_EQ(D.Frames(), 3u * 44100);
    // A quarter of a second, 11025 samples, is left out at either end.
    for (int c = 0; c < 2; ++c)
        EXPECT_NEAR(Rms(D.Channel(c), 11025, 3 * 44100 - 11025), (0.3 - 0.05 * c) / std::sqrt(2.0), 0.01)
            << c;
}

// Runs four processes over one source, each with its own output and its own folder, so the source
// is the only file the test gives them in common.
TEST_F(SourcesProgram, TwoConvertersReadOneSourceAtOnce) {
    const std::string In = Dir / "one.flac";
    // Twenty seconds of sound keep each process busy long enough to overlap with the others.
    sf::WriteFlac(In, sf::Tone(ToneHz, 44100, 2, 44100 * 20), 2, 44100, 16);
    std::vector<Program> Runs;
    for (int i = 0; i < 4; ++i) fs::create_directory(Dir / ("run" + std::to_string(i)));
    // All are started before any is waited for; waiting inside this loop would run them one after
    // another.
    for (int i = 0; i < 4; ++i)
        Runs.push_back(Program::Start(BRISOLA_CLI,
                                      {"-q", "-o", Dir / ("out" + std::to_string(i) + ".mp3"), In},
                                      (Dir / ("run" + std::to_string(i))).c_str()));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Runs[static_cast<std::size_t>(i)].Wait(), 0) << Runs[static_cast<std::size_t>(i)].Err();
        EXPECT_TRUE(fs::exists(Dir / ("out" + std::to_string(i) + ".mp3")));
    }
}

}  // namespace

// WavPack's APEv2 tag by its own names (Year, Track), several values, and its cover as a
// binary item.
TEST_F(SourcesProgram, AWavPacksApeTagAndCoverAreCarried) {
    // Eight signature bytes and five more make 13, the size expected in the APIC line below;
    // picture type 3 is the front cover.
    const sf::Picture Cover{"image/png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4, 5}, "", 3};
    // APEv2 separates the values of one item with a zero byte. It is added as a char to a
    // std::string, because a C string would end there and lose the second value.
    const std::string Two = std::string("Первый") + '\0' + "Второй";
    const sf::Comments Ape = {{"Title", "Песня"}, {"Artist", Two},   {"Album", "Альбом"},
                              {"Year", "2024"},   {"Track", "3/12"}, {"Genre", "Рок"}};
    const std::string In = Dir / "song.wv";
    WriteFileBytes(In,
                   sf::WavPack(sf::Tone(ToneHz, 44100, 2, 44100), 2, 44100, 16, false, 0, Ape, 0, &Cover).Wv);
    const Program P = Run({In});
    ASSERT_EQ(Status, 0) << P.Err();
    const std::string ByTagLib = TagLibReport(Dir / "song.mp3");
    // The newline is part of the match, so a value with something extra after it, such as "3/120"
    // for "3/12", does not pass.
    for (const std::string Line : {"TIT2=Песня", "TPE1=Первый/Второй", "TALB=Альбом", "TDRC=2024",
                                   "TRCK=3/12", "TCON=Рок", "APIC=3 image/png 13"})
        EXPECT_NE(ByTagLib.find(Line + "\n"), std::string::npos) << Line << "\n" << ByTagLib;
}

TEST_F(SourcesProgram, AFlacsCoverAndCyrillicCommentsReadBackTheSameInTagLibAndMutagen) {
    const sf::Picture Cover{"image/png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4, 5}, "", 3};
    // Track number and total are separate comments here and must be joined into TRCK=3/12, while
    // the disc number has no total and stays TPOS=2. The ReplayGain fields have no text frame of
    // their own in the list below and are expected as TXXX.
    const sf::Comments Comments = {
        {"TITLE", "Песня"},
        {"ARTIST", "Исполнитель"},
        {"ALBUM", "Альбом"},
        {"DATE", "2024"},
        {"TRACKNUMBER", "3"},
        {"TRACKTOTAL", "12"},
        {"DISCNUMBER", "2"},
        {"GENRE", "Рок"},
        {"COMMENT", "Запись с концерта"},
        {"ALBUMARTIST", "Разные"},
        {"COMPOSER", "Композитор"},
        {"REPLAYGAIN_TRACK_GAIN", "-6.50 dB"},
        {"REPLAYGAIN_ALBUM_PEAK", "0.988"},
    };
    const std::string In = Dir / "song.flac";
    sf::WriteFlac(In, sf::Tone(ToneHz, 44100, 2, 44100), 2, 44100, 16, false, Comments, &Cover);
    // The command line must win over the source: --album and COMPOSER replace values the file has,
    // and MOOD, which it lacks, is added.
    const Program P = Run({"--album", "Другой", "-T", "MOOD=спокойно", "-T", "COMPOSER=Иной", In});
    ASSERT_EQ(Status, 0) << P.Err();
    const std::string Mp3 = Dir / "song.mp3";
    // One list for both tag readers, so a frame that only one of them understands fails the test.
    const std::vector<std::string> Want = {
        "TIT2=Песня",
        "TPE1=Исполнитель",
        "TALB=Другой",
        "TDRC=2024",
        "TRCK=3/12",
        "TPOS=2",
        "TCON=Рок",
        "COMM=Запись с концерта",
        "TPE2=Разные",
        "TCOM=Иной",
        "TXXX:REPLAYGAIN_TRACK_GAIN=-6.50 dB",
        "TXXX:REPLAYGAIN_ALBUM_PEAK=0.988",
        "TXXX:MOOD=спокойно",
        "APIC=3 image/png 13",
    };
    const std::string ByTagLib = TagLibReport(Mp3);
    for (const std::string &Line : Want)
        EXPECT_NE(ByTagLib.find(Line + "\n"), std::string::npos) << Line << "\n" << ByTagLib;
    TagLib::MPEG::File File(Mp3.c_str());
    EXPECT_EQ(File.ID3v2Tag()->header()->majorVersion(), 4u);
    const std::string ByMutagen = MutagenReport(Mp3, Dir.Path().string());
    // An empty report is taken to mean that mutagen is missing. The skip comes after the TagLib
    // checks, so those are made on every machine.
    if (ByMutagen.empty()) GTEST_SKIP() << "python3 with mutagen (Debian python3-mutagen) is not installed";
    EXPECT_NE(ByMutagen.find("version=2.4\n"), std::string::npos) << ByMutagen;
    for (const std::string &Line : Want)
        EXPECT_NE(ByMutagen.find(Line + "\n"), std::string::npos) << Line << "\n" << ByMutagen;
}

TEST_F(SourcesProgram, EveryKindCarriesItsTitle) {
    const auto Tone = sf::Tone(ToneHz, 44100, 1, 22050);
    const sf::Comments Title = {{"TITLE", "Заголовок"}};
    // Silence is enough for the WAVE cases, since only the title is judged.
    std::vector<std::uint8_t> Pcm(44100, 0);
    // An ID3v2 tag as some editors put it into a WAVE or AIFF chunk.
    TagLib::ID3v2::Tag Id3;
    // Without the UTF8 argument TagLib would take the bytes as Latin-1 and the title would be
    // wrong before the converter saw it.
    Id3.setTitle(TagLib::String("Заголовок", TagLib::String::UTF8));
    const TagLib::ByteVector Rendered = Id3.render();
    // Built with an explicit length, because the binary tag contains zero bytes that would end a C
    // string.
    const std::string Id3Bytes(Rendered.data(), Rendered.size());
    // The writers capture the tone, title and tag by reference; they are called only in the loop
    // below, while those locals are alive.
    const struct {
        const char *What, *Name;
        std::function<void(const std::string &)> Write;
    } Cases[] = {
        {"Ogg Vorbis", "a.ogg", [&](const std::string &F) { sf::WriteVorbis(F, Tone, 1, 44100, Title); }},
        {"Opus", "b.opus", [&](const std::string &F) { sf::WriteOpus(F, Tone, 1, 44100, Title); }},
        {"Ogg FLAC", "c.oga",
         [&](const std::string &F) { sf::WriteFlac(F, Tone, 1, 44100, 16, true, Title); }},
        {"AIFF with a NAME chunk", "d.aiff",
         [&](const std::string &F) {
             WriteFileBytes(F, sf::Aiff(Tone, 1, 44100, 16, "", {{"NAME", "Заголовок"}}));
         }},
        {"WAVE with LIST/INFO after the data", "e.wav",
         [&](const std::string &F) {
             WriteFileBytes(F, WaveFile(WaveLayout().AfterData(InfoList({{"INAM", "Заголовок"}})), Pcm));
         }},
        {"WAVE with an id3 chunk after the data", "g.wav",
         [&](const std::string &F) {
             // A RIFF chunk name is four bytes, so the space in "id3 " belongs to it.
             WriteFileBytes(
                 F, WaveFile(WaveLayout().AfterData(RiffChunk("id3 ", {Id3Bytes.begin(), Id3Bytes.end()})),
                             Pcm));
         }},
        {"AIFF with an ID3 chunk", "h.aiff",
         [&](const std::string &F) {
             WriteFileBytes(F, sf::Aiff(Tone, 1, 44100, 16, "", {{"ID3 ", Id3Bytes}}));
         }},
        {"MP3 with an ID3v2 tag", "i.mpga",
         [&](const std::string &F) {
             // The tag goes in front of the first audio frame, where ID3v2 is normally found in an
             // MP3.
             std::vector<std::uint8_t> B(Id3Bytes.begin(), Id3Bytes.end());
             const auto Mp3 = sf::Mp3(Tone, 1, 44100, 128);
             B.insert(B.end(), Mp3.begin(), Mp3.end());
             WriteFileBytes(F, B);
         }},
        {"WavPack with an APEv2 tag", "j.wv",
         [&](const std::string &F) {
             WriteFileBytes(F, sf::WavPack(Tone, 1, 44100, 16, false, 0, {{"Title", "Заголовок"}}).Wv);
         }},
        {"WAVE with CP1251 INFO after the data", "f.wav",
         [&](const std::string &F) {
             // The same title in CP1251, one byte a letter: 0xC7 is З and 0xE0 is а. No charset
             // option is passed, so the converter must recognise the encoding by itself.
             WriteFileBytes(F, WaveFile(WaveLayout().AfterData(
                                            InfoList({{"INAM", "\xC7\xE0\xE3\xEE\xEB\xEE\xE2\xEE\xEA"}})),
                                        Pcm));
         }},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string In = Dir / C.Name;
        C.Write(In);
        const Program P = Run({In});
        ASSERT_EQ(Status, 0) << P.Err();
        TagLib::MPEG::File Mp3(fs::path(In).replace_extension(".mp3").c_str());
        ASSERT_TRUE(Mp3.hasID3v2Tag());
        // to8Bit(true) returns UTF-8, which is what the literal is compared as; the default would
        // be Latin-1.
        EXPECT_EQ(Mp3.ID3v2Tag()->title().to8Bit(true), "Заголовок");
    }
}

TEST_F(SourcesProgram, InfoTextIsReadInTheCharsetAskedFor) {
    const std::string Cp1251 = "\xCF\xE5\xF1\xED\xFF \xE8\xE7 WAV";  // "Песня из WAV"
    const std::vector<std::uint8_t> Pcm(44100, 0);
    WriteFileBytes(Dir / "s.wav",
                   WaveFile(WaveLayout().BeforeData(InfoList({{"INAM", Cp1251}, {"IART", "Caf\xE9"}})), Pcm));
    // With no option the two fields of one file are expected in different charsets, so the guess
    // has to be made for each value: the title as CP1251, the artist as Latin-1. A named charset
    // applies to both, and byte 0xE9 is é in Latin-1 but й in CP1251.
    const struct {
        std::vector<std::string> Args;
        const char *Title, *Artist;
    } Cases[] = {
        {{}, "Песня из WAV", "Café"},
        {{"--source-charset", "latin1"}, "Ïåñíÿ èç WAV", "Café"},
        {{"--source-charset", "cp1251"}, "Песня из WAV", "Cafй"},
    };
    for (const auto &C : Cases) {
        std::vector<std::string> Args = C.Args;
        // All three runs read one s.wav and write one s.mp3, hence -f.
        Args.insert(Args.end(), {"-f", Dir / "s.wav"});
        const Program P = Run(Args);
        ASSERT_EQ(Status, 0) << P.Err();
        TagLib::MPEG::File Mp3((Dir / "s.mp3").c_str());
        EXPECT_EQ(Mp3.ID3v2Tag()->title().to8Bit(true), C.Title);
        EXPECT_EQ(Mp3.ID3v2Tag()->artist().to8Bit(true), C.Artist);
    }
}

TEST_F(SourcesProgram, AnId3v1CopyWarnsOncePerFieldLatin1CannotHold) {
    const std::string A = Dir / "a.flac", B = Dir / "b.flac";
    const auto Tone = sf::Tone(ToneHz, 44100, 1, 22050);
    sf::WriteFlac(A, Tone, 1, 44100, 16, false,
                  {{"TITLE", "Песня"}, {"ARTIST", "Band"}, {"ALBUM", "Альбом"}});
    sf::WriteFlac(B, Tone, 1, 44100, 16, false, {{"TITLE", "Другая"}, {"ARTIST", "Band"}});
    // Both files have a title that Latin-1 cannot hold, yet one warning is expected for the whole
    // run, not one per file. Only the first file has an album.
    const Program P = Run({"--id3v1", "-j", "1", A, B});
    ASSERT_EQ(Status, 0) << P.Err();
    const std::string Err = P.Err();
    for (const char *Field : {"the title cannot", "the album cannot"}) {
        ASSERT_NE(Err.find(Field), std::string::npos) << Err;
        EXPECT_EQ(Err.find(Field), Err.rfind(Field)) << Err;
    }
    EXPECT_EQ(Err.find("the artist cannot"), std::string::npos) << Err;
    TagLib::MPEG::File Mp3((Dir / "a.mp3").c_str());
    ASSERT_TRUE(Mp3.hasID3v1Tag());
    EXPECT_EQ(Mp3.ID3v1Tag()->artist().to8Bit(true), "Band");
    // The field is left empty in ID3v1 rather than filled with substitutes, and the full title is
    // still in the ID3v2 tag.
    EXPECT_EQ(Mp3.ID3v1Tag()->title().to8Bit(true), "");
    EXPECT_EQ(Mp3.ID3v2Tag()->title().to8Bit(true), "Песня");
}

TEST_F(SourcesProgram, APictureFromTheCommandLineIsTheFrontCover) {
    const std::string In = Dir / "a.flac";
    sf::WriteFlac(In, sf::Tone(ToneHz, 44100, 1, 22050), 1, 44100, 16);
    // Seven bytes with a JPEG's opening marker and no real image behind it: the type must come
    // from the first bytes, and the data must be carried unchanged, as the size 7 shows.
    WriteFileBytes(Dir / "cover.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3});
    WriteFileBytes(Dir / "notes.txt", {'h', 'i'});
    Run({"--picture", Dir / "cover.jpg", In});
    ASSERT_EQ(Status, 0);
    EXPECT_NE(TagLibReport(Dir / "a.mp3").find("APIC=3 image/jpeg 7\n"), std::string::npos);
    // a.mp3 already exists from the run above; -f keeps that from being the reason for the
    // failure, so the picture has to be.
    const Program P = Run({"-f", "--picture", Dir / "notes.txt", In});
    EXPECT_NE(Status, 0);
    EXPECT_NE(P.Err().find("neither a JPEG nor a PNG image"), std::string::npos) << P.Err();
}
