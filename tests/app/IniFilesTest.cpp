// The private-profile layer: matching, reading, writing, saves that fail, and number forms.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>

#include "IniFiles.h"
#include "SysUtils.h"
#include "TempFolder.h"

namespace {

// Returns the raw bytes, so carriage returns, NUL bytes and a byte-order mark all take part in the
// comparisons.
std::string ReadText(const std::string &Name) {
    const auto Bytes = ReadFileBytes(Name);
    return {Bytes.begin(), Bytes.end()};
}

void WriteText(const std::string &Name, const std::string &Text) {
    WriteFileBytes(Name, std::vector<std::uint8_t>(Text.begin(), Text.end()));
}

std::vector<std::string> FolderListing(const std::filesystem::path &Folder) {
    std::vector<std::string> Names;
    for (const auto &Entry : std::filesystem::directory_iterator(Folder))
        Names.push_back(Entry.path().filename());
    // A directory iterator promises no order, so the names are sorted before they are compared
    // with a fixed list.
    std::sort(Names.begin(), Names.end());
    return Names;
}

// Permission bits stop this process even when it runs as root: the capabilities that pass
// over them are taken out of the effective set while this lives.
class TWithoutOverrides {
public:
    TWithoutOverrides() {
        // Version 3 of this interface spreads the capability bits over two structures, so both are
        // saved and both are set again. If this call fails the constructor throws before anything
        // has changed.
        if (::syscall(SYS_capget, &FHeader, FSaved) != 0) throw std::runtime_error("capget failed");
        __user_cap_data_struct Reduced[2] = {FSaved[0], FSaved[1]};
        // Only the effective set is reduced. The permitted set stays whole, and that is what
        // allows the destructor to raise the same capabilities again. All three have numbers below
        // 32 and so sit in the first structure.
        Reduced[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        if (::syscall(SYS_capset, &FHeader, Reduced) != 0) throw std::runtime_error("capset failed");
    }
    ~TWithoutOverrides() { ::syscall(SYS_capset, &FHeader, FSaved); }
    // A copy would restore the saved sets a second time, at a moment of its own.
    TWithoutOverrides(const TWithoutOverrides &) = delete;
    TWithoutOverrides &operator=(const TWithoutOverrides &) = delete;

private:
    // A process id of 0 means the calling thread.
    __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct FSaved[2]{};
};

// A full disk, for root as well: no file grows beyond Bytes while this lives.
class TFileSizeLimit {
public:
    // By default SIGXFSZ ends the process when a write crosses the limit. With the signal ignored
    // the write fails with an error instead, which the code under test can then report.
    explicit TFileSizeLimit(rlim_t Bytes) : FOldHandler(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &FSaved);
        // Only the soft limit is lowered. The hard limit keeps its value, since an unprivileged
        // process could not raise it again afterwards.
        const rlimit Limit{Bytes, FSaved.rlim_max};
        if (::setrlimit(RLIMIT_FSIZE, &Limit) != 0) throw std::runtime_error("setrlimit failed");
    }
    // Undoes the steps in reverse: the limit is lifted first, so the signal's old handling does
    // not return while the small limit is still in force.
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    rlimit FSaved{};
    void (*FOldHandler)(int);
};

// Packs the matching rules into one file: a comment that contains an equals sign, blanks around
// keys, values and section names, a key given twice, and a section given twice.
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
    // Of two equal keys the first wins, so Second/Key is "three" and not "shadowed". Of two equal
    // sections likewise only the first is searched, so Late is not found and the default comes
    // back.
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
    // A file that does not exist reads like one without the key.
    EXPECT_EQ(GetPrivateProfileString("First", "Key", "default", Folder / "missing.ini"), "default");
}

TEST(PrivateProfileTest, WritesKeysInPlaceAndKeepsEveryOtherLine) {
    // An existing key's line is rewritten with the caller's spelling, so "k=1" becomes "K=9",
    // while the section line keeps its own. A new key goes below the section's last line that is
    // not blank, ahead of the empty line before the next section. A last line without an end is
    // given one before anything is appended.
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
        // A new folder for each case keeps one case's file from influencing the next.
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
    // A missing file is created, but missing folders are not: the write reports false.
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", Folder / "no/such/folder.ini"));
    // The one entry is new.ini itself, so neither the successful nor the refused write left
    // anything beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), {}), 1) << "no temporary file left";
}

