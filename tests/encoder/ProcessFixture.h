// A component wired to the fake library, with its events recorded as lines, in a fresh folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeLame.h"
#include "LameCoder.h"
#include "TempFolder.h"
#include "WaveFile.h"

// Bytes whose 16-bit values differ from each other, so the test sees which bytes went where.
inline std::vector<std::uint8_t> Pcm(std::size_t Bytes) {
    std::vector<std::uint8_t> Data(Bytes);
    for (std::size_t i = 0; i < Bytes; ++i) Data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return Data;
}

// A component and a fresh folder for its files, whichever library it is linked with.
class CoderInFolder : public ::testing::Test {
protected:
    void SetUp() override { Coder = std::make_unique<TLameCoder>(nullptr); }

    std::string Input(const std::string &Name, const std::vector<std::uint8_t> &Bytes) {
        const std::string Path = Dir / Name;
        WriteFileBytes(Path, Bytes);
        return Path;
    }

    void SetFiles(const std::vector<std::string> &Names) {
        TStringList List;
        for (const auto &N : Names) List.Add(N);
        Coder->SetInputFiles(&List);
    }

    std::string Output(int Index) const { return (*Coder->OutputFiles())[Index]; }

    // Files left under a temporary output name anywhere in Folder.
    static std::vector<std::string> Temporaries(const std::string &Folder) {
        std::vector<std::string> Found;
        for (const auto &E : std::filesystem::recursive_directory_iterator(Folder))
            if (E.path().extension() == ".part") Found.push_back(E.path().string());
        return Found;
    }

    TempFolder Dir;
    std::unique_ptr<TLameCoder> Coder;
};

class ProcessTest : public CoderInFolder {
protected:
    void SetUp() override {
        ResetFake();
        CoderInFolder::SetUp();
    }

    void RecordEvents() {
        Coder->OnBeginProcess = [this](TObject *Sender) {
            EXPECT_EQ(Sender, Coder.get());
            Events.push_back("BeginProcess");
        };
        Coder->OnBeginFile = [this](TObject *Sender, std::uint16_t Num, const std::string &Name) {
            EXPECT_EQ(Sender, Coder.get());
            Events.push_back("BeginFile " + std::to_string(Num) + " " + Name);
        };
        Coder->OnProgress = [this](TObject *Sender, std::uint16_t Percent) {
            EXPECT_EQ(Sender, Coder.get());
            Events.push_back("Progress " + std::to_string(Percent));
        };
        Coder->OnEndFile = [this](TObject *Sender, std::uint16_t Num, const std::string &Name) {
            EXPECT_EQ(Sender, Coder.get());
            Events.push_back("EndFile " + std::to_string(Num) + " " + Name);
        };
        Coder->OnEndProcess = [this](TObject *Sender) {
            EXPECT_EQ(Sender, Coder.get());
            Events.push_back("EndProcess");
        };
    }

    std::vector<std::uint32_t> SampleCounts() const {
        std::vector<std::uint32_t> Counts;
        for (const auto &C : Fake().Calls)
            if (C.Name == "beEncodeChunk") Counts.push_back(C.SampleCount);
        return Counts;
    }

    // Every sample value handed to the library, as the bytes they came from.
    std::vector<std::uint8_t> EncodedBytes() const {
        std::vector<std::uint8_t> Bytes;
        for (const auto &C : Fake().Calls)
            for (std::int16_t S : C.Samples) {
                const auto U = static_cast<std::uint16_t>(S);
                Bytes.push_back(static_cast<std::uint8_t>(U & 0xFF));
                Bytes.push_back(static_cast<std::uint8_t>(U >> 8));
            }
        return Bytes;
    }

    // What the fake writes for the chunks first..last (1-based) and the flush.
    static std::vector<std::uint8_t> ChunkOutput(int First, int Last, std::uint32_t PerChunk = 3) {
        std::vector<std::uint8_t> Bytes;
        for (int c = First; c <= Last; ++c) Bytes.insert(Bytes.end(), PerChunk, static_cast<std::uint8_t>(c));
        return Bytes;
    }
    static std::vector<std::uint8_t> WithFlush(std::vector<std::uint8_t> Bytes, std::uint32_t FlushBytes = 2) {
        Bytes.insert(Bytes.end(), FlushBytes, 'F');
        return Bytes;
    }

    // A file that no stream holds any more can be created over without error.
    static bool Released(const std::string &Path) {
        try {
            TFileStream Probe(Path, fmOpenRead);
            return true;
        } catch (const EStreamError &) {
            return false;
        }
    }

    std::vector<std::string> Events;
};
