// The rule that keeps a run's outputs off its sources and off each other, with folders whose
// case folding the test decides, and a real case-folding folder where one can be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "CaseFoldingFolder.h"
#include "OutputCollisions.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

using K = TCollisionKind;

// The part of a TCollision the table test compares. Others is compared in order, so {1, 2} and {2,
// 1} would count as different. The reason text is left out here and checked in a test of its own.
struct TSeen {
    std::size_t Index;
    K Kind;
    std::vector<std::size_t> Others;
    bool operator==(const TSeen &) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a failed comparison readably. It
// has to stay in the namespace of TSeen for that. The kind appears as its enum number.
void PrintTo(const TSeen &S, std::ostream *Out) {
    *Out << "{" << S.Index << ", kind " << static_cast<int>(S.Kind) << ", with";
    for (std::size_t I : S.Others) *Out << " " << I;
    *Out << "}";
}

// Directory iteration has no specified order, so the paths are sorted to make two listings of the
// same folder comparable with ==.
std::vector<std::string> Listing(const fs::path &Folder) {
    std::vector<std::string> Names;
    for (const auto &E : fs::recursive_directory_iterator(Folder)) Names.push_back(E.path().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

// A folder of its own, with a probe that folds every letter in fat/ and below and ASCII
// letters only in ascii-only/, and records what it is asked.
struct TScene {
    TScene() {
        for (const char *Folder : {"fat", "plain", "ascii-only", "real"})
            fs::create_directories(Dir / Folder);
        // Gives the folder real/ a second spelling, so that link/x.mp3 and real/x.mp3 are one file
        // under two paths.
        fs::create_directory_symlink(Dir / "real", Dir / "link");
    }
    // Makes the parent folders first, so a name such as "a/x.wav" works in a fresh scene. Folders
    // named by planned outputs alone are not made, which is what the cases with new folders rely
    // on.
    std::string Make(const std::string &Name) const {
        fs::create_directories(fs::path(Dir / Name).parent_path());
        WriteFileBytes(Dir / Name, {1, 2, 3});
        return Dir / Name;
    }
    // The returned probe holds this scene's address, so it must not outlive the scene. Its second
    // argument is ignored, as the answer depends on the path alone.
    TCaseProbe Probe() {
        return [this](const std::string &Folder, bool) {
            Probed.push_back(Folder);
            // The paths are made canonical so that the comparison still holds when the temporary
            // folder itself is reached through a link.
            const std::string Fat = fs::canonical(Dir.Path() / "fat").string();
            const std::string Ascii = fs::canonical(Dir.Path() / "ascii-only").string();
            // rfind with position 0 can match at the very start and nowhere else, so it is a
            // "starts with" test. A path such as fat/New therefore folds like fat itself.
            if (Folder.rfind(Fat, 0) == 0) return TCaseFolding{true, true};
            if (Folder.rfind(Ascii, 0) == 0) return TCaseFolding{true, false};
            return TCaseFolding{};
        };
    }
    // Runs the rule with this scene's probe and keeps the order in which the collisions are
    // returned. Folders probed on the way are added to Probed, which is not cleared between calls.
    std::vector<TSeen> Find(const std::vector<TPlannedOutput> &Plan) {
        std::vector<TSeen> Seen;
        for (const TCollision &C : FindCollisions(Plan, Probe())) Seen.push_back({C.Index, C.Kind, C.Others});
        return Seen;
    }

    TempFolder Dir;
    std::vector<std::string> Probed;
};

// One entry can collide in several ways. With song.wav to song.mp3 as entry 0 and song.mp3 to
// itself as entry 1, entry 0 overwrites the source of 1, while entry 1 is reported twice: as its
// own source and as overwritten by 0.
TEST(OutputCollisions, OutputsAreComparedWithEverySourceAndEveryOtherOutput) {
    const struct {
        const char *What;
        std::vector<std::string> Sources;                       // made before the rule runs
        std::vector<std::pair<std::string, std::string>> Plan;  // relative to the folder; "@" stands for it
        // In the order expected from the rule: by index, and for one index in the order its kinds
        // are listed. An empty list means the plan may run as it stands.
        std::vector<TSeen> Expected;
    } Cases[] = {
        {"outputs of their own", {"a.wav", "b.wav"}, {{"a.wav", "a.mp3"}, {"b.wav", "b.mp3"}}, {}},
        {"the output is its own source", {"x.mp3"}, {{"x.mp3", "x.mp3"}}, {{0, K::OwnSource, {}}}},
        {"the output is another input",
         {"song.wav", "song.mp3"},
         {{"song.wav", "song.mp3"}, {"song.mp3", "song.mp3"}},
         {{0, K::OverwritesSource, {1}}, {1, K::OwnSource, {}}, {1, K::Overwritten, {0}}}},
        {"an input that writes nothing is still a source",
         {"x.wav", "out/x.mp3"},
         {{"x.wav", "out/x.mp3"}, {"out/x.mp3", ""}},
         {{0, K::OverwritesSource, {1}}, {1, K::Overwritten, {0}}}},
        {"three inputs, one output",
         {"a/x.wav", "b/x.flac", "c/x.ogg"},
         {{"a/x.wav", "o/x.mp3"}, {"b/x.flac", "o/x.mp3"}, {"c/x.ogg", "o/x.mp3"}},
         {{0, K::SharedOutput, {1, 2}}, {1, K::SharedOutput, {0, 2}}, {2, K::SharedOutput, {0, 1}}}},
        {"a folder not there yet, spelt two ways",
         {"a/x.wav", "b/x.wav"},
         {{"a/x.wav", "new/./deep/../deep/x.mp3"}, {"b/x.wav", "new/deep/x.mp3"}},
         {{0, K::SharedOutput, {1}}, {1, K::SharedOutput, {0}}}},
        {"one folder through a link",
         {"a/x.wav", "b/x.wav"},
         {{"a/x.wav", "link/x.mp3"}, {"b/x.wav", "real/x.mp3"}},
         {{0, K::SharedOutput, {1}}, {1, K::SharedOutput, {0}}}},
        {"a link to a source as the output",
         {"a.wav", "b.wav"},
         {{"a.wav", "to-b.mp3"}, {"b.wav", "b.mp3"}},
         {{0, K::OverwritesSource, {1}}, {1, K::Overwritten, {0}}}},
        {"names differing in case where the folder folds",
         {"fat/Song.wav", "fat/song.flac"},
         {{"fat/Song.wav", "fat/Song.mp3"}, {"fat/song.flac", "fat/song.mp3"}},
         {{0, K::SharedOutput, {1}}, {1, K::SharedOutput, {0}}}},
        {"a source differing in case where the folder folds",
         {"fat/SONG.MP3", "fat/song.wav"},
         {{"fat/SONG.MP3", "fat/other.mp3"}, {"fat/song.wav", "fat/song.mp3"}},
         {{0, K::Overwritten, {1}}, {1, K::OverwritesSource, {0}}}},
        {"new folders differing in case below a folding one",
         {"a.wav", "b.wav"},
         {{"a.wav", "fat/New/x.mp3"}, {"b.wav", "fat/new/X.mp3"}},
         {{0, K::SharedOutput, {1}}, {1, K::SharedOutput, {0}}}},
        {"names differing in case where the folder does not fold",
         {"plain/Song.wav", "plain/song.flac"},
         {{"plain/Song.wav", "plain/Song.mp3"}, {"plain/song.flac", "plain/song.mp3"}},
         {}},
        {"Cyrillic where only ASCII letters fold",
         {"ascii-only/Песня.wav", "ascii-only/песня.flac"},
         {{"ascii-only/Песня.wav", "ascii-only/Песня.MP3"},
          {"ascii-only/песня.flac", "ascii-only/песня.mp3"}},
         {}},
        {"Cyrillic where every letter folds",
         {"fat/Песня.wav", "fat/песня.flac"},
         {{"fat/Песня.wav", "fat/Песня.MP3"}, {"fat/песня.flac", "fat/ПЕСНЯ.mp3"}},
         {{0, K::SharedOutput, {1}}, {1, K::SharedOutput, {0}}}},
        {"one job named twice",
         {"a.wav"},
         {{"a.wav", "a.mp3"}, {"@/a.wav", "@/./a.mp3"}},
         {{1, K::Repeated, {0}}}},
        {"one source to two outputs", {"a.wav"}, {{"a.wav", "a.mp3"}, {"a.wav", "b.mp3"}}, {}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // A fresh scene for each case, so files made for one cannot become sources or links in the
        // next.
        TScene Scene;
        for (const std::string &S : C.Sources) Scene.Make(S);
        // Made in every scene though one case uses it. A link may be created before its target
        // exists, so scenes without b.wav get a dangling one, which their plans do not name.
        fs::create_symlink(Scene.Dir / "b.wav", Scene.Dir / "to-b.mp3");
        // Turns a name from the table into a full path. An empty output must stay empty, since it
        // stands for an entry that writes nothing; joined to the folder it would become a path.
        // "@/./a.mp3" becomes the folder's path followed by "/./a.mp3", a second spelling of
        // a.mp3.
        auto Placed = [&](const std::string &N) {
            if (N.empty()) return N;
            return N[0] == '@' ? Scene.Dir.Path().string() + N.substr(1) : Scene.Dir / N;
        };
        std::vector<TPlannedOutput> Plan;
        // The label stays empty because it matters to the reason text alone, which Find drops.
        for (const auto &[Source, Output] : C.Plan) Plan.push_back({Placed(Source), Placed(Output), {}});
        EXPECT_EQ(Scene.Find(Plan), C.Expected);
    }
}

// A folder is probed only where two names differ in nothing but case: an ordinary run makes
// no probe file in the user's folders.
TEST(OutputCollisions, FoldersAreProbedOnlyForNamesThatDifferInCase) {
    TScene S;
    const std::string A = S.Make("a.wav"), B = S.Make("b/a.wav"), Upper = S.Make("plain/A.wav");
    // Equal file names in different folders: no two paths differ by case alone, so there is
    // nothing to ask a probe.
    S.Find({{A, S.Dir / "a.mp3", {}}, {B, S.Dir / "b/a.mp3", {}}});
    // The outputs are spelt identically and do collide, but that can be told without knowing how
    // the folder treats case.
    S.Find({{A, S.Dir / "o/x.mp3", {}}, {B, S.Dir / "o/x.mp3", {}}});
    EXPECT_TRUE(S.Probed.empty());
    // Now a.mp3 and A.mp3 meet in one folder, and whether they are one file depends on that
    // folder, so it has to be probed.
    S.Find({{A, S.Dir / "plain/a.mp3", {}}, {Upper, S.Dir / "plain/A.mp3", {}}});
    // Compared as a set, so asking about the same folder more than once is allowed, while asking
    // about any other folder fails the test.
    EXPECT_EQ(std::set<std::string>(S.Probed.begin(), S.Probed.end()),
              std::set<std::string>{fs::canonical(S.Dir / "plain").string()});
}

TEST(OutputCollisions, EachReasonNamesTheOutputAndTheOtherEntriesByTheirLabels) {
    TScene S;
    const std::string Wav = S.Make("song.wav"), Mp3 = S.Make("song.mp3"), Other = S.Make("o/song.flac");
    const std::string Shared = S.Dir / "o/x.mp3";
    // Five entries give six reasons: song.mp3 has two, the others one. The last entry repeats the
    // first, so it is reported as named twice and is not listed again among those overwriting
    // song.mp3. The label "standard input" shows that reasons use labels and not source paths.
    const std::vector<TPlannedOutput> Plan = {{Wav, Mp3, "song.wav"},
                                              {Mp3, Mp3, "song.mp3"},
                                              {Other, Shared, "standard input"},
                                              {Wav, Shared, "again.wav"},
                                              {Wav, Mp3, "song.wav once more"}};
    std::vector<std::string> Reasons;
    for (const TCollision &C : FindCollisions(Plan, S.Probe())) Reasons.push_back(C.Reason);
    EXPECT_EQ(Reasons, (std::vector<std::string>{
                           "its output " + Mp3 + " would overwrite the source song.mp3",
                           "the output " + Mp3 + " would be the source itself",
                           "it would be overwritten by the output of song.wav",
                           "its output " + Shared + " is also the output of again.wav",
                           "its output " + Shared + " is also the output of standard input",
                           "named twice, as song.wav",
                       }));
}

// The first flag of TCaseFolding governs ASCII letters and the second all others, and each works
// without the other. The Greek row shows a final sigma folding to the ordinary one, so "ς" and "Σ"
// both end as "σ". Bytes that are not valid UTF-8 must come through unchanged, even with both
// flags set.
TEST(FoldedName, EachKindOfLetterFoldsOnlyWhereTheFolderFoldsIt) {
    const struct {
        std::string Name;
        TCaseFolding Folding;
        std::string Folded;
    } Cases[] = {
        {"Song.MP3", {}, "Song.MP3"},
        {"Song.MP3", {true, false}, "song.mp3"},
        {"Песня Ёж.MP3", {true, false}, "Песня Ёж.mp3"},
        {"Песня Ёж.MP3", {false, true}, "песня ёж.MP3"},
        {"ΣΟΦΊΑ σοφίας", {true, true}, "σοφία σοφίασ"},
        {"bad \xff\xc3 byte", {true, true}, "bad \xff\xc3 byte"},
        {"日本 ǅ", {true, true}, "日本 ǆ"},
    };
    for (const auto &C : Cases) EXPECT_EQ(FoldedName(C.Name, C.Folding), C.Folded) << C.Name;
}

// Relies on the temporary folder lying on a filesystem that tells case apart. With both spellings
// of a name present, finding the other spelling proves nothing, since they are two files; the
// probe must not take that for folding.
TEST(ProbeCaseFolding, AnOrdinaryFolderFoldsNothingAndIsLeftAsItWas) {
    TempFolder Dir;
    const struct {
        const char *What;
        std::vector<std::string> Files;
        bool MayWrite;
    } Cases[] = {
        {"empty, may write", {}, true},
        {"empty, read only", {}, false},
        {"both spellings of a name", {"Song.mp3", "song.mp3", "Ёж", "ёж"}, false},
        {"names of both kinds", {"Song.mp3", "Песня.mp3"}, false},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        // The case's description doubles as its folder name, which keeps the cases apart inside
        // one temporary folder.
        const fs::path Folder = Dir.Path() / C.What;
        fs::create_directories(Folder);
        for (const std::string &F : C.Files) WriteFileBytes(Folder / F, {1});
        // Taken after the case's own files are written, so any difference later is something the
        // probe left behind or removed.
        const auto Before = Listing(Folder);
        EXPECT_EQ(ProbeCaseFolding(Folder, C.MayWrite), TCaseFolding{});
        EXPECT_EQ(Listing(Folder), Before);
    }
}

TEST(ProbeCaseFolding, AnExfatStickFoldsEveryLetter) {
    TempFolder Dir;
    // Declared after Dir and so destroyed before it, while the folder it was given still exists.
    CaseFoldingFolder Stick(Dir.Path());
    // Not every machine can provide such a folder; a non-empty reason skips the test instead of
    // failing it.
    if (!Stick.Reason().empty()) GTEST_SKIP() << "no case-folding folder: " << Stick.Reason();
    const fs::path Empty = fs::path(Stick.Path()) / "empty", Named = fs::path(Stick.Path()) / "named";
    fs::create_directories(Empty);
    fs::create_directories(Named);
    WriteFileBytes(Named / "Song.mp3", {1});
    WriteFileBytes(Named / "Песня.mp3", {1});
    // The two names here hold ASCII and Cyrillic letters, so both flags can be settled by looking
    // up other spellings, without leave to write.
    EXPECT_EQ(ProbeCaseFolding(Named, false), (TCaseFolding{true, true}));
    // An empty folder offers no name to look up, so the answer depends on being allowed to write;
    // the next check makes sure nothing stays behind.
    EXPECT_EQ(ProbeCaseFolding(Empty, true), (TCaseFolding{true, true}));
    EXPECT_TRUE(Listing(Empty).empty());
    // Nothing to look at and no leave to write: it cannot be told.
    EXPECT_EQ(ProbeCaseFolding(Empty, false), TCaseFolding{});
}

}  // namespace
