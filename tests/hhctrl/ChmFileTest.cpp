// Reading a compiled help file made by chmcmd from the sample sources.
#include <gtest/gtest.h>

#include <filesystem>

#include "ChmFile.h"

namespace {

// Each test opens the sample afresh with its own ChmFile, so no test depends on what another one
// read.
class ChmFileTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a sample that was not built is
    // reported by its path and not as an exception from the ChmFile constructor.
    void SetUp() override { ASSERT_TRUE(std::filesystem::exists(SAMPLE_CHM)) << SAMPLE_CHM; }
};

TEST_F(ChmFileTest, ReadsPagesPicturesAndStyleSheetsByAnySpellingOfTheirPath) {
    const ChmFile File(SAMPLE_CHM);
    const auto Index = File.Read("index.html");
    ASSERT_TRUE(Index);
    EXPECT_NE(Index->find("Первая страница"), std::string::npos);
    // All these spellings must reach an object: a leading slash or none, dot steps, doubled
    // slashes, backslashes. INDEX.HTML shows that the lookup ignores letter case too.
    for (const char *Path : {"/index.html", "./index.html", "pages/../index.html", "INDEX.HTML",
                             "pages\\page.html", "/pages//page.html", "pages/dot.png", "style.css"})
        EXPECT_TRUE(File.Read(Path)) << Path;
    const auto Picture = File.Read("pages/dot.png");
    ASSERT_TRUE(Picture);
    // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
    // Finding them there shows that binary data keeps its first bytes.
    EXPECT_EQ(Picture->substr(1, 3), "PNG");
    // Folders are not objects, with or without the closing slash. The empty path normalizes to
    // "/", so it fails just as the root does.
    for (const char *Path : {"missing.html", "pages", "pages/", "/", ""})
        EXPECT_FALSE(File.Read(Path)) << Path;
}

TEST_F(ChmFileTest, KnowsItsTitleStartPageContentsAndIndex) {
    const ChmFile File(SAMPLE_CHM);
    EXPECT_EQ(File.Title(), "Образец справки");
    EXPECT_EQ(File.DefaultTopic(), "index.html");
    EXPECT_TRUE(File.Read(File.ContentsFile())) << File.ContentsFile();
    EXPECT_TRUE(File.Read(File.IndexFile())) << File.IndexFile();
}

TEST_F(ChmFileTest, ListsItsOwnObjectsOnly) {
    const ChmFile File(SAMPLE_CHM);
    auto Objects = File.Objects();
    // The order of Objects() is no part of the check, so the copy is sorted first. The comparison
    // is for equality: a folder or an internal entry of the file format in the list would fail it.
    std::sort(Objects.begin(), Objects.end());
    EXPECT_EQ(Objects, (std::vector<std::string>{"/index.html", "/pages/dot.png", "/pages/page.html",
                                                 "/sample.hhc", "/sample.hhk", "/style.css"}));
}

TEST_F(ChmFileTest, ContextNumbersOfTheProjectsMapLeadToTheirTopics) {
    const ChmFile File(SAMPLE_CHM);
    EXPECT_EQ(File.ContextTopic(10), "/index.html");
    EXPECT_EQ(File.ContextTopic(20), "/pages/page.html");
    // 11 lies right beside the mapped 10, and the other two are the ends of the range: a number
    // without a mapping gives an empty result, never the nearest topic.
    for (const uint32_t Unmapped : {0u, 11u, 0xFFFFFFFFu})
        EXPECT_FALSE(File.ContextTopic(Unmapped)) << Unmapped;
}

TEST(ChmFileOpen, RefusesMissingAndForeignFiles) {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // folder.
    const auto Folder = std::filesystem::temp_directory_path() / ("chmfile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder);
    const auto Foreign = Folder / "text.chm";
    {
        std::FILE *F = std::fopen(Foreign.c_str(), "wb");
        ASSERT_NE(F, nullptr);
        std::fputs("not a help file at all", F);
        // The text is buffered until the file is closed, so this must come before ChmFile reads
        // it.
        std::fclose(F);
    }
    // Both failures come out of the constructor as std::runtime_error, so a ChmFile that exists
    // has been opened.
    EXPECT_THROW(ChmFile((Folder / "missing.chm").string()), std::runtime_error);
    EXPECT_THROW(ChmFile(Foreign.string()), std::runtime_error);
    std::filesystem::remove_all(Folder);
}

TEST(NormalizeObjectPath, GivesOneLeadingSlashAndNoDotSteps) {
    // Steps above the root are dropped: "../../x.html" has nothing to go up from and gives
    // "/x.html". In "./a/../a/b.html" the first "a" is cancelled by the step up, which leaves
    // "/a/b.html".
    const std::vector<std::pair<std::string, std::string>> Cases = {{"a/b.html", "/a/b.html"},
                                                                    {"/a/b.html", "/a/b.html"},
                                                                    {"./a/../a/b.html", "/a/b.html"},
                                                                    {"a//b.html", "/a/b.html"},
                                                                    {"a\\b.html", "/a/b.html"},
                                                                    {"../../x.html", "/x.html"},
                                                                    {"", "/"},
                                                                    {"Помощь/стр.html", "/Помощь/стр.html"}};
    for (const auto &[In, Out] : Cases) EXPECT_EQ(NormalizeObjectPath(In), Out) << In;
}

}  // namespace
