// brisola-cli itself, with the real encoder library.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

#include "Program.h"
#include "TempFolder.h"
#include "WaveFile.h"
#include "decode.h"
#include "judges.h"

namespace {

// A stereo (or mono) tone, as a WAVE file when AsWave is set, else raw.
std::vector<std::uint8_t> Audio(double Seconds, int Channels, bool AsWave) {
    const auto Frames = static_cast<std::size_t>(Seconds * 44100);
    std::vector<std::uint8_t> Bytes;
    Bytes.reserve(Frames * static_cast<std::size_t>(Channels) * 2);
    for (std::size_t i = 0; i < Frames; ++i)
        for (int c = 0; c < Channels; ++c) {
            const double V = 0.4 * std::sin(2 * M_PI * (330.0 + 110 * c) * static_cast<double>(i) / 44100);
            const auto S = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(32767 * V)));
            Bytes.push_back(static_cast<std::uint8_t>(S & 0xFF));
            Bytes.push_back(static_cast<std::uint8_t>(S >> 8));
        }
    return AsWave ? Wave(static_cast<std::uint16_t>(2 * Channels), Bytes) : Bytes;
}

class ProgramTest : public ::testing::Test {
protected:
    Program Run(const std::vector<std::string> &Args) {
        Program P = Program::Start(BRISOLA_CLI, Args, Dir.Path().string());
        Status = P.Wait();
        return P;
    }
    std::string File(const std::string &Name, const std::vector<std::uint8_t> &Bytes) {
        WriteFileBytes(Dir / Name, Bytes);
        return Dir / Name;
    }
    void ExpectValidMp3(const std::string &Path, int Channels) {
        ASSERT_TRUE(std::filesystem::exists(Path)) << Path;
        const auto Verdict = stream_test::RunMp3val(Path);
        EXPECT_TRUE(Verdict.clean) << Path << "\n" << Verdict.report;
        const auto D = stream_test::Decode(ReadFileBytes(Path), /*gapless=*/true);
        EXPECT_TRUE(D.Clean()) << Path << "\n" << D.messages;
        EXPECT_EQ(D.channels, Channels) << Path;
    }

    TempFolder Dir;
    int Status = -1;
};

TEST_F(ProgramTest, HelpDescribesEveryOptionAndExitsZero) {
    const Program P = Run({"--help"});
    EXPECT_EQ(Status, 0);
    for (const char *Option : {"--bitrate", "--max-bitrate", "--vbr", "--vbr-quality", "--sample-rate", "--mode",
                               "--quality", "--copyright", "--original", "--crc", "--private"})
        EXPECT_NE(P.Out().find(Option), std::string::npos) << Option;
}

TEST_F(ProgramTest, ABadCommandLineExitsWithTwoAndSaysWhy) {
    const Program P = Run({"--bitrate", "fast", "a.wav"});
    EXPECT_EQ(Status, 2);
    EXPECT_EQ(P.Err().rfind("brisola-cli: invalid value for --bitrate: \"fast\"\n", 0), 0u) << P.Err();
}

TEST_F(ProgramTest, ConvertsEachFileIntoAStreamThatJudgesAccept) {
    const std::string Wave = File("song.wav", Audio(1.5, 2, true)), Raw = File("take.raw", Audio(1, 2, false));
    const Program P = Run({"--bitrate", "160", "--crc", Wave, Raw});
    ASSERT_EQ(Status, 0) << P.Err();
    EXPECT_EQ(P.Out(), "1/2 " + Wave + " 100%\n2/2 " + Raw + " 100%\n");
    ExpectValidMp3(Dir / "song.mp3", 2);
    ExpectValidMp3(Dir / "take.mp3", 2);

    const std::string Mono = File("voice.pcm", Audio(1, 1, false));
    Run({"--mode", "mono", "--quality", "voice", "--vbr", "--vbr-quality", "5", "--bitrate", "32", Mono});
    ASSERT_EQ(Status, 0);
    ExpectValidMp3(Dir / "voice.mp3", 1);
}

TEST_F(ProgramTest, ErrorsPrintTheirMessageAndExitNonzero) {
    const auto Original = Audio(0.5, 2, true);
    const std::string Same = File("x.mp3", Original);
    Program P = Run({Same});
    EXPECT_EQ(Status, 1);
    EXPECT_EQ(P.Err().rfind("brisola-cli: Cannot create file \"" + Same + "\". ", 0), 0u) << P.Err();
    EXPECT_EQ(ReadFileBytes(Same), Original);

    P = Run({"--sample-rate", "11025", File("a.wav", Original)});
    EXPECT_EQ(Status, 1);
    EXPECT_EQ(P.Err().rfind("brisola-cli: beInitStream failed ", 0), 0u) << P.Err();
    EXPECT_FALSE(std::filesystem::exists(Dir / "a.mp3"));

    P = Run({Dir / "missing.wav"});
    EXPECT_EQ(Status, 1);
    EXPECT_EQ(P.Err(), "brisola-cli: file not found: " + Dir / "missing.wav" + "\n");
}

TEST_F(ProgramTest, CtrlCStopsAfterTheChunkInHand) {
    const std::string Long = File("long.wav", Audio(300, 2, true));
    const Program P = Program::Start(BRISOLA_CLI, {Long}, Dir.Path().string());
    const std::string Out = Dir / "long.mp3";
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!std::filesystem::exists(Out) || std::filesystem::file_size(Out) == 0) &&
           std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(P.Pid, SIGINT);
    EXPECT_EQ(P.Wait(), 130) << P.Err();
    EXPECT_EQ(P.Err(), "brisola-cli: stopped; " + Out + " is incomplete\n");
    EXPECT_EQ(P.Out(), "");
    EXPECT_GT(std::filesystem::file_size(Out), 0u);
}

}  // namespace