TEST(PrivateProfileTest, WriterRaisesWithTheFullPath) {
    TempFolder Folder;
    // The target name is taken by a folder, so no file can be written there, even by root.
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
        // The write has to raise rather than return quietly. An exception of another type is
        // reported with its text, and the loop goes on to the next case.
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
    // The default, 99, marks refused text and is no case's real value. A sign may stand before
    // "0x" but not after it. Values beyond 32 signed bits are refused rather than wrapped:
    // 2147483648 and 0x80000000 both give the default, while -2147483648 still fits.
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
    // The blanks around 0x1 matter: StrToIntDef refuses a leading blank, so the value can be read
    // as 1 only because the profile layer strips it first.
    WriteText(Ini, "[S]\nflag=2\nno=yes\nhex= 0x1 \nzero=0\n");
    const TIniFile File(Ini);
    // A number other than 0 or 1 also reads as true.
    EXPECT_TRUE(File.ReadBool("S", "flag", false));
    // The text "yes" is not a number, so this false is the default passed in.
    EXPECT_FALSE(File.ReadBool("S", "no", false));
    EXPECT_TRUE(File.ReadBool("S", "hex", false));
    // The default here is true, so false can only have come from the stored zero.
    EXPECT_FALSE(File.ReadBool("S", "zero", true));
    EXPECT_EQ(File.ReadInteger("S", "missing", -7), -7);
    EXPECT_EQ(File.ReadInteger("S", "hex", -7), 1);
}

TEST(PrivateProfileTest, EdgeFilesReadAsWrittenAndKeepEveryOtherByte) {
    const std::string Bom = "\xEF\xBB\xBF";
    const std::string Big(1 << 20, 'x');
    // Built by count, because a NUL inside a plain literal would end the string when it is
    // converted.
    const std::string Nul(1, '\0');
    // Reading removes one pair of double quotes: ""3"" gives "3" with its inner quotes, while a
    // lone quote stays as it is. Rewriting a line keeps that line's own ending, so in the mixed
    // file b=9 still ends in a bare carriage return. A key added to that file gets CR LF, and so
    // does the unfinished line before it.
    const struct {
        const char *Name;
        std::string Before, Section, Key;
        std::optional<std::string> Read;  // nothing: the key is not there
        std::string Value, After;
    } Cases[] = {
        {"byte-order mark", Bom + "[CoderOptions]\r\nBitrate=3\r\n", "CoderOptions", "Bitrate", "3", "4",
         Bom + "[CoderOptions]\r\nBitrate=4\r\n"},
        {"byte-order mark, new key", Bom + "[S]\n", "S", "k", std::nullopt, "1", Bom + "[S]\nk=1\n"},
        {"quoted value", "[S]\nk=\"3\"\n", "S", "k", "3", "4", "[S]\nk=4\n"},
        {"quotes inside blanks", "[S]\nk = \" a b \" \n", "S", "k", " a b ", "c", "[S]\nk=c\n"},
        {"one pair only", "[S]\nk=\"\"3\"\"\n", "S", "k", "\"3\"", "4", "[S]\nk=4\n"},
        {"a lone quote", "[S]\nk=\"\n", "S", "k", "\"", "4", "[S]\nk=4\n"},
        {"empty quotes", "[S]\nk=\"\"\n", "S", "k", "", "4", "[S]\nk=4\n"},
        {"single quotes stay", "[S]\nk='3'\n", "S", "k", "'3'", "4", "[S]\nk=4\n"},
        {"mixed line ends", "[S]\r\na=1\nb=2\rc=3\r\n", "S", "b", "2", "9", "[S]\r\na=1\nb=9\rc=3\r\n"},
        {"mixed line ends, new key", "[S]\r\na=1\nb=2\rc=3", "S", "d", std::nullopt, "4",
         "[S]\r\na=1\nb=2\rc=3\r\nd=4\r\n"},
        {"old Mac line ends", "[S]\rk=1\r", "S", "k", "1", "2", "[S]\rk=2\r"},
        {"section twice: the first counts", "[S]\na=1\n[T]\n[S]\nb=2\n", "S", "b", std::nullopt, "3",
         "[S]\na=1\nb=3\n[T]\n[S]\nb=2\n"},
        {"key before any section", "k=1\n[S]\nj=2\n", "S", "k", std::nullopt, "5", "k=1\n[S]\nj=2\nk=5\n"},
        {"1 MB line", "[S]\nbig=" + Big + "\nk=1\n", "S", "big", Big, "2", "[S]\nbig=2\nk=1\n"},
        {"beside a 1 MB line", "[S]\nbig=" + Big + "\nk=1\n", "S", "k", "1", "2",
         "[S]\nbig=" + Big + "\nk=2\n"},
        {"NUL bytes", "[S]\nk=1" + Nul + "\n" + Nul + "j=2\nn=3\n", "S", "k", "1" + Nul, "4",
         "[S]\nk=4\n" + Nul + "j=2\nn=3\n"},
        {"beside NUL bytes", "[S]\nk=1" + Nul + "\n" + Nul + "j=2\nn=3\n", "S", "n", "3", "4",
         "[S]\nk=1" + Nul + "\n" + Nul + "j=2\nn=4\n"},
    };
    for (const auto &C : Cases) {
        TempFolder Folder;
        const std::string Ini = Folder / "config.ini";
        WriteText(Ini, C.Before);
        // Serves as the default and equals no value in the table, so an absent key can be told
        // apart from an empty one.
        const std::string Missing = "\x01missing";
        const std::string Read = GetPrivateProfileString(C.Section, C.Key, Missing, Ini);
        EXPECT_EQ(Read, C.Read.value_or(Missing)) << C.Name;
        EXPECT_TRUE(WritePrivateProfileString(C.Section, C.Key, C.Value, Ini)) << C.Name;
        EXPECT_EQ(ReadText(Ini), C.After) << C.Name;
        // Reading back through the same layer shows that the key just written is the one a reader
        // finds, even where a later section of the same name also holds it.
        EXPECT_EQ(GetPrivateProfileString(C.Section, C.Key, Missing, Ini), C.Value) << C.Name;
    }
}

