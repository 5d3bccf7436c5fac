// Temporary files beside their final names: names that fit, renames that keep or replace, and
// the table a signal handler empties.
#include "TempFile.h"

#include <gtest/gtest.h>
#include <limits.h>

#include <filesystem>

#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Listing(const fs::path &Folder) {
    std::vector<std::string> Names;
    for (const auto &E : fs::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Final names up to the longest a folder allows: the temporary name is cut to fit, at a
// character's start, and still unique.
TEST(TempFile, ItsNameFitsWhateverTheFinalNamesLength) {
    TempFolder Dir;
    const std::string Cyrillic = "ж";  // two bytes
    const struct {
        const char *What;
        std::string Name;
    } Cases[] = {
        {"short", "song.mp3"},
        {"just fits with the suffix", std::string(NAME_MAX - 12, 'a')},
        {"the longest name", std::string(NAME_MAX - 4, 'b') + ".mp3"},
        {"two-byte characters", [&] {
             std::string N;
             while (N.size() + 2 <= NAME_MAX - 4) N += Cyrillic;
             return N + ".mp3";
         }()},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string Final = Dir / C.Name;
        TTempFile A(Final), B(Final);
        EXPECT_NE(A.Path(), B.Path());
        for (const TTempFile *T : {&A, &B}) {
            const std::string Name = fs::path(T->Path()).filename().string();
            EXPECT_LE(Name.size(), static_cast<std::size_t>(NAME_MAX)) << Name;
            EXPECT_TRUE(fs::exists(T->Path()));
            EXPECT_EQ(Name.substr(Name.size() - 5), ".part");
            // Cut between characters: the name is still valid UTF-8 where it was.
            const std::string Kept = Name.substr(0, Name.size() - 12);
            EXPECT_EQ(C.Name.compare(0, Kept.size(), Kept), 0);
            EXPECT_NE(static_cast<unsigned char>(C.Name[Kept.size()]) & 0xC0, 0x80u);
        }
        A.Commit(true);
        EXPECT_TRUE(fs::exists(Final));
        fs::remove(Final);
    }
    EXPECT_EQ(Listing(Dir.Path()), std::vector<std::string>{});  // lock files gone with their parts
}

TEST(TempFile, ACommitKeepsOrReplacesAnOldFileAndAFailedOneLeavesTheTemporary) {
    TempFolder Dir;
    const std::string Final = Dir / "out.mp3";
    WriteFileBytes(Final, {'o', 'l', 'd'});
    {
        TTempFile T(Final);
        WriteFileBytes(T.Path(), {'n', 'e', 'w'});
        EXPECT_THROW(T.Commit(false), EFileExists);
        EXPECT_TRUE(fs::exists(T.Path()));
        EXPECT_EQ(ReadFileBytes(Final), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        T.Commit(true);
    }
    EXPECT_EQ(ReadFileBytes(Final), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(Listing(Dir.Path()), std::vector<std::string>{"out.mp3"});
}

TEST(TempFile, AFolderThatRefusesItGivesTheCreateErrorForTheFinalName) {
    TempFolder Dir;
    try {
        TTempFile T(Dir / "missing/out.mp3");
        FAIL() << "no error";
    } catch (const EFCreateError &E) {
        EXPECT_EQ(std::string(E.what()), "Cannot create file \"" + Dir / "missing/out.mp3" +
                                             "\". No such file or directory");
    }
}

// What a signal handler does before the program ends at once.
TEST(TempFile, RemoveTemporariesNowRemovesEveryOneOfThisProcess) {
    TempFolder Dir;
    auto A = std::make_unique<TTempFile>(Dir / "a.mp3");
    auto B = std::make_unique<TTempFile>(Dir / "b.mp3");
    auto S = TTempFile::Scratch("temp-file-test-", "scratch");
    const std::string Scratch = S->Path();
    EXPECT_EQ(Listing(Dir.Path()).size(), 4u);  // two parts, two locks
    EXPECT_EQ(RemoveTemporariesNow(nullptr), 0);
    EXPECT_EQ(Listing(Dir.Path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(Scratch));
    A.reset();  // removing what is gone already is no failure
    EXPECT_EQ(LeftTemporaries().size(), 0u);
}

}  // namespace
