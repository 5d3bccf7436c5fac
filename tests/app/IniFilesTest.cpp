// The private-profile layer: matching, reading, writing in place, and number forms.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "IniFiles.h"
#include "SysUtils.h"
#include "TempFolder.h"

namespace {

std::string ReadText(const std::string &Name) {
    const auto Bytes = ReadFileBytes(Name);
    return {Bytes.begin(), Bytes.end()};
}

void WriteText(const std::string &Name, const std::string &Text) {
    WriteFileBytes(Name, std::vector<std::uint8_t>(Text.begin(), Text.end()));
}

const char *const Sample = "; comment=1\n"
                           "[First]\n"
                           "Key=one\n"
                           "  Spaced Key  =  two words  \n"
                           "[ Second ]\n"
                           "key=three\n"
                           "Key=shadowed\n"
                           "[First]\n"
                           "Late=ignored\n";

}  // namespace

TEST(PrivateProfileTest, ReadsNamesWithoutRegardToCaseOrBlanks) {
    TempFolder Folder;
    const std::string Ini = Folder / "a.ini";
    WriteText(Ini, Sample);
    const struct {
        const char *Section, *Key, *Expected;
    } Cases[] = {
        {"First", "Key", "one"},          {"FIRST", "key", "one"},          {" first ", " KEY ", "one"},
        {"First", "spaced key", "two words"}, {"Second", "Key", "three"},   {"second", "KEY", "three"},
        {"First", "Late", "default"},     {"First", "comment", "default"},  {"Third", "Key", "default"},
        {"First", "Missing", "default"},
    };
    for (const auto &C : Cases)
        EXPECT_EQ(GetPrivateProfileString(C.Section, C.Key, "default", Ini), C.Expected)
            << C.Section << "/" << C.Key;
    EXPECT_EQ(GetPrivateProfileString("First", "Key", "default", Folder / "missing.ini"), "default");
}

TEST(PrivateProfileTest, WritesKeysInPlaceAndKeepsEveryOtherLine) {
    const struct {
        const char *Name, *Before, *Section, *Key, *Value, *After;
    } Cases[] = {
        {"existing key", "a\n[S]\nk=1\nother=2\n", "s", "K", "9", "a\n[S]\nK=9\nother=2\n"},
        {"new key after the section's last line", "[S]\nx=1\n\n[T]\ny=2\n", "S", "k", "5",
         "[S]\nx=1\nk=5\n\n[T]\ny=2\n"},
        {"new section at the end", "[S]\nx=1", "T", "k", "5", "[S]\nx=1\n[T]\nk=5\n"},
        {"crlf file keeps crlf", "[S]\r\nx=1\r\n", "S", "y", "2", "[S]\r\nx=1\r\ny=2\r\n"},
        {"empty file", "", "S", "k", "v", "[S]\nk=v\n"},
        {"comment lines are no keys", "[S]\n;k=1\n", "S", "k", "2", "[S]\n;k=1\nk=2\n"},
        {"first of two sections", "[S]\na=1\n[S]\nb=1\n", "S", "b", "2", "[S]\na=1\nb=2\n[S]\nb=1\n"},
    };
    for (const auto &C : Cases) {
        TempFolder Folder;
        const std::string Ini = Folder / "a.ini";
        WriteText(Ini, C.Before);
        EXPECT_TRUE(WritePrivateProfileString(C.Section, C.Key, C.Value, Ini)) << C.Name;
        EXPECT_EQ(ReadText(Ini), C.After) << C.Name;
    }
}

TEST(PrivateProfileTest, CreatesAMissingFileAndRefusesAMissingFolder) {
    TempFolder Folder;
    const std::string Ini = Folder / "new.ini";
    EXPECT_TRUE(WritePrivateProfileString("S", "k", "v", Ini));
    EXPECT_EQ(ReadText(Ini), "[S]\nk=v\n");
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", Folder / "no/such/folder.ini"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), {}), 1) << "no temporary file left";
}

TEST(PrivateProfileTest, WriterRaisesWithTheFullPath) {
    TempFolder Folder;
    std::filesystem::create_directory(Folder / "config.ini");
    const struct {
        const char *Name;
        std::string Ini;
    } Cases[] = {
        {"a folder where the file should be", Folder / "config.ini"},
        // The system cannot even look such a name up.
        {"a folder name longer than the system allows", Folder / (std::string(300, 'a') + "/config.ini")},
    };
    for (const auto &C : Cases) {
        TIniFile File(C.Ini);
        try {
            File.WriteInteger("CoderOptions", "Copyright", 1);
            ADD_FAILURE() << C.Name << ": no error";
        } catch (const EIniFileException &E) {
            EXPECT_EQ(E.Message(), "Unable to write to " + C.Ini) << C.Name;
        } catch (const std::exception &E) {
            ADD_FAILURE() << C.Name << ": " << E.what();
        }
    }
}

TEST(PrivateProfileTest, NumbersAreDecimalWithSignOrHexadecimal) {
    const struct {
        const char *Text;
        std::int32_t Expected;
    } Cases[] = {
        {"0", 0},        {"7", 7},          {"-1", -1},        {"+12", 12},     {"0x3", 3},
        {"0X1f", 31},    {"-0x10", -16},    {"2147483647", 2147483647},     {"-2147483648", INT32_MIN},
        {"", 99},        {"yes", 99},       {"3x", 99},        {"0x", 99},      {"0xg", 99},
        {"--1", 99},     {"+-1", 99},       {"0x-1", 99},      {"1.5", 99},     {"2147483648", 99},
        {"0x80000000", 99}, {" 1", 99},     {"$10", 99},
    };
    for (const auto &C : Cases) EXPECT_EQ(StrToIntDef(C.Text, 99), C.Expected) << '"' << C.Text << '"';
}

TEST(PrivateProfileTest, ReaderTakesDefaultsForWhatIsNotANumber) {
    TempFolder Folder;
    const std::string Ini = Folder / "a.ini";
    WriteText(Ini, "[S]\nflag=2\nno=yes\nhex= 0x1 \nzero=0\n");
    const TIniFile File(Ini);
    EXPECT_TRUE(File.ReadBool("S", "flag", false));
    EXPECT_FALSE(File.ReadBool("S", "no", false));
    EXPECT_TRUE(File.ReadBool("S", "hex", false));
    EXPECT_FALSE(File.ReadBool("S", "zero", true));
    EXPECT_EQ(File.ReadInteger("S", "missing", -7), -7);
    EXPECT_EQ(File.ReadInteger("S", "hex", -7), 1);
}

TEST(PrivateProfileTest, ReadOnlyFileIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "every file is writable for root";
    TempFolder Folder;
    const std::string Ini = Folder / "a.ini";
    WriteText(Ini, "[S]\nk=1\n");
    ::chmod(Ini.c_str(), 0444);
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "2", Ini));
    EXPECT_EQ(ReadText(Ini), "[S]\nk=1\n");
}
