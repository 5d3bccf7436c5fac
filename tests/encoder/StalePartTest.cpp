// The temporary files that a killed writer left beside an output: the component removes those
// whose lock no living process holds before it writes, and leaves a living writer's alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PartLock.h"
#include "ProcessFixture.h"

namespace {

namespace fs = std::filesystem;

class StalePartTest : public CoderInFolder {
protected:
    void SetUp() override {
        ResetFake();
        CoderInFolder::SetUp();
    }
    // "<Final>.<Stem>.part" and its lock file, as a writer that is gone leaves them.
    std::string DeadWriter(const std::string &Final, const std::string &Stem) {
        WriteFileBytes(Final + "." + Stem + ".lock", {});
        const std::string Part = Final + "." + Stem + ".part";
        WriteFileBytes(Part, std::vector<std::uint8_t>(8192, 0x5A));
        return Part;
    }
};

TEST_F(StalePartTest, ARunRemovesTheDeadWritersPartsOfItsOutputsOnly) {
    SetFiles({Input("long.raw", Pcm(64)), Input("short.raw", Pcm(16))});
    const std::string Long = Output(0), Short = Output(1);
    const std::string Dead1 = DeadWriter(Long, "Ab12Cd"), Dead2 = DeadWriter(Short, "x9Y8z7");
    const std::string OtherOutput = DeadWriter(Dir / "other.mp3", "Qq11Ww");
    const std::string NoLock = Long + ".NoLock.part";  // its writer cannot be told: kept
    WriteFileBytes(NoLock, {1});
    PartLock Living(Long);  // another run writing the same output right now
    WriteFileBytes(Living.Part(), {2});

    Coder->Process();

    const struct {
        std::string File;
        bool Kept;
    } Cases[] = {
        {Dead1, false},        {fs::path(Dead1).replace_extension(".lock").string(), false},
        {Dead2, false},        {fs::path(Dead2).replace_extension(".lock").string(), false},
        {OtherOutput, true},   {NoLock, true},
        {Living.Part(), true}, {Long, true},
        {Short, true},
    };
    for (const auto &C : Cases) EXPECT_EQ(fs::exists(C.File), C.Kept) << C.File;
}

TEST_F(StalePartTest, ACallerThatCleansForItselfTurnsItOff) {
    SetFiles({Input("a.raw", Pcm(16))});
    const std::string Dead = DeadWriter(Output(0), "Ab12Cd");
    Coder->SetRemoveStaleParts(false);
    Coder->Process();
    EXPECT_TRUE(fs::exists(Dead));
    EXPECT_TRUE(fs::exists(Output(0)));
}

}  // namespace
