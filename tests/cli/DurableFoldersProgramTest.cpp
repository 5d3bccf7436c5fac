// brisola-cli and the folders it writes in: each folder it creates is synced in its parent, as
// each finished output is in its folder, and a sync that fails fails the file with the
// system's text, as an error that may pass on a later try. A preloaded stand-in for fsync
// (folder_sync_shim.c) logs and fails them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "Program.h"
#include "TempFolder.h"
#include "WaveFile.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> operator+(std::vector<std::string> A, const std::vector<std::string> &B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

class DurableFolders : public ::testing::Test {
protected:
    void SetUp() override {
        Root = fs::canonical(Dir.Path());  // as the shim sees the folders
        Log = (Root / "synced.txt").string();
        fs::create_directories(Root / "tree/sub");
        for (const char *Name : {"tree/a.wav", "tree/sub/b.wav"})
            WriteFileBytes(Root / Name, Wave(4, Silence));
    }

    // Runs the converter with the stand-in; FailFolder's syncs fail when given.
    Program Run(const std::vector<std::string> &Args, const std::string &FailFolder = "") {
        const char *Asan = std::getenv("ASAN_OPTIONS");
        const std::string AsanBefore = Asan ? Asan : "";
        ::setenv("LD_PRELOAD", FOLDER_SYNC_SHIM, 1);
        ::setenv("ASAN_OPTIONS",
                 (AsanBefore + (AsanBefore.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
        ::setenv("FOLDER_SYNC_LOG", Log.c_str(), 1);
        if (!FailFolder.empty()) ::setenv("FOLDER_SYNC_FAIL", FailFolder.c_str(), 1);
        Program P = Program::Start(BRISOLA_CLI, Args, Root.string());
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("FOLDER_SYNC_LOG");
        ::unsetenv("FOLDER_SYNC_FAIL");
        Asan ? ::setenv("ASAN_OPTIONS", AsanBefore.c_str(), 1) : ::unsetenv("ASAN_OPTIONS");
        Status = P.Wait();
        return P;
    }

    std::set<std::string> Synced() const {
        std::ifstream In(Log);
        std::set<std::string> Lines;
        for (std::string Line; std::getline(In, Line);) Lines.insert(Line);
        return Lines;
    }

    const std::vector<std::uint8_t> Silence = std::vector<std::uint8_t>(44100 * 4 / 10, 0);
    TempFolder Dir;
    fs::path Root;
    std::string Log;
    int Status = -1;
};

TEST_F(DurableFolders, EveryFolderTheRunCreatesIsSyncedInItsParent) {
    const Program P = Run({"-r", "--output-dir", (Root / "out/deep").string(), (Root / "tree").string()});
    ASSERT_EQ(Status, 0) << P.Err();
    ASSERT_TRUE(fs::exists(Root / "out/deep/sub/b.mp3"));
    const std::set<std::string> Seen = Synced();
    // The parents of out, out/deep and out/deep/sub, and the folders the outputs were named in.
    for (const char *Folder : {"", "out", "out/deep", "out/deep/sub"}) {
        const std::string Path = (Root / Folder).lexically_normal().string();
        const std::string Name = Path.back() == '/' ? Path.substr(0, Path.size() - 1) : Path;
        EXPECT_TRUE(Seen.count(Name)) << Name;
    }
}

TEST_F(DurableFolders, AFailedFolderSyncFailsTheFileWithItsMessageAndARetryFinishesIt) {
    fs::create_directories(Root / "old");
    WriteFileBytes(Root / "tree/a.mp3", {'o', 'l', 'd'});  // for -f to replace
    const std::string A = (Root / "tree/a.wav").string();
    const struct {
        const char *What;
        std::vector<std::string> Options;  // before the source
        std::string FailFolder, Message, Output;
    } Cases[] = {
        {"the parent of a new --output-dir",
         {"--output-dir", (Root / "new").string()},
         Root.string(),
         "cannot sync folder " + Root.string() + " after creating new in it: Input/output error",
         (Root / "new/a.mp3").string()},
        {"the parent of a new --output-dir, failures for good not counted",
         {"--failed-exit", "0", "--output-dir", (Root / "new2/a/b").string()},
         (Root / "new2").string(),
         "cannot sync folder " + (Root / "new2").string() + " after creating a in it: Input/output error",
         (Root / "new2/a/b/a.mp3").string()},
        {"the folder of an output, after its rename over an old one",
         {"-f"},
         (Root / "tree").string(),
         "cannot sync folder " + (Root / "tree").string() +
             " after renaming a.mp3 into it: Input/output error; the file is taken out again",
         (Root / "tree/a.mp3").string()},
        {"the folder of a new output, after its rename",
         {"--output-dir", (Root / "old").string()},
         (Root / "old").string(),
         "cannot sync folder " + (Root / "old").string() +
             " after renaming a.mp3 into it: Input/output error; the file is taken out again",
         (Root / "old/a.mp3").string()},
    };
    int Number = 0;
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // An I/O error may pass on a later try (75), and the try the report asks for finishes.
        const std::string Report = (Root / ("r" + std::to_string(++Number) + ".jsonl")).string();
        std::vector<std::string> Args = {"--report", Report};
        Args.insert(Args.end(), C.Options.begin(), C.Options.end());
        const Program P = Run(Args + std::vector<std::string>{A}, C.FailFolder);
        EXPECT_EQ(Status, 75) << P.Err();
        EXPECT_NE(P.Err().find(C.Message), std::string::npos) << P.Err();
        EXPECT_EQ(P.Err().find("1 file converted"), std::string::npos) << P.Err();
        EXPECT_FALSE(fs::exists(C.Output));
        EXPECT_NE(Program::Text(Report).find("\"status\":\"retry\""), std::string::npos)
            << Program::Text(Report);

        const Program Again = Run(Args + std::vector<std::string>{"--retry-from", Report});
        EXPECT_EQ(Status, 0) << Again.Err();
        EXPECT_TRUE(fs::exists(C.Output));
    }
}

}  // namespace
