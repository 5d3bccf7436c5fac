// brisola-cli --name and --playlist: outputs named and foldered from their tags, below
// --output-dir or beside the source, two sources of one name refused; the playlist of what was
// made read back line by line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Program.h"
#include "SourceFiles.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;
namespace sf = source_files;

const char *const Standard = "{albumartist|artist}/{album}/{tracknumber:02} {title}";

// Each test gets a fixture of its own, and with it a fresh folder. A test writes its sources with
// Flac, calls Run, and then checks Status, the error output and the files found.
class NamesProgram : public ::testing::Test {
protected:
    // Waits for the program to end, so its files can be examined as soon as this returns. Status
    // is overwritten by every call: check it before the next Run.
    Program Run(const std::vector<std::string> &Args) {
        Program P = Program::Start(BRISOLA_CLI, Args, Dir.Path().string());
        Status = P.Wait();
        return P;
    }
    // Makes the folders on the way and returns the full path, ready to be an argument. Tags may
    // repeat a key, which is how a source gets two artists. A file of the same name is made anew
    // by the caller's choice of Name, so keep names distinct within a test.
    std::string Flac(const std::string &Name, const sf::Comments &Tags, double Seconds = 0.5) {
        const std::string Path = Dir / Name;
        fs::create_directories(fs::path(Path).parent_path());
        // Seconds times the rate, cut to whole samples: 0.5 gives 22050.
        const auto Frames = static_cast<std::size_t>(44100 * Seconds);
        sf::WriteFlac(Path, sf::Tone(1000, 44100, 1, Frames), 1, 44100, 16, false, Tags);
        return Path;
    }
    // Every file below Folder, relative to it.
    std::vector<std::string> Files(const std::string &Folder) {
        std::vector<std::string> Found;
        // Throws if Folder does not exist, so callers first make sure that something was written.
        // Folders themselves are not reported, only the files in them.
        for (const auto &E : fs::recursive_directory_iterator(Folder))
            if (E.is_regular_file()) Found.push_back(fs::relative(E.path(), Folder).string());
        // The iterator's order is unspecified. Sorting is by bytes, so expected lists must be too:
        // Latin names come before Cyrillic ones.
        std::sort(Found.begin(), Found.end());
        return Found;
    }
    TempFolder Dir;
    // No test expects -1, so a check made before any Run fails.
    int Status = -1;
};

TEST_F(NamesProgram, OutputsAreNamedFromTheirTagsBelowTheOutputFolderOrBesideTheSource) {
    const std::string Long(300, 'L');
    const std::string A = Flac(
        "in/a.flac",
        {{"ARTIST", "Кино"}, {"ALBUM", "Группа крови"}, {"TRACKNUMBER", "7"}, {"TITLE", "Спокойная ночь"}});
    // Every value here tries to add or climb a folder. Expected are AC_DC for the artist, __ for
    // the album and .._.._escape for the title, while 1/10 gives track 01.
    const std::string B =
        Flac("in/b.flac",
             {{"ARTIST", "AC/DC"}, {"ALBUM", ".."}, {"TRACKNUMBER", "1/10"}, {"TITLE", "../../escape"}});
    // Without an album and a track number this one also shows the placeholders, and their length
    // counts when the title is cut.
    const std::string C = Flac("in/c.flac", {{"ARTIST", "X"}, {"TITLE", Long}});
    const Program P = Run({"-q", "--output-dir", Dir / "out", "--name", Standard, A, B, C});
    ASSERT_EQ(Status, 0) << P.Err();
    // 251 bytes are left for the name before ".mp3". "unknown tracknumber " takes 20 of them, so
    // 231 of the 300 letters remain.
    const std::string Cut(251, 'L');
    EXPECT_EQ(Files(Dir / "out"), (std::vector<std::string>{"AC_DC/__/01 .._.._escape.mp3",
                                                            "X/unknown album/unknown tracknumber " +
                                                                Cut.substr(0, 251 - 20) + ".mp3",
                                                            "Кино/Группа крови/07 Спокойная ночь.mp3"}));
    // Beside the source, with --title over the source's own and the stem.
    const Program Q = Run({"-q", "--title", "Другое", "--name", "{artist}/{title} ({stem})", A});
    ASSERT_EQ(Status, 0) << Q.Err();
    // No --output-dir this time, so the artist's folder is made in the source's own folder, in/.
    // The stem of a.flac gives the (a).
    EXPECT_TRUE(fs::is_regular_file(Dir / "in/Кино/Другое (a).mp3"));
}

