// The program finds its own files beside itself (build folder, copied folder) or in the
// installed tree around bin/.
#include <gtest/gtest.h>

#include "ProgramFiles.h"
#include "TempFolder.h"

namespace {

// Makes the missing parent folders too, so a test can name a deep path directly. The stream is a
// temporary, so the file is closed when the statement ends.
void Touch(const std::filesystem::path &File) {
    std::filesystem::create_directories(File.parent_path());
    std::ofstream(File) << "x";
}

class ProgramFilesTest : public ::testing::Test {
protected:
    TempFolder Tree;
    // Ends with a slash because the tests form the expected names by appending straight to it.
    std::string Bin() const { return (Tree.Path() / "bin").string() + "/"; }
};

TEST_F(ProgramFilesTest, BesideTheProgramWinsOverTheInstalledTree) {
    Touch(Tree.Path() / "bin/HHCtrl.ocx");
    Touch(Tree.Path() / "lib/brisola/HHCtrl.ocx");
    Touch(Tree.Path() / "bin/Помощь/Помощь.chm");
    Touch(Tree.Path() / "share/brisola/Помощь/Помощь.chm");
    EXPECT_EQ(ProgramLibraryFile(Bin(), "HHCtrl.ocx"), Bin() + "HHCtrl.ocx");
    EXPECT_EQ(ProgramDataFile(Bin(), "Помощь/Помощь.chm"), Bin() + "Помощь/Помощь.chm");
}

TEST_F(ProgramFilesTest, InstalledTreeIsFoundFromBin) {
    Touch(Tree.Path() / "lib/brisola/HHCtrl.ocx");
    Touch(Tree.Path() / "share/brisola/Помощь/Помощь.chm");
    // Nothing creates bin/ in this test, so recognising the tree must work from the neighbouring
    // folders, and the expected paths contain no "bin/.." step.
    EXPECT_TRUE(InInstalledTree(Bin()));
    EXPECT_EQ(ProgramLibraryFile(Bin(), "HHCtrl.ocx"), (Tree.Path() / "lib/brisola/HHCtrl.ocx").string());
    EXPECT_EQ(ProgramDataFile(Bin(), "Помощь/Помощь.chm"),
              (Tree.Path() / "share/brisola/Помощь/Помощь.chm").string());
}

TEST_F(ProgramFilesTest, MissingFileIsNamedBesideTheProgram) {
    std::filesystem::create_directories(Tree.Path() / "bin");
    // A lone bin/ folder does not make an installed tree. Both lookups then still return a name,
    // that of a file which does not exist, rather than raising an error.
    EXPECT_FALSE(InInstalledTree(Bin()));
    EXPECT_EQ(ProgramLibraryFile(Bin(), "HHCtrl.ocx"), Bin() + "HHCtrl.ocx");
    EXPECT_EQ(ProgramDataFile(Bin(), "Помощь/Помощь.chm"), Bin() + "Помощь/Помощь.chm");
}

}  // namespace
