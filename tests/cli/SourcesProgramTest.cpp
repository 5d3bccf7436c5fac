// brisola-cli with sources of every kind: each converts at the rate and bit rate its rules
// give, judged on the decoded MP3; a data size never filled in is warned of; two converters
// read one source at once.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Program.h"
#include "SourceFiles.h"
#include "TempFolder.h"
#include "WaveFile.h"
#include "decode.h"
#include "tone_fit.h"

namespace {

namespace fs = std::filesystem;
namespace sf = source_files;
using Bytes = std::vector<std::uint8_t>;

constexpr double ToneHz = 1000;

class SourcesProgram : public ::testing::Test {
protected:
    Program Run(const std::vector<std::string> &Args) {
        Program P = Program::Start(BRISOLA_CLI, Args, Dir.Path().string());
        Status = P.Wait();
        return P;
    }
    TempFolder Dir;
    int Status = -1;
};

double Rms(const std::vector<double> &X, std::size_t Begin, std::size_t End) {
    double Sum = 0;
    for (std::size_t i = Begin; i < End; ++i) Sum += X[i] * X[i];
    return std::sqrt(Sum / static_cast<double>(End - Begin));
}

TEST_F(SourcesProgram, EachKindConvertsAtTheRateAndBitRateItsRulesGive) {
    using S = const std::vector<double> &;
    using P = const std::string &;
    const struct {
        const char *What, *Name;
        int Channels;
        std::uint32_t Rate;
        std::function<void(P, S)> Write;
        int Mp3Rate, Mp3Channels, Kbps;
    } Cases[] = {
        {"FLAC 16-bit stereo", "a.flac", 2, 44100, [](P F, S X) { sf::WriteFlac(F, X, 2, 44100, 16); }, 44100, 2, 192},
        {"FLAC 24-bit at 96 kHz", "b.flac", 2, 96000, [](P F, S X) { sf::WriteFlac(F, X, 2, 96000, 24); }, 48000, 2, 192},
        {"Ogg FLAC mono", "c.oga", 1, 32000, [](P F, S X) { sf::WriteFlac(F, X, 1, 32000, 16, true); }, 32000, 1, 192},
        {"Ogg Vorbis", "d.ogg", 2, 44100, [](P F, S X) { sf::WriteVorbis(F, X, 2, 44100); }, 44100, 2, 192},
        {"Opus", "e.opus", 2, 48000, [](P F, S X) { sf::WriteOpus(F, X, 2, 48000); }, 48000, 2, 192},
        {"AIFF", "f.aiff", 2, 44100, [](P F, S X) { WriteFileBytes(F, sf::Aiff(X, 2, 44100, 16)); }, 44100, 2, 192},
        {"AIFF-C sowt at 11.025 kHz", "g.aifc", 2, 11025,
         [](P F, S X) { WriteFileBytes(F, sf::Aiff(X, 2, 11025, 16, "sowt")); }, 16000, 2, 64},
        {"RIFX", "h.wav", 2, 22050, [](P F, S X) { WriteFileBytes(F, sf::Rifx(X, 2, 22050, 16)); }, 22050, 2, 160},
        {"A-law speech at 8 kHz", "i.wav", 1, 8000, [](P F, S X) { WriteFileBytes(F, sf::G711Wave(X, 1, 8000, true)); },
         16000, 1, 32},
        {"mu-law at 12 kHz", "j.wav", 1, 12000, [](P F, S X) { WriteFileBytes(F, sf::G711Wave(X, 1, 12000, false)); },
         16000, 1, 32},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const std::size_t Frames = C.Rate * 2;
        const std::string In = Dir / C.Name;
        C.Write(In, sf::Tone(ToneHz, C.Rate, C.Channels, Frames));
        const Program Pr = Run({In});
        ASSERT_EQ(Status, 0) << Pr.Err();
        const std::string Out = fs::path(In).replace_extension(".mp3");
        const Bytes Mp3 = ReadFileBytes(Out);
        const auto D = stream_test::Decode(Mp3, /*gapless=*/true);
        EXPECT_TRUE(D.Clean()) << D.messages;
        ASSERT_EQ(D.rate, C.Mp3Rate);
        ASSERT_EQ(D.channels, C.Mp3Channels);
        ASSERT_FALSE(D.headers.empty());
        EXPECT_EQ(D.headers.back().kbps, C.Kbps);
        EXPECT_NEAR(static_cast<double>(D.Frames()), static_cast<double>(Frames) * C.Mp3Rate / C.Rate, 1152);
        const std::size_t Rate = static_cast<std::size_t>(C.Mp3Rate), End = D.Frames();
        ASSERT_GT(End, Rate);
        for (int c = 0; c < D.channels; ++c) {
            SCOPED_TRACE(c);
            const std::vector<double> X = D.Channel(c);
            EXPECT_NEAR(resample_test::ZeroCrossingHz(X, Rate / 4, End - Rate / 4, D.rate), ToneHz, ToneHz * 0.001);
            const double Amplitude = 0.3 - 0.05 * c;
            EXPECT_NEAR(Rms(X, Rate / 4, End - Rate / 4), Amplitude / std::sqrt(2.0), Amplitude * 0.05);
        }
    }
}

TEST_F(SourcesProgram, ADataSizeNeverFilledInIsReadToTheEndWithOneWarning) {
    std::vector<std::uint8_t> Pcm;
    for (const double X : sf::Tone(ToneHz, 44100, 2, 44100)) {
        const auto V = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(X * 32767)));
        Pcm.push_back(static_cast<std::uint8_t>(V));
        Pcm.push_back(static_cast<std::uint8_t>(V >> 8));
    }
    for (const std::uint32_t Size : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(Size);
        WriteFileBytes(Dir / "s.wav", WaveFile(WaveLayout().DeclaredDataSize(Size), Pcm));
        const Program P = Run({"--force", Dir / "s.wav"});
        ASSERT_EQ(Status, 0) << P.Err();
        const std::string Err = P.Err();
        const std::string Warning = "the data chunk's size was never filled in";
        ASSERT_NE(Err.find(Warning), std::string::npos) << Err;
        EXPECT_EQ(Err.find(Warning), Err.rfind(Warning)) << Err;
        const auto D = stream_test::Decode(ReadFileBytes(Dir / "s.mp3"), true);
        EXPECT_NEAR(static_cast<double>(D.Frames()), 44100, 1152);
    }
    // An empty data chunk before another: refused, no output.
    fs::remove(Dir / "s.mp3");
    WriteFileBytes(Dir / "s.wav", WaveFile(WaveLayout().DeclaredDataSize(0).AfterData(RiffChunk("data", Pcm)), {}));
    const Program P = Run({Dir / "s.wav"});
    EXPECT_EQ(Status, 1);
    EXPECT_NE(P.Err().find("a data chunk of size 0 followed by another chunk"), std::string::npos) << P.Err();
    EXPECT_FALSE(fs::exists(Dir / "s.mp3"));
}

TEST_F(SourcesProgram, TwoConvertersReadOneSourceAtOnce) {
    const std::string In = Dir / "one.flac";
    sf::WriteFlac(In, sf::Tone(ToneHz, 44100, 2, 44100 * 20), 2, 44100, 16);
    std::vector<Program> Runs;
    for (int i = 0; i < 4; ++i) fs::create_directory(Dir / ("run" + std::to_string(i)));
    for (int i = 0; i < 4; ++i)
        Runs.push_back(Program::Start(BRISOLA_CLI, {"-q", "-o", Dir / ("out" + std::to_string(i) + ".mp3"), In},
                                      (Dir / ("run" + std::to_string(i))).c_str()));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Runs[static_cast<std::size_t>(i)].Wait(), 0) << Runs[static_cast<std::size_t>(i)].Err();
        EXPECT_TRUE(fs::exists(Dir / ("out" + std::to_string(i) + ".mp3")));
    }
}

}  // namespace