TEST_F(NamesProgram, TheTracksOfADiscImageAreNamedFromTheSheet) {
    // These tags differ from the sheet's on purpose: if the image's artist or 2001 appeared in a
    // name, the sheet would not have been given precedence.
    const std::string Image = Flac("disc/disc.flac", {{"ARTIST", "Image artist"}, {"DATE", "2001"}}, 3.0);
    // Only the second track has a performer, so {artist} falls back to the disc's for the first
    // while the album artist stays the same for both. Its index 00:01:10 is one second and 10 of
    // 75 frames, about 1.13 s, well inside the 3 s image.
    const std::string Sheet(
        "REM DATE 1987\nPERFORMER \"Disc Artist\"\nTITLE \"Disc/Title\"\nFILE \"disc.flac\" "
        "WAVE\n  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n  TRACK 02 "
        "AUDIO\n    TITLE \"Second\"\n    PERFORMER \"Guest\"\n    INDEX 01 00:01:10\n");
    WriteFileBytes(Dir / "disc/disc.cue", {Sheet.begin(), Sheet.end()});
    // Only the image is given; the sheet is found beside it by its name.
    const Program P = Run({"-q", "--output-dir", Dir / "out", "--name",
                           "{albumartist|artist}/{year} {album}/{tracknumber:02} {artist} - {title}", Image});
    ASSERT_EQ(Status, 0) << P.Err();
    EXPECT_EQ(Files(Dir / "out"),
              (std::vector<std::string>{"Disc Artist/1987 Disc_Title/01 Disc Artist - First.mp3",
                                        "Disc Artist/1987 Disc_Title/02 Guest - Second.mp3"}));
}

TEST_F(NamesProgram, TwoSourcesOfOneNameAreBothRefusedAndNamed) {
    const sf::Comments Same = {{"ARTIST", "A"}, {"TITLE", "Same"}};
    const std::string One = Flac("one.flac", Same), Two = Flac("two.flac", Same),
                      Other = Flac("x.flac", {{"TITLE", "Other"}});
    const Program P = Run({"-q", "--output-dir", Dir / "out", "--name", "{title}", One, Two, Other});
    // A collision fails the two files concerned and gives status 1, not the 2 of a usage error,
    // because the rest of the run goes on.
    EXPECT_EQ(Status, 1);
    const std::string Err = P.Err();
    // Both must be reported, not just the second one met, so that the user sees which files clash.
    for (const std::string &Source : {One, Two}) {
        SCOPED_TRACE(Source);
        EXPECT_NE(Err.find("brisola-cli: " + Source + ":"), std::string::npos) << Err;
    }
    // Neither source may have produced Same.mp3, while the unrelated third is still converted.
    EXPECT_EQ(Files(Dir / "out"), (std::vector<std::string>{"Other.mp3"}));
}

