// Shell open: the path reaches the desktop's opener as one argument, never through a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Shell.h"
#include "TempFolder.h"

namespace {

// A stand-in program that writes its argument count and each argument on a line of its own.
std::string MakeRecorder(const TempFolder &Folder, const std::string &Name) {
    const std::string Path = Folder / Name;
    const std::string Out = Folder / "args.txt";
    const std::string Script = "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                               Out + ".tmp' && mv '" + Out + ".tmp' '" + Out + "'\n";
    WriteFileBytes(Path, std::vector<std::uint8_t>(Script.begin(), Script.end()));
    ::chmod(Path.c_str(), 0755);
    return Path;
}

// The stand-in runs apart from us; wait for what it writes, giving up after a while.
std::string AwaitArgs(const TempFolder &Folder) {
    const std::string Out = Folder / "args.txt";
    for (int I = 0; I < 1000 && !std::filesystem::exists(Out); ++I)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto Bytes = ReadFileBytes(Out);
    return {Bytes.begin(), Bytes.end()};
}

const char *const HostilePath = "/tmp/it's a \"song\"; $(touch pwned) `id` & | > x.wav";

}  // namespace

TEST(ShellTest, SpawnHandsEachArgumentOverUntouched) {
    TempFolder Folder;
    const std::string Program = MakeRecorder(Folder, "recorder");
    SpawnDetached(Program, {HostilePath, "-x", ""});
    EXPECT_EQ(AwaitArgs(Folder), std::string("3\n") + HostilePath + "\n-x\n\n");
    EXPECT_FALSE(std::filesystem::exists(Folder / "pwned"));
}

TEST(ShellTest, ShellOpenAsksXdgOpenWithThePathAsItsOnlyArgument) {
    TempFolder Folder;
    MakeRecorder(Folder, "xdg-open");
    const std::string OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (Folder.Path().string() + ":" + OldPath).c_str(), 1);
    ShellOpen(HostilePath);
    ::setenv("PATH", OldPath.c_str(), 1);
    EXPECT_EQ(AwaitArgs(Folder), std::string("1\n") + HostilePath + "\n");
}

TEST(ShellTest, AMissingOpenerIsNoError) {
    EXPECT_NO_THROW(SpawnDetached("/nonexistent/brisola-opener", {"a.wav"}));
}
