// brisola-cli and what it does to its sources: one without audio is refused before its output
// exists; every source, tags included, is opened for reading only, so that one on a read-only
// medium converts with its tags.
#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <filesystem>
#include <functional>

#include "OpenWatch.h"
#include "Program.h"
#include "ReadOnlyMount.h"
#include "SourceFiles.h"
#include "TempFolder.h"
#include "WaveFile.h"

namespace {

namespace fs = std::filesystem;
namespace sf = source_files;
using Bytes = std::vector<std::uint8_t>;

class SourceSafety : public ::testing::Test {
protected:
    Program Run(const std::vector<std::string> &Args) {
        Program P = Program::Start(BRISOLA_CLI, Args, Dir.Path().string());
        Status = P.Wait();
        return P;
    }
    TempFolder Dir;
    int Status = -1;
};

TEST_F(SourceSafety, ASourceWithoutAudioIsRefusedBeforeItsOutputExists) {
    Bytes AiffC = sf::Aiff(sf::Tone(440, 8000, 1, 4000), 1, 8000, 16, "NONE");
    std::fill_n(AiffC.begin() + 22, 4, 0);  // COMM's frame count: 0, with 8000 bytes of sound data
    const struct {
        const char *What, *Name;
        Bytes File;
        std::vector<std::string> Options;
    } Cases[] = {
        {"WAVE of data size 0", "a.wav", Wave(4, {}), {}},
        {"WAVE of 1 byte of 4-byte frames", "b.wav", Wave(4, {9}), {}},
        {"AIFF-C of 0 frames", "c.aifc", AiffC, {}},
        {"empty raw file", "d.raw", {}, {"--raw"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string In = Dir / C.Name;
        WriteFileBytes(In, C.File);
        std::vector<std::string> Args = C.Options;
        Args.push_back(In);
        const Program P = Run(Args);
        EXPECT_EQ(Status, 1) << P.Err();
        EXPECT_NE(P.Err().find("Cannot encode file \"" + In + "\". no audio"), std::string::npos) << P.Err();
        EXPECT_FALSE(fs::exists(fs::path(In).replace_extension(".mp3")));
        EXPECT_EQ(ReadFileBytes(In), C.File);
    }
}

// One source of each kind, each with a title, as their own libraries write them (the MP3 by
// the converter itself, from a FLAC), and a hybrid WavPack whose correction file is read too.
std::vector<std::string> TaggedSources(const fs::path &Folder) {
    const auto Tone = sf::Tone(1000, 44100, 2, 22050);
    const sf::Comments Title = {{"TITLE", "Только чтение"}};
    const Bytes Pcm(44100, 0);
    const std::vector<std::pair<std::string, std::function<void(const std::string &)>>> Kinds = {
        {"a.flac", [&](const std::string &F) { sf::WriteFlac(F, Tone, 2, 44100, 16, false, Title); }},
        {"b.oga", [&](const std::string &F) { sf::WriteFlac(F, Tone, 2, 44100, 24, true, Title); }},
        {"c.ogg", [&](const std::string &F) { sf::WriteVorbis(F, Tone, 2, 44100, Title); }},
        {"d.opus", [&](const std::string &F) { sf::WriteOpus(F, Tone, 2, 44100, Title); }},
        {"e.aiff",
         [&](const std::string &F) {
             WriteFileBytes(F, sf::Aiff(Tone, 2, 44100, 16, "", {{"NAME", "Только чтение"}}));
         }},
        {"f.wav",
         [&](const std::string &F) {
             WriteFileBytes(F, WaveFile(WaveLayout().AfterData(InfoList({{"INAM", "Только чтение"}})), Pcm));
         }},
        {"g.wv",
         [&](const std::string &F) {
             WriteFileBytes(F, sf::WavPack(Tone, 2, 44100, 16, false, 0, Title).Wv);
         }},
        {"h.wv",
         [&](const std::string &F) {
             const sf::WavPackFiles Hybrid = sf::WavPack(Tone, 2, 44100, 16, false, 256, Title);
             WriteFileBytes(F, Hybrid.Wv);
             WriteFileBytes(F + "c", Hybrid.Wvc);
         }},
        {"i.mp3",
         [&](const std::string &F) {
             const std::string Flac = (Folder / "made.flac").string();
             sf::WriteFlac(Flac, Tone, 2, 44100, 16, false, Title);
             const Program P = Program::Start(BRISOLA_CLI, {"-q", "-o", F, Flac}, Folder.string());
             if (P.Wait() != 0) ADD_FAILURE() << P.Err();
             for (const char *Left : {"made.flac", "stdout.txt", "stderr.txt"}) fs::remove(Folder / Left);
         }},
    };
    std::vector<std::string> Files;
    for (const auto &[Name, Write] : Kinds) {
        Files.push_back((Folder / Name).string());
        Write(Files.back());
    }
    return Files;
}

void ExpectTitled(const std::string &Mp3) {
    SCOPED_TRACE(Mp3);
    TagLib::MPEG::File File(Mp3.c_str());
    ASSERT_TRUE(File.hasID3v2Tag());
    EXPECT_EQ(File.ID3v2Tag()->title().to8Bit(true), "Только чтение");
}

TEST_F(SourceSafety, EverySourceIsOpenedForReadingOnlyTagsIncluded) {
    const std::vector<std::string> Sources = TaggedSources(Dir.Path());
    std::vector<std::string> Watched = Sources;
    Watched.push_back(Dir / "h.wvc");
    OpenWatch Watch(Watched);
    std::vector<std::string> Args{"-j", "2", "--output-dir", Dir / "out"};
    Args.insert(Args.end(), Sources.begin(), Sources.end());
    const Program P = Run(Args);
    ASSERT_EQ(Status, 0) << P.Err();
    auto Seen = Watch.Seen();
    for (const std::string &Source : Watched) {
        SCOPED_TRACE(Source);
        EXPECT_GT(Seen[Source].ForReading, 0);
        EXPECT_EQ(Seen[Source].ForWriting, 0);
    }
    for (const std::string &Source : Sources)
        ExpectTitled((Dir.Path() / "out" / fs::path(Source).filename().replace_extension(".mp3")).string());
}

TEST_F(SourceSafety, SourcesOnAReadOnlyMediumConvertWithTheirTags) {
    ReadOnlyMount Medium(Dir.Path() / "medium");
    if (!Medium.Error().empty()) GTEST_SKIP() << "no read-only file system to test on: " << Medium.Error();
    const std::vector<std::string> Sources = TaggedSources(Medium.Folder());
    if (!Medium.MakeReadOnly()) GTEST_SKIP() << "no read-only file system to test on: " << Medium.Error();
    std::vector<std::string> Args{"--output-dir", Dir / "out"};
    Args.insert(Args.end(), Sources.begin(), Sources.end());
    const Program P = Run(Args);
    ASSERT_EQ(Status, 0) << P.Err();
    for (const std::string &Source : Sources)
        ExpectTitled((Dir.Path() / "out" / fs::path(Source).filename().replace_extension(".mp3")).string());
}

}  // namespace