// Tracks of one image are separate jobs: two that get one name are a collision, never one of
// them converted and the others dropped; the image named twice is still converted once.
TEST_F(NamesProgram, TracksOfOneImageThatGetOneNameAreBothRefusedAndNamed) {
    const struct {
        const char *What;
        std::vector<const char *> Titles;  // of the sheet's tracks; nullptr: none
        std::string Name;
        int Times;  // the image given this often
        // Track numbers counted from 1, as the messages print them.
        std::vector<unsigned> Refused;
        // In sorted order, since it is compared with what Files returns.
        std::vector<std::string> Made;
        int Status;
    } Cases[] = {
        // Tracks without a title are "Track NN", never the image's own title.
        {"an untitled disc",
         {nullptr, nullptr, nullptr},
         "{title}",
         1,
         {},
         {"Track 01.mp3", "Track 02.mp3", "Track 03.mp3"},
         0},
        {"two tracks of one title", {"Song", "Other", "Song"}, "{title}", 1, {1, 3}, {"Other.mp3"}, 1},
        {"the album alone", {"A", "B"}, "{album}", 1, {1, 2}, {}, 1},
        {"the image named twice", {"A", "B"}, "{title}", 2, {}, {"A.mp3", "B.mp3"}, 0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string Folder = Dir / C.What;
        const std::string Image = Flac(std::string(C.What) + "/disc.flac", {}, 3.0);
        std::string Sheet = "FILE \"disc.flac\" WAVE\n";
        // Track T begins at second T, so the 3 s image has room for three tracks; a case with more
        // needs a longer image. The single digit after the 0 limits the sheet to nine.
        for (std::size_t T = 0; T < C.Titles.size(); ++T) {
            Sheet += "  TRACK 0" + std::to_string(T + 1) + " AUDIO\n";
            // A nullptr leaves the TITLE line out altogether, which is not the same as an empty
            // title.
            if (C.Titles[T]) Sheet += "    TITLE \"" + std::string(C.Titles[T]) + "\"\n";
            Sheet += "    INDEX 01 00:0" + std::to_string(T) + ":00\n";
        }
        WriteFileBytes(Folder + "/disc.cue", {Sheet.begin(), Sheet.end()});
        std::vector<std::string> Args = {"-q", "-j1", "--output-dir", Folder + "/out", "--name", C.Name};
        for (int I = 0; I < C.Times; ++I) Args.push_back(Image);
        const Program P = Run(Args);
        EXPECT_EQ(Status, C.Status) << P.Err();
        const std::string Err = P.Err();
        for (const unsigned T : C.Refused) {
            // The colon after the number keeps track 1 from matching a message about track 10.
            const std::string Label = "brisola-cli: " + Image + " track " + std::to_string(T) + ":";
            EXPECT_NE(Err.find(Label), std::string::npos) << Label << "\n" << Err;
        }
        // When every track is refused there may be no output folder at all, and Files would throw
        // on it.
        const std::vector<std::string> Made =
            fs::exists(Folder + "/out") ? Files(Folder + "/out") : std::vector<std::string>{};
        EXPECT_EQ(Made, C.Made);
    }
}

TEST_F(NamesProgram, CommandLinesThatCannotNameAreUsageErrors) {
    const std::string A = Flac("a.flac", {{"TITLE", "T"}});
    // Options that contradict each other or the input. The last two aim the playlist at the source
    // itself and at a.mp3, the output that the source would get.
    const struct {
        std::vector<std::string> Args;
        const char *Says;
    } Cases[] = {
        {{"--name", "{title", A}, "a { without its }"},
        {{"--name", "../{title}", A}, "would leave the output's folder"},
        {{"--name", "{title}", "-o", Dir / "x.mp3", A}, "-o and --name exclude each other"},
        {{"--name-charset", "windows", A}, "--name-charset describes the names of --name"},
        {{"--name", "{title}", "-"}, "standard input"},
        {{"--playlist", Dir / "l.m3u8", "-o", "-", A}, "has no name to list"},
        {{"--playlist", Dir / "l.m3u8", "--shard", "1/2", A}, "a share of --shard has only its own"},
        {{"--playlist", Dir / "none/l.m3u8", A}, "its folder"},
        {{"--playlist", A, A}, "a source or output of this run"},
        {{"--playlist", Dir / "a.mp3", A}, "a source or output of this run"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Says);
        const Program P = Run(C.Args);
        // Status 2 marks a command line refused as a whole, unlike 1, where some files failed and
        // others were made.
        EXPECT_EQ(Status, 2) << P.Err();
        EXPECT_NE(P.Err().find(C.Says), std::string::npos) << P.Err();
        // The refusal has to come before any conversion starts; a.mp3 is where the output would
        // land beside its source.
        EXPECT_FALSE(fs::exists(Dir / "a.mp3"));
    }
}

// Whatever becomes of a file's conversion (its output exists, its sheet is refused, it is the
// sheet itself), no file the run names, finds or would write is replaced by the playlist.
TEST_F(NamesProgram, APlaylistThatWouldBeAFileOfTheRunIsRefusedWhateverItsConversion) {
    const std::string Sheet2 =
        "FILE \"disc.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:01:00\n";
    // The second track begins at 9 s in an image of 3 s, which makes the sheet unusable. The
    // playlist must still not replace the sheet or its image.
    const std::string PastEnd =
        "FILE \"disc.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 00:09:00\n";
    const struct {
        const char *Name;
        // Points into Sheet2 or PastEnd, so those strings have to outlive the table.
        const char *Sheet;  // disc.cue beside disc.flac, if any
        bool OldOutput;     // out/a.mp3 made before
        // Relative to the case's folder, like Inputs; At turns both into full paths.
        const char *Playlist;
        std::vector<std::string> Inputs;
    } Cases[] = {
        {"a source whose output exists", nullptr, true, "a.flac", {"a.flac"}},
        {"an output made before", nullptr, true, "out/a.mp3", {"a.flac", "b.flac"}},
        {"the sheet given", Sheet2.c_str(), false, "disc.cue", {"disc.cue"}},
        {"the sheet beside the image", Sheet2.c_str(), false, "disc.cue", {"disc.flac"}},
        {"the image of a refused sheet", PastEnd.c_str(), false, "disc.flac", {"disc.cue"}},
        {"the sheet of a refused image", PastEnd.c_str(), false, "disc.cue", {"disc.flac"}},
    };
    int Case = 0;
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // A folder for each case, so that no output or sheet of one case is met by the next.
        const std::string Folder = "case" + std::to_string(Case++);
        const auto At = [&](const std::string &Name) { return Dir / (Folder + "/" + Name); };
        Flac(Folder + "/a.flac", {{"TITLE", "A"}});
        Flac(Folder + "/b.flac", {{"TITLE", "B"}});
        Flac(Folder + "/disc.flac", {{"TITLE", "Disc"}}, 3.0);
        if (C.Sheet) WriteFileBytes(At("disc.cue"), {C.Sheet, C.Sheet + std::strlen(C.Sheet)});
        if (C.OldOutput) {
            fs::create_directories(At("out"));
            WriteFileBytes(At("out/a.mp3"), {'o', 'l', 'd'});
        }
        const std::string Playlist = At(C.Playlist);
        // Read before the run so that the check at the end can show the file unchanged byte for
        // byte; the message alone would not prove that it was left alone.
        const auto Before = ReadFileBytes(Playlist);
        std::vector<std::string> Args = {"-q", "--output-dir", At("out"), "--playlist", Playlist};
        for (const std::string &In : C.Inputs) Args.push_back(At(In));
        const Program P = Run(Args);
        EXPECT_EQ(Status, 2) << P.Err();
        EXPECT_NE(P.Err().find("a source or output of this run"), std::string::npos) << P.Err();
        EXPECT_EQ(ReadFileBytes(Playlist), Before);
    }
}

