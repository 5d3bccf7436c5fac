/*
 * Runs TFileStream against real files in a temporary folder made afresh for each test, and checks
 * error texts, byte counts and who may hold a file together with whom. Failures to open arrive as
 * EFOpenError or EFCreateError depending on the mode, while failed writes show up as a count of 0.
 * The sharing tests put known bytes in a file, keep one stream alive, try further opens, then read
 * the file back to see that a refused create left it intact. Streams release their file on
 * destruction, so the inner blocks decide when a file is free again.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <memory>
#include <optional>

#include "Classes.h"
#include "TempFolder.h"

namespace {

// Eleven bytes put into files before a stream touches them; comparing against them later reveals a
// truncation that an exception alone would hide.
const std::vector<std::uint8_t> Source{'s', 'o', 'u', 'r', 'c', 'e', ' ', 'd', 'a', 't', 'a'};

class FileStreamTest : public ::testing::Test {
protected:
    TempFolder Dir;
};

TEST_F(FileStreamTest, OpenOfAMissingFileGivesTheOpenErrorWithFullPathAndSystemText) {
    const std::string Name = Dir / "missing.wav";
    try {
        TFileStream Stream(Name, fmOpenRead);
        FAIL() << "opened";
    } catch (const EFOpenError &E) {
        EXPECT_EQ(std::string(E.what()), "Cannot open file \"" + Name + "\". No such file or directory");
    }
}

TEST_F(FileStreamTest, CreateInAMissingFolderGivesTheCreateError) {
    const std::string Name = Dir / "no/such/out.mp3";
    try {
        TFileStream Stream(Name, fmCreate);
        FAIL() << "created";
    } catch (const EFCreateError &E) {
        EXPECT_EQ(std::string(E.what()), "Cannot create file \"" + Name + "\". No such file or directory");
    }
}

TEST_F(FileStreamTest, ErrorNamesTheFullPathOfARelativeName) {
    const auto Saved = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back before any assertion
    // runs: ASSERT_TRUE returns from the test on failure and would leave later tests in a folder
    // that is about to be deleted.
    std::filesystem::current_path(Dir.Path());
    std::optional<std::string> Message;
    try {
        TFileStream Stream("./sub/../missing.raw", fmOpenRead);
    } catch (const EFOpenError &E) {
        Message = E.what();
    }
    std::filesystem::current_path(Saved);
    ASSERT_TRUE(Message);
    // The folder sub was never made, yet the message shows the path with "./sub/.." folded away,
    // so the name is resolved by its text and not by walking the disk.
    EXPECT_EQ(*Message, "Cannot open file \"" + (Dir / "missing.raw") + "\". No such file or directory");
}

TEST_F(FileStreamTest, CreateTruncatesAndReadWriteReturnTheCountsMoved) {
    const std::string Name = Dir / "out.mp3";
    // The file starts with 11 bytes, so a size of 0 after fmCreate proves the old contents were
    // dropped.
    WriteFileBytes(Name, Source);
    {
        TFileStream Out(Name, fmCreate);
        EXPECT_EQ(Out.Size(), 0);
        EXPECT_EQ(Out.Write("abcdef", 6), 6u);
        EXPECT_EQ(Out.Size(), 6);
        EXPECT_EQ(Out.Position(), 6);
        Out.SeekToStart();
        char Back[10] = {};
        // Asking for 10 bytes when 6 remain gives a short count, not an error; the next read, at
        // the end, gives 0.
        EXPECT_EQ(Out.Read(Back, 10), 6u);
        EXPECT_EQ(std::string(Back, 6), "abcdef");
        EXPECT_EQ(Out.Read(Back, 10), 0u);
    }
    EXPECT_EQ(ReadFileBytes(Name).size(), 6u);
}

TEST_F(FileStreamTest, SizeDoesNotMoveThePosition) {
    const std::string Name = Dir / "in.raw";
    WriteFileBytes(Name, Source);
    TFileStream In(Name, fmOpenRead);
    std::uint8_t Four[4];
    // Moves off the start first: a Size() that seeks to the end and forgets to come back would
    // leave 11 instead of 4.
    ASSERT_EQ(In.Read(Four, 4), 4u);
    EXPECT_EQ(In.Size(), static_cast<std::int64_t>(Source.size()));
    EXPECT_EQ(In.Position(), 4);
}

TEST_F(FileStreamTest, WriteToAFullDeviceMovesNothing) {
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    // On Linux this device opens normally but refuses each write for lack of space, so the error
    // path of Write is reached without filling a disk.
    TFileStream Out("/dev/full", fmCreate);
    EXPECT_EQ(Out.Write("abc", 3), 0u);
}

TEST_F(FileStreamTest, WriteToAStreamOpenedForReadingMovesNothing) {
    const std::string Name = Dir / "in.raw";
    WriteFileBytes(Name, Source);
    TFileStream In(Name, fmOpenRead);
    EXPECT_EQ(In.Write("abc", 3), 0u);
}

TEST_F(FileStreamTest, OpeningAFolderForReadingFails) {
    // Linux lets a folder be opened read-only, so a successful system open is not enough here; the
    // stream has to reject the folder itself.
    EXPECT_THROW(TFileStream(Dir.Path().string(), fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(Dir.Path().string(), fmCreate), EFCreateError);
}

// The same file under any name: itself, a relative spelling, a hard link, a symbolic link.
TEST_F(FileStreamTest, CreateOfAFileHeldOpenFailsAndLeavesItUntouched) {
    const std::string Name = Dir / "song.wav";
    WriteFileBytes(Name, Source);
    // A hard link has a path of its own and nothing to resolve, so comparing names cannot show
    // that it is the same file; the symbolic link covers the case where resolving does help.
    std::filesystem::create_hard_link(Name, Dir / "hard.mp3");
    std::filesystem::create_symlink(Name, Dir / "soft.mp3");
    const std::vector<std::string> Aliases = {Name, Dir / "./song.wav", Dir / "hard.mp3", Dir / "soft.mp3"};

    TFileStream In(Name, fmOpenRead);
    for (const auto &Alias : Aliases) {
        try {
            TFileStream Out(Alias, fmCreate);
            ADD_FAILURE() << Alias << " was created";
        } catch (const EFCreateError &E) {
            // Searching backwards from position 0 makes this a starts-with test; the reason after
            // the name is left open.
            EXPECT_EQ(std::string(E.what()).rfind("Cannot create file \"", 0), 0u) << E.what();
        }
        EXPECT_THROW(TFileStream(Alias, fmOpenRead), EFOpenError) << Alias;
        // Checked after each alias, because a create that truncates first and finds the conflict
        // afterwards would throw correctly and still lose the data.
        EXPECT_EQ(ReadFileBytes(Name), Source) << Alias;
    }
    std::uint8_t Buffer[64];
    // The refused opens must not disturb the first stream either: it is still at position 0 and
    // delivers all 11 bytes out of the 64 asked for.
    EXPECT_EQ(In.Read(Buffer, sizeof Buffer), Source.size());
}

TEST_F(FileStreamTest, AFileIsFreeAgainOnceItsStreamIsGone) {
    const std::string Name = Dir / "song.wav";
    WriteFileBytes(Name, Source);
    { TFileStream In(Name, fmOpenRead); }
    TFileStream Out(Name, fmCreate);
    EXPECT_EQ(Out.Size(), 0);
}

TEST_F(FileStreamTest, SharedOpensMayMeetButNotAnExclusiveOne) {
    const std::string Name = Dir / "song.wav";
    WriteFileBytes(Name, Source);
    TFileStream A(Name, fmOpenRead | fmShareDenyNone);
    TFileStream B(Name, fmOpenRead | fmShareDenyNone);
    // A mode without a share flag asks for the file exclusively, so it is refused even though both
    // holders deny nothing.
    EXPECT_THROW(TFileStream(Name, fmOpenRead), EFOpenError);
    EXPECT_THROW(TFileStream(Name, fmCreate), EFCreateError);
    EXPECT_EQ(ReadFileBytes(Name), Source);
}

// Sources are opened so: any number of readers at once, no writer while one reads.
TEST_F(FileStreamTest, ReadersThatDenyWritingShareTheFileAndShutOutWriters) {
    const std::string Name = Dir / "song.wav";
    WriteFileBytes(Name, Source);
    const std::uint16_t Reader = fmOpenRead | fmShareDenyWrite;
    {
        TFileStream A(Name, Reader);
        TFileStream B(Name, Reader);
        EXPECT_THROW(TFileStream(Name, fmCreate), EFCreateError);
        EXPECT_THROW(TFileStream(Name, fmOpenReadWrite), EFOpenError);
        EXPECT_THROW(TFileStream(Name, fmOpenRead), EFOpenError);  // one that shares nothing
        // Another process's writer sees the shared flock.
        const int Other = ::open(Name.c_str(), O_RDWR);
        ASSERT_GE(Other, 0);
        // A flock belongs to the open file description, so this separate open conflicts with the
        // streams just as one in another process would. LOCK_NB makes the call fail at once
        // instead of waiting for locks held by this same thread.
        EXPECT_NE(::flock(Other, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(::flock(Other, LOCK_SH | LOCK_NB), 0);
        ::close(Other);
        EXPECT_EQ(ReadFileBytes(Name), Source);
    }
    {
        TFileStream Out(Name, fmCreate);
        // The same rule seen from the other side: while a writer is there, a reader that denies
        // writing cannot come in.
        EXPECT_THROW(TFileStream(Name, Reader), EFOpenError);
    }
    // Constructing without an exception is the check: the writer has gone with its block.
    TFileStream Again(Name, Reader);
}

TEST_F(FileStreamTest, AnotherProcessHoldingTheFileAlsoBlocksTheCreate) {
    const std::string Name = Dir / "song.wav";
    WriteFileBytes(Name, Source);
    int Ready[2];
    ASSERT_EQ(::pipe(Ready), 0);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        // Opened after the fork, so the parent has no stream object for this file and can learn of
        // the conflict only through the system.
        TFileStream Held(Name, fmOpenRead);
        char One = 1;
        (void)!::write(Ready[1], &One, 1);
        ::pause();
        ::_exit(0);
    }
    char One = 0;
    // Blocks until the child reports that it holds the file; without this wait the create below
    // could run first and succeed.
    ASSERT_EQ(::read(Ready[0], &One, 1), 1);
    EXPECT_THROW(TFileStream(Name, fmCreate), EFCreateError);
    ::kill(Child, SIGKILL);
    ::waitpid(Child, nullptr, 0);
    ::close(Ready[0]);
    ::close(Ready[1]);
    EXPECT_EQ(ReadFileBytes(Name), Source);
}

}  // namespace