TEST(PrivateProfileTest, AReplacedFileKeepsItsModeAndItsLinks) {
    TempFolder Folder;
    const std::string Real = Folder / "real.ini", Link = Folder / "config.ini";
    WriteText(Real, "[S]\nk=1\n");
    ::chmod(Real.c_str(), 0640);
    // The link is relative, so it has to be resolved against the folder it lies in and not the
    // current directory.
    std::filesystem::create_symlink("real.ini", Link);
    EXPECT_TRUE(WritePrivateProfileString("S", "k", "2", Link));
    // Putting a new file in place at the link's own name would turn the link into a plain file and
    // leave real.ini with the old value.
    EXPECT_TRUE(std::filesystem::is_symlink(Link));
    EXPECT_EQ(ReadText(Real), "[S]\nk=2\n");
    struct stat After {};
    ASSERT_EQ(::stat(Real.c_str(), &After), 0);
    // The mask keeps the permission, set-id and sticky bits and drops the file type, which st_mode
    // also carries.
    EXPECT_EQ(After.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderListing(Folder.Path()), (std::vector<std::string>{"config.ini", "real.ini"}));
}

// Each way a save can fail leaves the file byte for byte as it was and nothing beside it.
TEST(PrivateProfileTest, ASaveThatCannotBeDoneLeavesTheFileAsItWas) {
    // Big enough that a rewrite cut short would show.
    std::string Before = "; kept\r\n[CoderOptions]\r\nCopyright=0\r\n";
    // Adds lines of about 70 bytes until the text passes 30000 bytes. That is more than the 24576
    // allowed in the full disk case, so the new content cannot be written in full.
    for (int I = 0; Before.size() < 30000; ++I)
        Before += "Note" + std::to_string(I) + "=" + std::string(60, 'n') + "\r\n";
    Before += "[WindowOptions]\r\nTop=10\r\nLeft=20\r\n";
    const struct {
        const char *Name;
        // Sets up the obstacle once the file exists. In the first case the file itself remains
        // writable and only its folder is closed, yet the save must still be refused.
        void (*Prepare)(const TempFolder &Folder, const std::string &Ini);
        bool FullDisk;
    } Cases[] = {
        {"folder refuses new files",
         [](const TempFolder &Folder, const std::string &) { ::chmod(Folder.Path().c_str(), 0555); }, false},
        {"read-only file", [](const TempFolder &, const std::string &Ini) { ::chmod(Ini.c_str(), 0444); },
         false},
        {"full disk", [](const TempFolder &, const std::string &) {}, true},
    };
    for (const auto &C : Cases) {
        TempFolder Folder;
        const std::string Ini = Folder / "config.ini";
        // Written before the obstacle and the size limit are in place, since the limit would stop
        // this write as well.
        WriteText(Ini, Before);
        C.Prepare(Folder, Ini);
        {
            // The inner block confines both restrictions to the save. They are gone again before
            // the folder's mode is reset and the results are read.
            TWithoutOverrides AsAnyUser;
            std::optional<TFileSizeLimit> Full;
            // The limit can be neither copied nor switched off, so it is constructed in place and
            // only for the case that needs it. It is declared after the capability guard and is
            // therefore lifted first.
            if (C.FullDisk) Full.emplace(24576);
            TIniFile File(Ini);
            try {
                // The changed key stands near the start of the file, so a save that stopped
                // halfway would differ from the original both there and at its missing end.
                File.WriteBool("CoderOptions", "Copyright", true);
                ADD_FAILURE() << C.Name << ": no error";
            } catch (const EIniFileException &E) {
                EXPECT_EQ(E.Message(), "Unable to write to " + Ini) << C.Name;
            }
        }
        ::chmod(Folder.Path().c_str(), 0755);
        EXPECT_EQ(ReadText(Ini), Before) << C.Name;
        // The listing would also show a temporary file that a failed save had left behind.
        EXPECT_EQ(FolderListing(Folder.Path()), std::vector<std::string>{"config.ini"}) << C.Name;
    }
}