// A file that cannot be opened gives an empty list, which then differs from any expected playlist.
std::vector<std::string> Lines(const std::string &Path) {
    std::ifstream In(Path);
    std::vector<std::string> L;
    for (std::string Line; std::getline(In, Line);) L.push_back(Line);
    return L;
}

TEST_F(NamesProgram, APlaylistListsWhatWasMadeInOrderRelativeToItsFolder) {
    // Two ARTIST comments make one listed artist, joined as "Первый, Second".
    const std::string C =
        Flac("c.flac", {{"ARTIST", "Первый"}, {"ARTIST", "Second"}, {"TITLE", "Песня"}}, 2.0);
    const std::string A = Flac("a.flac", {{"TITLE", "Только название"}}, 1.0);
    // Without tags the stem stands in for the title. The leading # matters later: in an M3U file a
    // line that begins with it is a comment.
    const std::string B = Flac("#b.flac", {}, 1.4);
    WriteFileBytes(Dir / "broken.flac", {'f', 'L', 'a', 'C', 0, 0});
    fs::create_directories(Dir / "lists");
    // An old playlist that is no source or output of the run may be replaced, and nothing of its
    // content may remain.
    WriteFileBytes(Dir / "lists/all.m3u8", {'o', 'l', 'd'});
    // Three jobs may finish in any order, yet the list has to follow the arguments: c, a, b.
    const Program P = Run({"-q", "-j", "3", "--output-dir", Dir / "out", "--playlist", Dir / "lists/all.m3u8",
                           C, Dir / "broken.flac", A, B});
    EXPECT_EQ(Status, 1) << P.Err();  // broken.flac is not converted, and not listed
    EXPECT_EQ(Lines(Dir / "lists/all.m3u8"),
              (std::vector<std::string>{"#EXTM3U", "#EXTINF:2,Первый, Second - Песня", "../out/c.mp3",
                                        "#EXTINF:1,Только название", "../out/a.mp3", "#EXTINF:1,#b",
                                        "../out/#b.mp3"}));
    // Beside the outputs, with --skip-existing: what was converted before is listed too.
    fs::remove(Dir / "out/a.mp3");
    const Program Q = Run(
        {"-q", "--skip-existing", "--output-dir", Dir / "out", "--playlist", Dir / "out/list.m3u8", C, A, B});
    ASSERT_EQ(Status, 0) << Q.Err();
    // Beside the outputs the paths are bare names, except that #b.mp3 needs ./ in front to be read
    // as a path and not as a comment.
    EXPECT_EQ(Lines(Dir / "out/list.m3u8"),
              (std::vector<std::string>{"#EXTM3U", "#EXTINF:2,Первый, Second - Песня", "c.mp3",
                                        "#EXTINF:1,Только название", "a.mp3", "#EXTINF:1,#b", "./#b.mp3"}));
    for (const auto &E : fs::directory_iterator(Dir / "out"))
        EXPECT_EQ(E.path().string().find(".part"), std::string::npos) << E.path();
}

