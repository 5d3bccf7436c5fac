// The converter as one step of a scheduler's batch: lists, shares, resuming, the report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Converter.h"
#include "FakeLame.h"
#include "PartLock.h"
#include "Report.h"
#include "TempFolder.h"
#include "WaveFile.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Names = std::set<std::string>;

// A row with N of 0 must throw UsageError. For "auto" the accepted rows fit K = (ID - MIN) / STEP
// + 1 and N = COUNT, so task 5 of 1, 3, 5 gets (5 - 1) / 2 + 1 = 3 of 3.
TEST(ConverterShare, KOfNOrTheSlurmArrayTasksShare) {
    using Env = std::map<std::string, std::string>;
    // SLURM_ARRAY_TASK_STEP is left out on purpose: without it the step counts as 1, so task 3
    // from a minimum of 1 takes share 3 of 4.
    const Env Task3Of4{
        {"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}};
    // The refused "auto" rows each break the even spacing that the formula needs. ID 5 from 1 with
    // COUNT 4 would be share 5/4; ID 2 from 1 with STEP 2 lies between two tasks; and a MAX of 17
    // does not fit two tasks from 3 at step 1, which would end at 4. A sign, a blank or a third
    // number in K/N is refused too, not skipped over.
    const struct {
        std::string Text;
        Env Environment;
        unsigned K, N;  // 0: refused
    } Cases[] = {
        {"1/4", {}, 1, 4},
        {"4/4", {}, 4, 4},
        {"1/1", {}, 1, 1},
        {"auto", Task3Of4, 3, 4},
        {"auto",
         {{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "2"}},
         1,
         2},
        {"auto",  // --array=1-5:2: tasks 1, 3, 5
         {{"SLURM_ARRAY_TASK_ID", "5"},
          {"SLURM_ARRAY_TASK_MIN", "1"},
          {"SLURM_ARRAY_TASK_COUNT", "3"},
          {"SLURM_ARRAY_TASK_STEP", "2"}},
         3,
         3},
        {"0/4", {}, 0, 0},
        {"5/4", {}, 0, 0},
        {"x/y", {}, 0, 0},
        {"1/0", {}, 0, 0},
        {"4", {}, 0, 0},
        {"/4", {}, 0, 0},
        {"1/", {}, 0, 0},
        {"1/4/5", {}, 0, 0},
        {"+1/4", {}, 0, 0},
        {"-1/4", {}, 0, 0},
        {" 1/4", {}, 0, 0},
        {"1/99999999999", {}, 0, 0},
        {"auto", {}, 0, 0},
        {"auto", {{"SLURM_ARRAY_TASK_ID", "3"}}, 0, 0},
        {"auto",
         {{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
         0,
         0},
        {"auto",
         {{"SLURM_ARRAY_TASK_ID", "2"},
          {"SLURM_ARRAY_TASK_MIN", "1"},
          {"SLURM_ARRAY_TASK_COUNT", "3"},
          {"SLURM_ARRAY_TASK_STEP", "2"}},
         0,
         0},
        {"auto",  // --array=1-4 as Slurm tells it
         {{"SLURM_ARRAY_TASK_ID", "4"},
          {"SLURM_ARRAY_TASK_MIN", "1"},
          {"SLURM_ARRAY_TASK_MAX", "4"},
          {"SLURM_ARRAY_TASK_COUNT", "4"},
          {"SLURM_ARRAY_TASK_STEP", "1"}},
         4,
         4},
        {"auto",  // --array=3,17: a list, whose tasks would take shares 1/2 and none
         {{"SLURM_ARRAY_TASK_ID", "3"},
          {"SLURM_ARRAY_TASK_MIN", "3"},
          {"SLURM_ARRAY_TASK_MAX", "17"},
          {"SLURM_ARRAY_TASK_COUNT", "2"},
          {"SLURM_ARRAY_TASK_STEP", "1"}},
         0,
         0},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Text + " with " + std::to_string(C.Environment.size()) + " variables");
        // Takes the place of getenv, with null for a variable that is not set, so the result does
        // not depend on the environment the test itself runs in. The returned pointer points into
        // C.Environment, which outlives the call.
        const auto Get = [&](const char *Name) -> const char * {
            const auto It = C.Environment.find(Name);
            return It == C.Environment.end() ? nullptr : It->second.c_str();
        };
        if (C.N == 0) {
            EXPECT_THROW(ParseShare(C.Text, Get), UsageError);
            continue;
        }
        const Share S = ParseShare(C.Text, Get);
        EXPECT_EQ(S.K, C.K);
        EXPECT_EQ(S.N, C.N);
    }
    // The table's row of "auto" with no variables already requires the throw; here the wording is
    // compared, which has to name the three variables a user must look for.
    try {
        ParseShare("auto", [](const char *) -> const char * { return nullptr; });
    } catch (const UsageError &E) {
        EXPECT_EQ(std::string(E.what()),
                  "--shard auto is for a Slurm array task: SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN and "
                  "SLURM_ARRAY_TASK_COUNT are not all set");
    }
}

// All of these are refused by ParseOptions alone, before a file is looked for, so a.wav need not
// exist. The message is compared whole, because it is what the user gets to see.
TEST(ConverterShare, CommandLinesThatCannotWork) {
    // The clashes are between options that are each valid alone: standard input has one reader, so
    // it can be neither dealt out among shares nor be both the list and an input, and -0 without
    // --files-from has no list to describe.
    const struct {
        Args Line;
        std::string Message;
    } Cases[] = {
        {{"--shard", "0/4", "a.wav"}, "--shard 0/4 is no share: give K/N with 1 <= K <= N, or auto"},
        {{"--shard", "5/4", "a.wav"}, "--shard 5/4 is no share: give K/N with 1 <= K <= N, or auto"},
        {{"--shard", "x/y", "a.wav"}, "--shard x/y is no share: give K/N with 1 <= K <= N, or auto"},
        {{"--shard", "1/2", "-"}, "standard input cannot be shared out; --shard needs files"},
        {{"--files-from", "-", "-"}, "standard input (-) can be read once"},
        {{"-0", "a.wav"}, "-0 describes the list of --files-from"},
        {{"--skip-existing", "-f", "a.wav"}, "--skip-existing and --force exclude each other"},
        {{"--skip-existing"}, "no input files"},
    };
    for (const auto &C : Cases) {
        try {
            ParseOptions(C.Line);
            ADD_FAILURE() << C.Message << ": accepted";
        } catch (const UsageError &E) {
            EXPECT_EQ(E.what(), C.Message);
        }
    }
    EXPECT_EQ(ParseOptions({"--files-from", "list"}).FilesFrom, "list");  // a list alone is enough
}

// File names are bytes and need not be UTF-8, while a JSON line has to be. Each byte that belongs
// to no valid character becomes one U+FFFD (EF BF BD), so the three bytes of the surrogate give
// three of them and the overlong pair gives two.
TEST(ConverterReport, NamesFromOutsideBecomeValidJsonStrings) {
    const struct {
        std::string In, Out;
    } Cases[] = {
        {"plain.wav", "\"plain.wav\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("\x01\x1f\x7f") + '\0', "\"\\u0001\\u001f\\u007f\\u0000\""},
        {"Помощь €𝄞", "\"Помощь €𝄞\""},
        {"bad\xff.wav", "\"bad\xEF\xBF\xBD.wav\""},
        {"cut\xD0", "\"cut\xEF\xBF\xBD\""},                            // a character cut short
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // an overlong '/'
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // past U+10FFFF
    };
    for (const auto &C : Cases) EXPECT_EQ(JsonString(C.In), C.Out) << C.In;

    ReportLine Done{"a.wav", "a.mp3", "done", "", 1.5, 4096, 0.25};
    // Seconds and wall are printed with three decimals whatever their value, so 1.5 becomes 1.500.
    // The closing newline belongs to the record, which keeps one record per line when runs append
    // to the same report.
    EXPECT_EQ(
        ReportJson(Done, "node1", {2, 4}),
        "{\"source\":\"a.wav\",\"output\":\"a.mp3\",\"status\":\"done\",\"message\":\"\",\"seconds\":1.500,"
        "\"bytes\":4096,\"wall\":0.250,\"host\":\"node1\",\"share\":\"2/4\"}\n");
    // An empty output name is written as null and not as "", so a reader of the report can tell
    // that no output was planned for this input.
    ReportLine Refused{"gone.wav", "", "failed", "No such file or directory"};
    EXPECT_NE(ReportJson(Refused, "h", {}).find("\"output\":null,"), std::string::npos);
}

// A file that is absent or cannot be opened gives an empty string and no error, so compare the
// result with a text that is not empty.
std::string Contents(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Runs the converter within the test process, on files in a temporary folder, with the fake
// library as encoder. A test makes its inputs with WaveFile and Text, calls Run, and then looks at
// the exit status, at Out and Err, at the folder through In, and at the report through
// ReportLines.
class BatchStep : public ::testing::Test {
public:
    // The calls counted by Fake() live in one object for the whole program. Without the reset, a
    // count of beInitStream would include the streams of earlier tests.
    void SetUp() override { ResetFake(); }

    std::string WaveFile(const std::string &Name, std::size_t DataBytes = 16) {
        const std::string Path = Dir / Name;
        // Lets Name hold folders, as in "tree/sub/c.wav"; folders that are there already are no
        // error.
        fs::create_directories(fs::path(Path).parent_path());
        // Data comes in blocks of 4 bytes, one sample for each of two channels, so the default 16
        // bytes are 4 blocks.
        WriteFileBytes(Path, Wave(4, std::vector<std::uint8_t>(DataBytes, 1)));
        return Path;
    }
    std::string Text(const std::string &Name, const std::string &Contents) {
        const std::string Path = Dir / Name;
        // Binary mode keeps NUL and newline bytes as given, which the lists for -0 depend on. The
        // unnamed stream closes at the end of the statement, so the file is complete when its path
        // is returned.
        std::ofstream(Path, std::ios::binary) << Contents;
        return Path;
    }
    // Out and Err are cleared first and so hold the texts of the last run alone. Exceptions from
    // ParseOptions and RunConverter pass through to the test, which is how a list or report that
    // cannot be opened is caught.
    int Run(Args Line) {
        Err.str("");
        Out.str("");
        // One job keeps the encoding in this process, where the counts and hooks of Fake() can be
        // seen and set by the test.
        Line.insert(Line.begin(), {"-j", "1"});
        ConverterConsole Console{Out, Err, false, Interrupted};
        return RunConverter(ParseOptions(Line), Console);
    }
    // The names of the files in a folder of the test's, recursively.
    Names In(const std::string &Folder) const {
        Names Found;
        // A folder that does not exist counts as empty, and folders themselves are not listed. The
        // set makes comparisons independent of the order in which the directory is read.
        if (fs::exists(Dir / Folder))
            for (const auto &E : fs::recursive_directory_iterator(Dir / Folder))
                if (E.is_regular_file()) Found.insert(fs::relative(E.path(), Dir / Folder).string());
        return Found;
    }
    std::vector<std::string> ReportLines(const std::string &Name) const {
        std::ifstream In(Dir / Name);
        std::vector<std::string> Lines;
        for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
        return Lines;
    }

    TempFolder Dir;
    std::ostringstream Out, Err;
    // Empty unless a test sets it. The run polls it, and an answer of true stops the run.
    std::function<bool()> Interrupted;
};

// For one to four shares, and for both lists, every share is run and the outputs are put together
// again: a name seen twice means two shares took the same file, and a name missing means none did.
TEST_F(BatchStep, TheSharesOfAListCoverItOnceWhateverItsOrderAndRepeats) {
    const Names All{"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3", "g.mp3"};
    std::string Forward, Backward;
    // A std::set is walked in sorted order, so Forward lists a to g; Backward puts each new line
    // in front and lists g to a.
    for (const std::string &Mp3 : All) {
        const std::string Wav = WaveFile("in/" + Mp3.substr(0, 1) + ".wav");
        Forward += Wav + "\n";
        Backward = Wav + "\n" + Backward;
    }
    // The same files, named otherwise and repeated, in another order: the same shares.
    const std::string Repeats = (Dir / "in/./g.wav") + "\n" + (Dir / "in//a.wav") + "\n\n";
    Text("forward.txt", Forward);
    // The two added names spell g.wav and a.wav with "/./" and "//", so comparing the text of the
    // lines would not find the repeats. The empty line at the end must not count as a name either.
    Text("backward.txt", Backward + Repeats);
    for (unsigned N = 1; N <= 4; ++N)
        for (const char *List : {"forward.txt", "backward.txt"}) {
            Names Seen;
            std::map<unsigned, Names> Shares;
            for (unsigned K = 1; K <= N; ++K) {
                // Each share writes to a folder of its own, such as "out-3forward.txt2". In a
                // common folder the outputs of an earlier round would exist already and be refused
                // without --force.
                const std::string Folder = "out-" + std::to_string(N) + List + std::to_string(K);
                const std::string Share = std::to_string(K) + "/" + std::to_string(N);
                ASSERT_EQ(Run({"--files-from", Dir / List, "--shard", Share, "--output-dir", Dir / Folder}),
                          ExitSuccess)
                    << Err.str();
                Shares[K] = In(Folder);
                for (const std::string &Name : Shares[K])
                    EXPECT_TRUE(Seen.insert(Name).second) << Name << " twice";
            }
            EXPECT_EQ(Seen, All) << N << " shares of " << List;
            // With the inputs numbered from 0, input i goes to share i % 3 + 1: a, d and g are 0,
            // 3 and 6 and fall to share 1.
            if (N == 3) {  // the sorted inputs dealt out in turn
                EXPECT_EQ(Shares[1], (Names{"a.mp3", "d.mp3", "g.mp3"}));
                EXPECT_EQ(Shares[2], (Names{"b.mp3", "e.mp3"}));
                EXPECT_EQ(Shares[3], (Names{"c.mp3", "f.mp3"}));
            }
        }
}

TEST_F(BatchStep, ListsArgumentsAndFoldersMakeOnePlan) {
    const std::string A = WaveFile("a.wav"), B = WaveFile("tree/b.wav"), C = WaveFile("tree/sub/c.wav"),
                      D = WaveFile("d name\twith tab.wav");
    WaveFile("tree/sub/c.mp3.Ab12Cd.part");  // another run's work in progress is no input
    // The separator is appended as a char, since a literal "\0" would add nothing. With -0 the
    // space and the tab inside D's name are part of the name.
    Text("nul.list", D + '\0' + A + '\0');
    // A is named both in the list and as an argument, yet it is one input: a second one would
    // clash over a.mp3 and the run would fail. Files from the walked folder keep their path below
    // it, hence sub/c.mp3, while files named singly go by their bare name.
    ASSERT_EQ(
        Run({"-0", "--files-from", Dir / "nul.list", "-r", Dir / "tree", A, "--output-dir", Dir / "o1"}),
        ExitSuccess)
        << Err.str();
    EXPECT_EQ(In("o1"), (Names{"a.mp3", "b.mp3", "sub/c.mp3", "d name\twith tab.mp3"}));

    // Standard input as the list; a folder in it is walked with -r.
    TempFolder Lists;
    const std::string Stdin = Lists / "stdin";
    std::ofstream(Stdin) << Dir / "tree"
                         << "\n"
                         << A;  // the last name needs no new line
    // The original standard input is kept in Saved, because dup2 closes descriptor 0 before it
    // puts the list there.
    const int Saved = ::dup(STDIN_FILENO), Fd = ::open(Stdin.c_str(), O_RDONLY);
    ::dup2(Fd, STDIN_FILENO);
    // The status is stored and checked further down, since a failing ASSERT here would leave the
    // test with standard input still turned to the list.
    const int Status = Run({"--files-from", "-", "-r", "--output-dir", Dir / "o2"});
    ::dup2(Saved, STDIN_FILENO);
    ::close(Fd);
    ::close(Saved);
    ASSERT_EQ(Status, ExitSuccess) << Err.str();
    EXPECT_EQ(In("o2"), (Names{"a.mp3", "b.mp3", "sub/c.mp3"}));

    // A list that cannot be read ends the run with an exception, not with an exit status and a
    // line in Err, because without it there is no plan to carry out.
    try {
        Run({"--files-from", Dir / "no.list"});
        ADD_FAILURE() << "a missing list accepted";
    } catch (const std::runtime_error &E) {
        EXPECT_EQ(E.what(), "cannot read the list " + (Dir / "no.list") + ": No such file or directory");
    }
}

// The sorted names a, b, c, d are dealt out before it matters whether they can be converted. A
// missing file keeps its place, so the shares of the others do not shift, and its failure is
// reported once in the whole batch.
TEST_F(BatchStep, WhatAListNamesInVainIsReportedByItsShareOnly) {
    const std::string A = WaveFile("a.wav"), C = WaveFile("c.wav"), Missing = Dir / "b.wav",
                      Folder = Dir / "d";
    fs::create_directory(Folder);
    Text("list", A + "\n" + Missing + "\n" + C + "\n" + Folder + "\n");
    EXPECT_EQ(Run({"--files-from", Dir / "list", "--shard", "1/2"}), ExitSuccess) << Err.str();  // a, c
    EXPECT_EQ(Run({"--files-from", Dir / "list", "--shard", "2/2"}), ExitError);                 // b, d
    // Run has cleared the text of share 1/2, so this is all that share 2/2 says: one line for each
    // refusal, then the summary. Nothing in it concerns a.wav or c.wav.
    EXPECT_EQ(Err.str(),
              "brisola-cli: " + Missing + ": No such file or directory\nbrisola-cli: " + Folder +
                  ": is a folder; use -r to convert the files in it\nbrisola-cli: 2 files not converted: " +
                  Missing + ", " + Folder + "\n");
    EXPECT_TRUE(fs::exists(Dir / "a.mp3") && fs::exists(Dir / "c.mp3"));
}

TEST_F(BatchStep, WithSkipExistingAnExistingOutputIsDoneAndKept) {
    const std::string A = WaveFile("a.wav"), B = WaveFile("b.wav");
    // The text is no MP3, which shows that the existence of the output decides and its content is
    // not examined.
    Text("a.mp3", "finished before");
    EXPECT_EQ(Run({"--skip-existing", "--report", Dir / "r.jsonl", A, B}), ExitSuccess) << Err.str();
    EXPECT_EQ(Fake().Count("beInitStream"), 1);
    EXPECT_EQ(Err.str(), "brisola-cli: 1 file skipped: its output exists\n");
    EXPECT_EQ(Contents(Dir / "a.mp3"), "finished before");
    EXPECT_TRUE(fs::exists(Dir / "b.mp3"));
    const auto Lines = ReportLines("r.jsonl");
    ASSERT_EQ(Lines.size(), 2u);
    // rfind with position 0 tests for a beginning. The rest of the line holds the time taken and
    // the host, which differ from run to run.
    EXPECT_EQ(Lines[0].rfind("{\"source\":\"" + A + "\",\"output\":\"" + (Dir / "a.mp3") +
                                 "\",\"status\":\"skipped\",\"message\":\"the output exists\",",
                             0),
              0u)
        << Lines[0];
    EXPECT_NE(Lines[1].find("\"status\":\"done\""), std::string::npos) << Lines[1];

    ASSERT_EQ(Run({"--skip-existing", "-q", A, B}), ExitSuccess);  // all done: nothing to do
    EXPECT_EQ(Err.str(), "");
    // The count runs on over both runs of this test, so a 1 here means that the second run opened
    // no stream at all.
    EXPECT_EQ(Fake().Count("beInitStream"), 1);
}

TEST_F(BatchStep, TheReportHasALinePerInputAsItEnds) {
    // 4 * 4410 bytes are 4410 blocks, which at 44100 a second last 0.1 s; the report line below
    // must say 0.100.
    const std::string A = WaveFile("a.wav", 4 * 4410), Text1 = Text("notes.txt", "not audio");
    Fake().BytesPerChunk = 10;
    EXPECT_EQ(Run({"--report", Dir / "r.jsonl", "--shard", "1/1", A, Text1, Dir / "gone.wav"}), ExitError);
    // The inputs were given as a.wav, notes.txt, gone.wav, but the lines come as notes.txt,
    // gone.wav, a.wav.
    const auto Lines = ReportLines("r.jsonl");
    ASSERT_EQ(Lines.size(), 3u);
    // Refusals first, as they are found before the start.
    EXPECT_EQ(Lines[0].rfind(
                  "{\"source\":\"" + Text1 +
                      "\",\"output\":null,\"status\":\"failed\",\"message\":\"not a known audio file; use --raw "
                      "for headerless PCM\",\"seconds\":0.000,\"bytes\":0,\"wall\":0.000,\"host\":",
                  0),
              0u)
        << Lines[0];
    EXPECT_NE(Lines[1].find("\"source\":\"" + (Dir / "gone.wav") + "\""), std::string::npos) << Lines[1];
    // The expected text stops before the value of "wall", which cannot be foretold. The bytes are
    // taken from the finished file, so the report has to agree with what is on disk.
    const std::string Done = "{\"source\":\"" + A + "\",\"output\":\"" + (Dir / "a.mp3") +
                             "\",\"status\":\"done\",\"message\":\"\",\"seconds\":0.100,\"bytes\":" +
                             std::to_string(fs::file_size(Dir / "a.mp3")) + ",\"wall\":";
    EXPECT_EQ(Lines[2].rfind(Done, 0), 0u) << Lines[2] << "\n" << Done;
    EXPECT_NE(Lines[2].find(",\"share\":\"1/1\"}"), std::string::npos) << Lines[2];

    // A stop: the file in hand and those not begun are each "stopped"; appended to the same report.
    const std::string B = WaveFile("b.wav", 96), C = WaveFile("c.wav", 96);
    int Polls = 0;
    // The second poll comes after the first of b.wav's three chunks, so b.wav is stopped in the
    // middle and c.wav has not been begun.
    Interrupted = [&] { return ++Polls == 2; };
    EXPECT_EQ(Run({"--report", Dir / "r.jsonl", B, C}), ExitStopped);
    const auto After = ReportLines("r.jsonl");
    // Three lines from the first run and two from this one: opening the report again must not
    // empty it.
    ASSERT_EQ(After.size(), 5u);
    EXPECT_NE(After[3].find("\"source\":\"" + B + "\",\"output\":\"" + (Dir / "b.mp3") +
                            "\",\"status\":\"stopped\""),
              std::string::npos)
        << After[3];
    EXPECT_NE(After[4].find("\"status\":\"stopped\",\"message\":\"not begun\""), std::string::npos)
        << After[4];

    try {
        // The folder "no" is not created for the report, in contrast to the folder of
        // --output-dir.
        Run({"--report", Dir / "no/such.jsonl", A});
        ADD_FAILURE() << "a report that cannot be opened accepted";
    } catch (const std::runtime_error &E) {
        EXPECT_EQ(E.what(),
                  "cannot open the report " + (Dir / "no/such.jsonl") + ": No such file or directory");
    }
}

// A real second process is needed here, since what tells a living writer from a dead one is
// whether a process still holds the lock. The writer is alive during the first run and killed
// before the second.
TEST_F(BatchStep, APartIsRemovedByTheNextRunOnlyWhenItsWriterIsGone) {
    const std::string A = WaveFile("a.wav"), B = WaveFile("b.wav");
    // A writer of b.mp3 in another process, which tells the name of its part and waits.
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    const pid_t Writer = ::fork();
    // The child leaves through _exit on each path and so runs neither the rest of the test nor the
    // destructors of the objects it shares by copy with the parent.
    if (Writer == 0) {
        PartLock Lock(Dir / "b.mp3");
        // The part is written and closed before its name goes into the pipe, so once the parent
        // has read the name, both the lock and the part exist.
        std::ofstream(Lock.Part()) << "half";
        const std::string Name = fs::path(Lock.Part()).filename().string() + "\n";
        if (::write(Pipe[1], Name.data(), Name.size()) < 0) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(Pipe[1]);
    char Name[256] = {};
    // Blocks until the writer is ready. The parent has closed its own writing end, so if the child
    // dies first, read returns 0 and the test fails instead of hanging. Reading one byte less than
    // the array holds keeps a final NUL for strlen.
    ASSERT_GT(::read(Pipe[0], Name, sizeof Name - 1), 0);
    ::close(Pipe[0]);
    // Drops the newline that the child put after the name.
    const std::string LivingPart = std::string(Name, std::strlen(Name) - 1);
    const std::string LivingLock = fs::path(LivingPart).replace_extension(".lock").string();
    // A killed writer's leftovers for a.mp3, an old part without a lock file, and a dead writer's
    // for a file this run does not write.
    Text("a.mp3.dead01.part", "half");
    Text("a.mp3.dead01.lock", "");
    // Without a lock file nothing shows whether the writer has gone, so this part has to stay.
    Text("a.mp3.nolock.part", "half");
    Text("other.mp3.dead02.part", "half");
    Text("other.mp3.dead02.lock", "");
    const Names Kept{"a.wav",
                     "b.wav",
                     "a.mp3",
                     "b.mp3",
                     "a.mp3.nolock.part",
                     "other.mp3.dead02.part",
                     "other.mp3.dead02.lock"};

    EXPECT_EQ(Run({A, B}), ExitSuccess) << Err.str();
    // The whole text is compared: one part is removed, and nothing is said of the three leftovers
    // that stay or of the living writer, whose target b.mp3 this run also writes.
    EXPECT_EQ(Err.str(),
              "brisola-cli: removed " + (Dir / "a.mp3.dead01.part") + ", left by a run that is gone\n");
    Names Now = Kept;
    Now.insert({LivingPart, LivingLock});
    EXPECT_EQ(In("."), Now);  // the living writer's part is kept

    ::kill(Writer, SIGKILL);
    ::waitpid(Writer, nullptr, 0);
    // The writer has been waited for, so its lock is gone by now. b.mp3 exists and is skipped,
    // which shows that leftovers are cleared even for an output that needs no work.
    EXPECT_EQ(Run({"--skip-existing", B}), ExitSuccess) << Err.str();
    // Searched for and not compared whole, because the notice about the skipped file is in Err as
    // well.
    EXPECT_NE(Err.str().find("brisola-cli: removed " + (Dir / LivingPart) + ", left by a run that is gone\n"),
              std::string::npos)
        << Err.str();
    // The lock file went together with the part; what had to stay before is still there.
    EXPECT_EQ(In("."), Kept);
}

TEST_F(BatchStep, ShareGivenTheSameFileByMistakeKeepsOneCompleteOutput) {
    // The other share renames its output into place while this one encodes.
    const std::string A = WaveFile("a.wav", 96);
    // The hook runs for each chunk, but the other share's file is to appear once, during the
    // first. It is armed again for the second run.
    bool Armed = true;
    // a.mp3 does not exist when the run is planned, so the check for existing outputs lets a.wav
    // through. The clash can be noticed only when the finished part is to be put in place, and
    // that step must not replace a file.
    Fake().OnEncode = [&] {
        if (Armed) std::ofstream(Dir / "a.mp3") << "the other share's";
        Armed = false;
    };
    EXPECT_EQ(Run({"--skip-existing", "--report", Dir / "r.jsonl", A}), ExitSuccess) << Err.str();
    EXPECT_EQ(Contents(Dir / "a.mp3"), "the other share's");
    // The losing run clears away its own part and lock.
    EXPECT_EQ(In("."), (Names{"a.wav", "a.mp3", "r.jsonl"}));
    const auto Lines = ReportLines("r.jsonl");
    ASSERT_EQ(Lines.size(), 1u);
    // The message differs from "the output exists", which is used when the output was there from
    // the start.
    EXPECT_NE(Lines[0].find("\"status\":\"skipped\",\"message\":\"written meanwhile by another run\""),
              std::string::npos)
        << Lines[0];
    // Without --skip-existing the same race is a failure, the other's output still kept.
    fs::remove(Dir / "a.mp3");
    Armed = true;
    EXPECT_EQ(Run({A}), ExitError);
    EXPECT_EQ(Contents(Dir / "a.mp3"), "the other share's");
}

}  // namespace
