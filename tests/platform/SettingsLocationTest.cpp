// config.ini beside the program when its folder can be written, else in the user's
// configuration folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include "SettingsLocation.h"
#include "TempFolder.h"

namespace {

struct PlaceCase {
    const char *name;
    // The answers the two fake callbacks give: whether the program's folder can be written, and
    // whether it lies in an installed tree.
    bool writable, installed;
    const char *xdg;
    const char *expected;
};

// The program's folder is /opt/brisola/ and the home folder /home/u in each case. Being installed
// outranks being writable, as the last row shows, and "rel/conf" is passed over because it is not
// an absolute path.
const PlaceCase kPlaceCases[] = {
    {"WritableFolderKeepsItBeside", true, false, "/xdg", "/opt/brisola/config.ini"},
    {"ReadOnlyFolderUsesXdgConfigHome", false, false, "/xdg", "/xdg/brisola/config.ini"},
    {"WithoutXdgConfigHomeTheDefaultUnderHome", false, false, "", "/home/u/.config/brisola/config.ini"},
    {"RelativeXdgConfigHomeIsIgnored", false, false, "rel/conf", "/home/u/.config/brisola/config.ini"},
    {"InstalledTreeWritableByRootStillUsesTheUserFolder", true, true, "/xdg", "/xdg/brisola/config.ini"},
};

class SettingsPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(SettingsPlace, FollowsTheFolderThatCanBeWritten) {
    const PlaceCase &c = GetParam();
    std::string Asked;
    // Environment, home and both questions about the disk are handed in, so the choice is tested
    // without touching real folders or depending on who runs the test.
    const TSettingsPlaces Places{c.xdg, "/home/u",
                                 [&](const std::string &Folder) {
                                     Asked = Folder;
                                     return c.writable;
                                 },
                                 [&](const std::string &) { return c.installed; }};
    EXPECT_EQ(SettingsFileName("/opt/brisola/", Places), c.expected);
    // For an installed program the outcome does not depend on write access, so the test leaves
    // open whether that question is asked at all.
    if (!c.installed) {
        EXPECT_EQ(Asked, "/opt/brisola/") << "the program's folder decides";
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsPlace, ::testing::ValuesIn(kPlaceCases),
                         [](const auto &Info) { return std::string(Info.param.name); });

TEST(SettingsPlaceCheck, AccessDecidesForTheRunningUser) {
    TempFolder Folder;
    const TSettingsPlaces Places = CurrentSettingsPlaces();
    EXPECT_TRUE(Places.CanWrite(Folder.Path().string() + "/"));
    // A folder that does not exist cannot take the file, for root too.
    EXPECT_FALSE(Places.CanWrite((Folder.Path() / "missing").string() + "/"));
    // Root passes permission checks regardless of the mode bits, so only the part below is
    // skipped; the checks above have run by then.
    if (::geteuid() == 0) GTEST_SKIP() << "a read-only folder does not stop root";
    std::filesystem::permissions(Folder.Path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    // An EXPECT and not an ASSERT, so the write permission is given back below even when the check
    // fails.
    EXPECT_FALSE(Places.CanWrite(Folder.Path().string() + "/"));
    std::filesystem::permissions(Folder.Path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

TEST(SettingsPlaceCheck, SaveCreatesTheUserFolder) {
    TempFolder Folder;
    const std::string File = (Folder.Path() / "conf/brisola/config.ini").string();
    // Takes the name of the file, not of the folder, and has to make two missing levels, conf and
    // conf/brisola.
    CreateSettingsFolder(File);
    EXPECT_TRUE(std::filesystem::is_directory(Folder.Path() / "conf/brisola"));
}

}  // namespace