// A playlist's folder reached through a link: its paths lead from the folder it really is in.
TEST_F(NamesProgram, APlaylistReachedThroughALinkListsPathsFromItsRealFolder) {
    const std::string A = Flac("a.flac", {{"TITLE", "A"}});
    fs::create_directories(Dir / "real/lists");
    fs::create_directories(Dir / "music");
    // The target is relative to the folder holding the link, so L leads to real/lists below the
    // same temporary folder.
    fs::create_directory_symlink("real/lists", Dir / "L");
    fs::create_directory_symlink("music", Dir / "M");
    const Program P = Run({"-q", "--output-dir", Dir / "M/mp3", "--playlist", Dir / "L/p.m3u8", A});
    ASSERT_EQ(Status, 0) << P.Err();
    const std::vector<std::string> L = Lines(Dir / "real/lists/p.m3u8");
    ASSERT_EQ(L.size(), 3u);
    // Worked out from the link's own place, the path would go up one level only, and from
    // real/lists that ends in real/, where there is no music. Two levels up is right.
    EXPECT_EQ(L[2], "../../music/mp3/a.mp3");
    // Resolves the listed path as a player would, from the playlist's real folder.
    EXPECT_TRUE(fs::is_regular_file(fs::path(Dir / "real/lists") / L[2])) << L[2];
}

// #EXTINF gives the seconds that play, without the encoder's delay and padding, rounded.
TEST_F(NamesProgram, APlaylistGivesTheSecondsThatPlay) {
    const struct {
        double Seconds;
        const char *Listed;
    } Cases[] = {{4.49, "#EXTINF:4,"}, {4.51, "#EXTINF:5,"}, {0.3, "#EXTINF:0,"}, {2.0, "#EXTINF:2,"}};
    std::vector<std::string> Args = {"-q", "--output-dir", Dir / "out", "--playlist", Dir / "l.m3u8"};
    int Case = 0;
    for (const auto &C : Cases) Args.push_back(Flac("s" + std::to_string(Case++) + ".flac", {}, C.Seconds));
    const Program P = Run(Args);
    ASSERT_EQ(Status, 0) << P.Err();
    const std::vector<std::string> L = Lines(Dir / "l.m3u8");
    // One header and two lines for each source, 9 in all. It has to hold before the loop indexes
    // into L.
    ASSERT_EQ(L.size(), 1 + 2 * std::size(Cases));
    // The #EXTINF lines are at 1, 3, 5 and 7, with the paths between them. The files have no tags,
    // so the text after the comma is the stem, s0 to s3.
    for (std::size_t i = 0; i < std::size(Cases); ++i)
        EXPECT_EQ(L[1 + 2 * i], Cases[i].Listed + std::string("s") + std::to_string(i)) << Cases[i].Seconds;
}

}  // namespace
