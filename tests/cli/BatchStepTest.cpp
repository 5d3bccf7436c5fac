// The converter as one step of a scheduler's batch: lists, shares, resuming, the report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "Converter.h"
#include "CpuCount.h"
#include "FakeLame.h"
#include "PartLock.h"
#include "Report.h"
#include "Summary.h"
#include "TempFolder.h"
#include "WaveFile.h"
#include "WriterClaim.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using Names = std::set<std::string>;

// Exercises the converter inside the test process, first its helper functions through tables of
// cases, then whole runs through BatchStep::Run, which parses a command line and converts with a
// fake encoder library. WaveFile and Text lay out the inputs in a temporary folder, Run returns
// the exit status and leaves its messages in Out and Err, and In, Contents and ReportLines read
// back what was written. Report lines also feed the summary and retry tests. Run clears Out and
// Err, so they must be read before the next run, while the fake's counters add up until ResetFake.
TEST(ConverterShare, KOfNOrTheSlurmArrayTasksShare) {
    using Env = std::map<std::string, std::string>;
    // Task 3 in an array that starts at 1 is the third of its 4 tasks, hence share 3/4.
    const Env Task3Of4{
        {"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "4"}};
    // For auto, K is (ID - MIN) / STEP + 1 and N is COUNT: task 5 from 1 in steps of 2 gives 4 / 2
    // + 1 = 3. Refused are an ID that falls between two steps (2 in steps of 2), one beyond the
    // count (5 of 4), and an array whose MAX does not fit: 3 plus one step of 1 is 4, not 17.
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
        // Takes the place of getenv, null meaning unset, so the result does not depend on whether
        // the tests themselves run in a Slurm job. The pointer leads into the case's own map,
        // which outlives the call.
        const auto Get = [&](const char *Name) -> const char * {
            const auto It = C.Environment.find(Name);
            return It == C.Environment.end() ? nullptr : It->second.c_str();
        };
        // N can mark a refusal because a valid share has at least one part.
        if (C.N == 0) {
            EXPECT_THROW(ParseShare(C.Text, Get), UsageError);
            continue;
        }
        const Share S = ParseShare(C.Text, Get);
        EXPECT_EQ(S.K, C.K);
        EXPECT_EQ(S.N, C.N);
    }
    // The message names what is missing, and only that.
    const struct {
        Env Environment;
        std::string Message;
    } Missing[] = {
        {{}, "SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN, SLURM_ARRAY_TASK_COUNT are not set"},
        {{{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}}, "SLURM_ARRAY_TASK_COUNT is not set"},
        {{{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}, "SLURM_ARRAY_TASK_MIN is not set"},
        {{{"SLURM_ARRAY_TASK_COUNT", "4"}}, "SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN are not set"},
    };
    // The names come in the fixed order ID, MIN, COUNT whichever of them are absent, and the verb
    // follows their number: "is" for one, "are" for several.
    for (const auto &M : Missing) {
        const auto Get = [&](const char *Name) -> const char * {
            const auto It = M.Environment.find(Name);
            return It == M.Environment.end() ? nullptr : It->second.c_str();
        };
        // A try block instead of EXPECT_THROW, because the text of the exception is compared too;
        // ADD_FAILURE catches the case where nothing is thrown.
        try {
            ParseShare("auto", Get);
            ADD_FAILURE() << M.Message << ": accepted";
        } catch (const UsageError &E) {
            EXPECT_EQ(std::string(E.what()), "--shard auto is for a Slurm array task: " + M.Message);
        }
    }
}

TEST(ConverterShare, CommandLinesThatCannotWork) {
    // ParseOptions alone has to refuse these lines. None of the files they name is created here,
    // so a refusal cannot come from looking at the disk. The messages are compared whole, as they
    // are what the user sees.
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

TEST(ConverterReport, NamesFromOutsideBecomeValidJsonStrings) {
    // Bytes that are no valid UTF-8 become U+FFFD, which is EF BF BD. Overlong forms, surrogates
    // and values past the Unicode range get one replacement per byte, so three bytes of a
    // surrogate give three. The NUL is appended as a character, because inside the literal it
    // would end the string.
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

    const std::string Time = "2027-01-04T07:40:12.345Z";
    // The fields are source, output, status, message, seconds, bytes and wall time. Seconds and
    // wall time are written with three decimals, so 1.5 becomes 1.500. With no job, task or
    // starting folder given, those fields turn into null rather than empty strings.
    ReportLine Done{"a.wav", "a.mp3", "done", "", 1.5, 4096, 0.25};
    EXPECT_EQ(
        ReportJson(Done, {"node1", "", "", {2, 4}}, Time),
        "{\"source\":\"a.wav\",\"output\":\"a.mp3\",\"status\":\"done\",\"message\":\"\",\"seconds\":1.500,"
        "\"bytes\":4096,\"wall\":0.250,\"time\":\"2027-01-04T07:40:12.345Z\",\"host\":\"node1\",\"job\":null,"
        "\"task\":null,\"share\":\"2/4\",\"path\":null}\n");
    // A refused input has no output; the empty name is written as null so that a reader cannot
    // take it for a path.
    ReportLine Refused{"gone.wav", "", "failed", "No such file or directory"};
    EXPECT_NE(ReportJson(Refused, {"h", "", "", {}}, Time).find("\"output\":null,"), std::string::npos);
    // In a Slurm array task; a name that is not UTF-8 keeps its bytes in a second field.
    ReportLine Latin1{"caf\xE9 \\.wav", "", "retry", "No space left on device"};
    EXPECT_EQ(ReportJson(Latin1, {"n7", "4711", "3", {3, 8}}, Time),
              "{\"source\":\"caf\xEF\xBF\xBD \\\\.wav\",\"source_escaped\":\"caf\\\\xe9 "
              "\\\\\\\\.wav\",\"output\":null,"
              "\"status\":\"retry\",\"message\":\"No space left on device\",\"seconds\":0.000,\"bytes\":0,"
              "\"wall\":0.000,\"time\":\"2027-01-04T07:40:12.345Z\",\"host\":\"n7\",\"job\":\"4711\","
              "\"task\":\"3\","
              "\"share\":\"3/8\",\"path\":null}\n");

    // The source's absolute name, from the folder the run was started in; an output that is not
    // UTF-8 keeps its bytes too.
    const struct {
        // Fields is a fragment that must occur in the line. An absolute source needs no starting
        // folder, a relative one is joined to it, and both are normalised, so "./in/../a.wav" in
        // /home/u is /home/u/a.wav. Standard input has no path.
        std::string Source, Output, Folder, Fields;
    } Named[] = {
        {"a.wav", "a.mp3", "/home/u", ",\"path\":\"/home/u/a.wav\"}"},
        {"./in/../a.wav", "a.mp3", "/home/u/", ",\"path\":\"/home/u/a.wav\"}"},
        {"/srv//wav/./a.wav", "a.mp3", "", ",\"path\":\"/srv/wav/a.wav\"}"},
        {"standard input", "-", "/home/u", ",\"path\":null}"},
        {"caf\xE9.wav", "mp3/caf\xE9.mp3", "/w",
         "\"output\":\"mp3/caf\xEF\xBF\xBD.mp3\",\"output_escaped\":\"mp3/caf\\\\xe9.mp3\","},
        {"caf\xE9.wav", "", "/w",
         ",\"path\":\"/w/caf\xEF\xBF\xBD.wav\",\"path_escaped\":\"/w/caf\\\\xe9.wav\"}"},
    };
    for (const auto &N : Named) {
        const std::string Json =
            ReportJson({N.Source, N.Output, "done", ""}, {"h", "", "", {}, N.Folder}, Time);
        EXPECT_NE(Json.find(N.Fields), std::string::npos) << N.Fields << "\n" << Json;
    }

    // The value is 1830584412 seconds and 345 milliseconds. The fraction must keep its three
    // digits, and the result is in UTC whatever the time zone of the machine.
    EXPECT_EQ(IsoTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(1830584412345))),
              "2028-01-04T07:40:12.345Z");
}

TEST(ConverterReport, EscapedNamesComeBackByteForByte) {
    // A backslash is doubled and a byte that is no valid UTF-8 becomes \x with two lower-case
    // digits; valid characters stay as they are. Doubling is what keeps a name that really
    // contains \xe9 apart from an escaped byte. The last case gives its lengths, 2 and 5, because
    // of the NUL inside.
    const struct {
        std::string Name, Escaped;
    } Cases[] = {
        {"plain.wav", "plain.wav"},
        {"caf\xE9.wav", "caf\\xe9.wav"},
        {"back\\slash\xFF", "back\\\\slash\\xff"},
        {"\\xe9", "\\\\xe9"},  // a name that looks like an escape
        {"Помощь\xD0", "Помощь\\xd0"},
        {std::string("\x80\x00", 2), std::string("\\x80\x00", 5)},
    };
    for (const auto &C : Cases) {
        EXPECT_EQ(EscapeBytes(C.Name), C.Escaped);
        std::string Back;
        EXPECT_TRUE(UnescapeBytes(C.Escaped, Back)) << C.Escaped;
        EXPECT_EQ(Back, C.Name);
    }
    std::string Back;
    // Each of these ends too early or is no escape that EscapeBytes writes: a lone backslash, no
    // digits, one digit, no hexadecimal digits, an unknown letter.
    for (const char *Bad : {"\\", "\\x", "\\x4", "\\xzz", "a\\qb"})
        EXPECT_FALSE(UnescapeBytes(Bad, Back)) << Bad;
}

TEST(ConverterReport, APlaceholderGivesEachTaskItsOwnFile) {
    // The array task's number goes before the share: task 4 with share 2/4 gives r-4. Without a
    // task the share's K is used, so 3/12 gives r-3. Repeated names are replaced each time, and an
    // unknown one such as {tas} stays in the path as written.
    const struct {
        std::string Pattern;
        ReportOrigin Origin;
        std::string Path;
    } Cases[] = {
        {"r.jsonl", {"n1", "9", "4", {2, 4}}, "r.jsonl"},
        {"r-{task}.jsonl", {"n1", "9", "4", {2, 4}}, "r-4.jsonl"},
        {"r-{task}.jsonl", {"n1", "", "", {3, 12}}, "r-3.jsonl"},  // GNU parallel: the share
        {"{host}/r-{task}-{task}.jsonl", {"n1", "", "", {1, 1}}, "n1/r-1-1.jsonl"},
        {"r-{tas}.jsonl", {"n1", "", "", {1, 1}}, "r-{tas}.jsonl"},
    };
    for (const auto &C : Cases) EXPECT_EQ(ReportPath(C.Pattern, C.Origin), C.Path) << C.Pattern;
}

// Reads in binary mode, so the bytes come back unchanged. A file that does not exist gives an
// empty string, so where existence matters the tests ask for it separately.
std::string Contents(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Gives each test a temporary folder, a reset fake library and a way to run the converter in this
// process. Nothing changes the working directory by itself, so the tests pass absolute names
// unless they switch folders on purpose.
class BatchStep : public ::testing::Test {
public:
    // The fake is shared by the whole process. Its counters and hooks would otherwise reach the
    // next test, and some hooks refer to local variables of the test that set them.
    void SetUp() override { ResetFake(); }

    // Creates missing parent folders, so a test can name a whole tree in one call, and returns the
    // full path. An existing file of that name is overwritten.
    std::string WaveFile(const std::string &Name, std::size_t DataBytes = 16) {
        const std::string Path = Dir / Name;
        fs::create_directories(fs::path(Path).parent_path());
        WriteFileBytes(Path, Wave(4, std::vector<std::uint8_t>(DataBytes, 1)));
        return Path;
    }
    // Binary mode keeps NUL bytes and line ends as given, which the lists need. Unlike WaveFile it
    // creates no folders: the parent has to exist already.
    std::string Text(const std::string &Name, const std::string &Contents) {
        const std::string Path = Dir / Name;
        std::ofstream(Path, std::ios::binary) << Contents;
        return Path;
    }
    // Messages of the previous run are dropped first. Exceptions from parsing or from the run are
    // passed on, so a refusal reaches a test either as UsageError or runtime_error, or as an exit
    // status.
    int Run(Args Line) {
        Err.str("");
        Out.str("");
        // One job converts the files one after another, which makes the order of the report lines
        // and messages predictable.
        Line.insert(Line.begin(), {"-j", "1"});
        ConverterConsole Console{Out, Err, false, Interrupted};
        return RunConverter(ParseOptions(Line), Console);
    }
    // The names of the files in a folder of the test's, recursively.
    Names In(const std::string &Folder) const {
        // Names are relative to Folder, and folders themselves are not listed. A folder that does
        // not exist gives an empty set instead of an exception, so a share that created nothing
        // can be looked at in the same way.
        Names Found;
        if (fs::exists(Dir / Folder))
            for (const auto &E : fs::recursive_directory_iterator(Dir / Folder))
                if (E.is_regular_file()) Found.insert(fs::relative(E.path(), Dir / Folder).string());
        return Found;
    }
    // A missing report gives no lines, and a last line without a line end still counts as one.
    std::vector<std::string> ReportLines(const std::string &Name) const {
        std::ifstream In(Dir / Name);
        std::vector<std::string> Lines;
        for (std::string Line; std::getline(In, Line);) Lines.push_back(Line);
        return Lines;
    }

    TempFolder Dir;
    std::ostringstream Out, Err;
    // Empty unless a test sets it. Once set it stays for the later runs of the same test.
    std::function<bool()> Interrupted;
};

TEST_F(BatchStep, TheSharesOfAListCoverItOnceWhateverItsOrderAndRepeats) {
    const Names All{"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3", "g.mp3"};
    std::string Forward, Backward;
    for (const std::string &Mp3 : All) {
        const std::string Wav = WaveFile("in/" + Mp3.substr(0, 1) + ".wav");
        Forward += Wav + "\n";
        // Putting each name in front builds the list in reverse order, while Forward follows the
        // sorted set.
        Backward = Wav + "\n" + Backward;
    }
    // The same files, named otherwise and repeated, in another order: the same shares.
    const std::string Repeats = (Dir / "in/./g.wav") + "\n" + (Dir / "in//a.wav") + "\n\n";
    Text("forward.txt", Forward);
    // The repeats spell two of the files differently, with "./" and a double slash, and end in an
    // empty line. Neither may add an input, or the names after it would move to other shares.
    Text("backward.txt", Backward + Repeats);
    for (unsigned N = 1; N <= 4; ++N)
        for (const char *List : {"forward.txt", "backward.txt"}) {
            // Collects the outputs over the N shares of one list. A failed insert shows a file
            // converted by two shares, and the comparison with All afterwards shows one that no
            // share took.
            Names Seen;
            std::map<unsigned, Names> Shares;
            for (unsigned K = 1; K <= N; ++K) {
                // A folder for each N, list and K, so what one share wrote cannot be mistaken for
                // the work of another.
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
            if (N == 3) {  // the sorted inputs dealt out in turn
                // With positions counted from 0, share K takes those where position % 3 is K - 1.
                // So a, d and g at positions 0, 3 and 6 go to share 1, which gets one file more
                // than the others because 7 is no multiple of 3.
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
    // With -0 the names end in a NUL, so blanks, tabs and even line ends can be part of them.
    Text("nul.list", D + '\0' + A + '\0');
    ASSERT_EQ(
        Run({"-0", "--files-from", Dir / "nul.list", "-r", Dir / "tree", A, "--output-dir", Dir / "o1"}),
        ExitSuccess)
        << Err.str();
    // A file found through -r keeps its path below the folder given, hence sub/c.mp3, while a file
    // named directly goes straight into the output folder. a.wav is both in the list and on the
    // command line, yet counts once and does not collide with itself.
    EXPECT_EQ(In("o1"), (Names{"a.mp3", "b.mp3", "sub/c.mp3", "d name\twith tab.mp3"}));

    // Standard input as the list; a folder in it is walked with -r.
    TempFolder Lists;
    const std::string Stdin = Lists / "stdin";
    std::ofstream(Stdin) << Dir / "tree"
                         << "\n"
                         << A;  // the last name needs no new line
    // The converter reads the list from the process's real standard input, so descriptor 0 itself
    // is redirected and the old one kept in Saved.
    const int Saved = ::dup(STDIN_FILENO), Fd = ::open(Stdin.c_str(), O_RDONLY);
    ::dup2(Fd, STDIN_FILENO);
    // The status is kept until descriptor 0 is restored. A failing ASSERT leaves the test at once,
    // and the tests after it would then read from this list.
    const int Status = Run({"--files-from", "-", "-r", "--output-dir", Dir / "o2"});
    ::dup2(Saved, STDIN_FILENO);
    ::close(Fd);
    ::close(Saved);
    ASSERT_EQ(Status, ExitSuccess) << Err.str();
    EXPECT_EQ(In("o2"), (Names{"a.mp3", "b.mp3", "sub/c.mp3"}));

    // A list that cannot be read stops the run with an exception, unlike a bad name inside a list,
    // which is reported for that file alone.
    try {
        Run({"--files-from", Dir / "no.list"});
        ADD_FAILURE() << "a missing list accepted";
    } catch (const std::runtime_error &E) {
        EXPECT_EQ(E.what(), "cannot read the list " + (Dir / "no.list") + ": No such file or directory");
    }
}

TEST_F(BatchStep, WhatAListNamesInVainIsReportedByItsShareOnly) {
    const std::string A = WaveFile("a.wav"), C = WaveFile("c.wav"), Missing = Dir / "b.wav",
                      Folder = Dir / "d";
    fs::create_directory(Folder);
    // Sorted, the names are a.wav, b.wav, c.wav and d, so share 1 holds a and c and share 2 holds
    // b and d. Names that lead nowhere keep their place in the dealing; if they were dropped
    // first, c.wav would change its share once b.wav is gone.
    Text("list", A + "\n" + Missing + "\n" + C + "\n" + Folder + "\n");
    EXPECT_EQ(Run({"--files-from", Dir / "list", "--shard", "1/2"}), ExitSuccess) << Err.str();  // a, c
    EXPECT_EQ(Run({"--files-from", Dir / "list", "--shard", "2/2"}), ExitError);                 // b, d
    // Compared whole: one line for each refused name, then the closing line that repeats them, and
    // no word about files of the other share.
    EXPECT_EQ(Err.str(),
              "brisola-cli: " + Missing + ": No such file or directory\nbrisola-cli: " + Folder +
                  ": is a folder; use -r to convert the files in it\nbrisola-cli: 2 files not converted: " +
                  Missing + ", " + Folder + "\n");
    EXPECT_TRUE(fs::exists(Dir / "a.mp3") && fs::exists(Dir / "c.mp3"));
}

TEST_F(BatchStep, WithSkipExistingAnOutputThatIsNoWholeMp3IsConvertedAgain) {
    // The stand-in library's outputs are no MP3s, so every one is made again, the report saying
    // why (the program's tests see whole ones skipped).
    const std::string A = WaveFile("a.wav"), B = WaveFile("b.wav");
    Text("a.mp3", "finished before");
    EXPECT_EQ(Run({"--skip-existing", "--report", Dir / "r.jsonl", A, B}), ExitSuccess) << Err.str();
    // Both inputs went through the encoder: b.wav because it had no output yet, a.wav because its
    // old output was rejected.
    EXPECT_EQ(Fake().Count("beInitStream"), 2);
    EXPECT_NE(Contents(Dir / "a.mp3"), "finished before");
    EXPECT_TRUE(fs::exists(Dir / "b.mp3"));
    const auto Lines = ReportLines("r.jsonl");
    ASSERT_EQ(Lines.size(), 2u);
    // b.wav comes first although it was given second: files whose existing output has to be made
    // again are left until the end.
    EXPECT_NE(Lines[0].find("\"source\":\"" + B + "\",\"output\":\"" + (Dir / "b.mp3") +
                            "\",\"status\":\"done\",\"message\":\"\","),
              std::string::npos)
        << Lines[0];
    EXPECT_NE(Lines[1].find("\"source\":\"" + A + "\",\"output\":\"" + (Dir / "a.mp3") +
                            "\",\"status\":\"done\",\"message\":\"converted again: its audio does not start "
                            "with an MP3 frame\","),
              std::string::npos)
        << Lines[1];
}

TEST_F(BatchStep, TheReportHasALinePerInputAsItEnds) {
    // 4 * 4410 = 17640 bytes of samples last a tenth of a second, which is the 0.100 expected in
    // the report.
    const std::string A = WaveFile("a.wav", 4 * 4410), Text1 = Text("notes.txt", "not audio");
    Fake().BytesPerChunk = 10;
    EXPECT_EQ(Run({"--report", Dir / "r.jsonl", "--shard", "1/1", A, Text1, Dir / "gone.wav"}), ExitError);
    const auto Lines = ReportLines("r.jsonl");
    ASSERT_EQ(Lines.size(), 3u);
    // Refusals first, as they are found before the start.
    EXPECT_EQ(
        Lines[0].rfind(
            "{\"source\":\"" + Text1 +
                "\",\"output\":null,\"status\":\"failed\",\"message\":\"not a known audio file; use --raw "
                "for headerless PCM\",\"seconds\":0.000,\"bytes\":0,\"wall\":0.000,\"time\":",
            0),
        0u)
        << Lines[0];
    EXPECT_NE(Lines[1].find("\"source\":\"" + (Dir / "gone.wav") + "\""), std::string::npos) << Lines[1];
    // Ends just before the wall time, which differs from run to run. The bytes are taken from the
    // finished file, so the report has to give its real size.
    const std::string Done = "{\"source\":\"" + A + "\",\"output\":\"" + (Dir / "a.mp3") +
                             "\",\"status\":\"done\",\"message\":\"\",\"seconds\":0.100,\"bytes\":" +
                             std::to_string(fs::file_size(Dir / "a.mp3")) + ",\"wall\":";
    // rfind with position 0 can only match at the beginning, so this asks whether the line starts
    // with Done.
    EXPECT_EQ(Lines[2].rfind(Done, 0), 0u) << Lines[2] << "\n" << Done;
    EXPECT_NE(Lines[2].find(",\"share\":\"1/1\",\"path\":\"" + A + "\"}"), std::string::npos) << Lines[2];

    // A stop: the file in hand and those not begun are each "stopped"; appended to the same report.
    const std::string B = WaveFile("b.wav", 96), C = WaveFile("c.wav", 96);
    int Polls = 0;
    // The second poll asks for the stop. By then b.wav is in hand and c.wav has not been begun,
    // which gives the two different "stopped" lines.
    Interrupted = [&] { return ++Polls == 2; };
    EXPECT_EQ(Run({"--report", Dir / "r.jsonl", B, C}), ExitStopped);
    const auto After = ReportLines("r.jsonl");
    // Three lines from the first run and two from this one: an existing report is extended, not
    // replaced.
    ASSERT_EQ(After.size(), 5u);
    EXPECT_NE(After[3].find("\"source\":\"" + B + "\",\"output\":\"" + (Dir / "b.mp3") +
                            "\",\"status\":\"stopped\""),
              std::string::npos)
        << After[3];
    EXPECT_NE(After[4].find("\"status\":\"stopped\",\"message\":\"not begun\""), std::string::npos)
        << After[4];

    // Polls is past 2 by now, so Interrupted answers no and the exception can only come from the
    // report itself.
    try {
        Run({"--report", Dir / "no/such.jsonl", A});
        ADD_FAILURE() << "a report that cannot be opened accepted";
    } catch (const std::runtime_error &E) {
        EXPECT_EQ(E.what(),
                  "cannot open the report " + (Dir / "no/such.jsonl") + ": No such file or directory");
    }
}

TEST_F(BatchStep, AReportThatWouldBeASourceOrOutputIsRefusedBeforeAnythingIsWritten) {
    // 1.wav is there for {task}: outside an array task the pattern takes the share's number, and
    // an unshared run is share 1/1, so {task}.wav becomes 1.wav.
    const std::string A = WaveFile("a.wav", 96), B = WaveFile("b.wav", 96), One = WaveFile("1.wav", 96);
    // Asks for the host name the same way a report gets it, with an environment in which nothing
    // is set, so that a source can be given exactly the name {host}.wav expands to.
    const std::string Host = ThisOrigin({}, [](const char *) { return nullptr; }).Host;
    const std::string OnHost = WaveFile(Host + ".wav", 96);
    fs::create_directories(Dir / "old");
    const std::string Old = Text("old/a.mp3", "an older output");
    // The clash has to be found after the pattern is filled in and whatever the spelling:
    // "./b.wav" is b.wav. It counts for outputs still to be made, for those -f would replace, and
    // in a dry run.
    const struct {
        Args Line;
        std::string Named;  // the file the refusal names
    } Cases[] = {
        {{"--report", A, B, A}, A},
        {{"--report", Dir / "./b.wav", A, B}, B},
        {{"--report", Dir / "a.mp3", A}, Dir / "a.mp3"},
        {{"-f", "--report", Old, "--output-dir", Dir / "old", A}, Old},
        {{"--report", Dir / "{task}.wav", B, One}, One},
        {{"--report", Dir / "{host}.wav", OnHost}, OnHost},
        {{"--dry-run", "--report", A, A}, A},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Line[1] + " " + C.Line[2]);
        // For an output that does not exist yet this is empty before and after, so the listing of
        // the folder below is what shows that no file was created.
        const std::string Before = Contents(C.Named);
        EXPECT_EQ(Run(C.Line), ExitUsage);
        EXPECT_NE(Err.str().find(" would be " + C.Named + ", a source or output of this run"),
                  std::string::npos)
            << Err.str();
        EXPECT_EQ(Contents(C.Named), Before);
        // The same five files as at the start: neither a report nor an output nor a temporary file
        // has appeared.
        EXPECT_EQ(In(""), (Names{"a.wav", "b.wav", "1.wav", Host + ".wav", "old/a.mp3"}));
    }
}

TEST_F(BatchStep, APartIsRemovedByTheNextRunOnlyWhenItsWriterIsGone) {
    const std::string A = WaveFile("a.wav"), B = WaveFile("b.wav");
    // A writer of b.mp3 in another process, which tells the name of its part and waits.
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    // A second process is needed because the part counts as abandoned only once its writer is
    // gone, and the test has to choose that moment.
    const pid_t Writer = ::fork();
    if (Writer == 0) {
        PartLock Lock(Dir / "b.mp3");
        std::ofstream(Lock.Part()) << "half";
        const std::string Name = fs::path(Lock.Part()).filename().string() + "\n";
        // The child leaves through _exit so that it does not run the destructors and test code
        // copied by the fork, which would delete the folder the parent still uses.
        if (::write(Pipe[1], Name.data(), Name.size()) < 0) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(Pipe[1]);
    char Name[256] = {};
    // Blocks until the child has sent the name. It does so after taking the lock and writing the
    // part, so both are in place before the converter runs.
    ASSERT_GT(::read(Pipe[0], Name, sizeof Name - 1), 0);
    ::close(Pipe[0]);
    // Cuts off the line end that the child sent after the name.
    const std::string LivingPart = std::string(Name, std::strlen(Name) - 1);
    const std::string LivingLock = fs::path(LivingPart).replace_extension(".lock").string();
    // A killed writer's leftovers for a.mp3, an old part without a lock file, and a dead writer's
    // for a file this run does not write.
    Text("a.mp3.dead01.part", "half");
    // A lock file that no process holds marks the part beside it as left behind.
    Text("a.mp3.dead01.lock", "");
    Text("a.mp3.nolock.part", "half");
    Text("other.mp3.dead02.part", "half");
    Text("other.mp3.dead02.lock", "");
    // What remains after the first run. a.mp3.dead01.part and its lock are missing from it on
    // purpose. The part without a lock stays, as nothing tells whether its writer is gone, and
    // other.mp3 is no output of this run.
    const Names Kept{"a.wav",
                     "b.wav",
                     "a.mp3",
                     "b.mp3",
                     "a.mp3.nolock.part",
                     "other.mp3.dead02.part",
                     "other.mp3.dead02.lock"};

    EXPECT_EQ(Run({A, B}), ExitSuccess) << Err.str();
    // Exactly one message: the part of the living writer of b.mp3 is neither removed nor
    // mentioned, and b.wav is converted beside it.
    EXPECT_EQ(Err.str(),
              "brisola-cli: removed " + (Dir / "a.mp3.dead01.part") + ", left by a run that is gone\n");
    Names Now = Kept;
    Now.insert({LivingPart, LivingLock});
    EXPECT_EQ(In("."), Now);  // the living writer's part is kept

    ::kill(Writer, SIGKILL);
    ::waitpid(Writer, nullptr, 0);
    // The writer has been killed and waited for, so its lock is released. The fake's b.mp3 is no
    // whole MP3, so even with --skip-existing the file is converted again and its leftovers are
    // looked at.
    EXPECT_EQ(Run({"--skip-existing", B}), ExitSuccess) << Err.str();
    EXPECT_NE(Err.str().find("brisola-cli: removed " + (Dir / LivingPart) + ", left by a run that is gone\n"),
              std::string::npos)
        << Err.str();
    EXPECT_EQ(In("."), Kept);
}

// A file given to the run is a source, whatever its name: never removed as a dead writer's part.
TEST_F(BatchStep, ASourceNamedLikeAPartIsNeverRemovedAsOne) {
    const struct {
        const char *What;
        std::string Given;  // how the part is named on the command line
    } Cases[] = {
        {"by its name", "song.mp3.Ab12Cd.part"},
        {"through a link", "link.wav"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string Song = WaveFile("song.wav"), Part = WaveFile("song.mp3.Ab12Cd.part", 32);
        Text("song.mp3.Ab12Cd.lock", "");  // its writer, if it were one, is gone
        // Given as link.wav, the source has another name than the part, so it can be recognised
        // only by the file the link leads to.
        fs::create_symlink(Part, Dir / "link.wav");
        const std::string Before = Contents(Part);
        EXPECT_EQ(Run({Song, Dir / C.Given}), ExitSuccess) << Err.str();
        EXPECT_EQ(Err.str().find("removed"), std::string::npos) << Err.str();
        EXPECT_EQ(Contents(Part), Before);
        EXPECT_TRUE(fs::exists(Dir / "song.mp3"));
        // Empties the folder for the next case; create_symlink throws if link.wav is still there.
        for (const auto &E : fs::directory_iterator(Dir.Path())) fs::remove(E.path());
    }
}

TEST_F(BatchStep, ShareGivenTheSameFileByMistakeKeepsOneCompleteOutput) {
    // The other share renames its output into place while this one encodes.
    const std::string A = WaveFile("a.wav", 96);
    // Lets the other output appear once only. The hook may run several times in one conversion,
    // and later calls must leave the file alone.
    bool Armed = true;
    // Runs while a.wav is being encoded, after the run has found no a.mp3 at its start. The clash
    // therefore shows only when the finished output is to be put in place.
    Fake().OnEncode = [&] {
        if (Armed) std::ofstream(Dir / "a.mp3") << "the other share's";
        Armed = false;
    };
    EXPECT_EQ(Run({"--skip-existing", "--report", Dir / "r.jsonl", A}), ExitSuccess) << Err.str();
    EXPECT_EQ(Contents(Dir / "a.mp3"), "the other share's");
    // The converter's own part and its lock are gone too, although its work was thrown away.
    EXPECT_EQ(In("."), (Names{"a.wav", "a.mp3", "r.jsonl"}));
    const auto Lines = ReportLines("r.jsonl");
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_NE(Lines[0].find("\"status\":\"skipped\",\"message\":\"written meanwhile by another run\""),
              std::string::npos)
        << Lines[0];
    // Without --skip-existing the same race is a failure, the other's output still kept.
    fs::remove(Dir / "a.mp3");
    // The output was removed and the hook armed again, so the second run meets the same race from
    // the same starting point.
    Armed = true;
    EXPECT_EQ(Run({A}), ExitError);
    EXPECT_EQ(Contents(Dir / "a.mp3"), "the other share's");
}

}  // namespace

namespace {

// Standard output on /dev/full for as long as it lives: every write fails with ENOSPC.
class FullStandardOutput {
public:
    // Text already buffered is flushed while descriptor 1 still leads to the real output; later it
    // would be written to /dev/full and lost. FSaved is filled before the body runs, so the
    // original is kept before dup2 replaces it.
    FullStandardOutput() : FSaved(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int Full = ::open("/dev/full", O_WRONLY);
        ::dup2(Full, STDOUT_FILENO);
        ::close(Full);
    }
    // Gives standard output back when the scope ends, then closes the spare descriptor.
    ~FullStandardOutput() {
        ::dup2(FSaved, STDOUT_FILENO);
        ::close(FSaved);
    }

private:
    // A duplicate of the original standard output, owned by this object.
    int FSaved;
};

}  // namespace

TEST_F(BatchStep, TheExitStatusAndReportTellAFailureForGoodFromOneThatMayPassLater) {
    // --failed-exit replaces the status only for failures for good: {bad} then ends in 0, while a
    // lack of space still gives ExitTemporary, so a scheduler will try again. In the last case the
    // refusal is reported before the conversion, although {gone} is given second.
    const struct {
        const char *Name;
        Args Line;  // {ok}, {bad} (the library fails on it), {full} (written where no space is left)
        int Status;
        std::vector<std::string> Statuses;  // of the report's lines, in order
    } Cases[] = {
        {"all done", {"{ok}"}, ExitSuccess, {"done"}},
        {"one for good", {"{ok}", "{bad}"}, ExitError, {"done", "failed"}},
        {"for good, --failed-exit 0",
         {"--failed-exit", "0", "{ok}", "{bad}"},
         ExitSuccess,
         {"done", "failed"}},
        {"no space", {"-o", "-", "{full}"}, ExitTemporary, {"retry"}},
        {"no space with --failed-exit 0",
         {"--failed-exit", "0", "-o", "-", "{full}"},
         ExitTemporary,
         {"retry"}},
        {"missing source", {"{ok}", "{gone}"}, ExitError, {"failed", "done"}},
    };
    const std::string Ok = WaveFile("ok.wav", 96), Bad = WaveFile("bad.wav", 96),
                      Full = WaveFile("full.wav", 96);
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        ResetFake();
        // The fake serves every file of the run, so the hook looks at the name of the current
        // input and asks for a failure only for bad.wav.
        Fake().OnEncode = [] {
            if (LameCoderState::CurrentInputFile.find("bad.wav") != std::string::npos)
                Fake().FailEncodeAt = Fake().Chunks - 1, Fake().EncodeResult = 6;
        };
        // Reports are appended to, so lines of the case before would be counted with this one's.
        // Old outputs go as well, since each case expects to write its own.
        fs::remove(Dir / "r.jsonl");
        for (const char *Mp3 : {"ok.mp3", "bad.mp3"}) fs::remove(Dir / Mp3);
        Args Line{"--report", Dir / "r.jsonl"};
        for (std::string A : C.Line)
            Line.push_back(A == "{ok}"     ? Ok
                           : A == "{bad}"  ? Bad
                           : A == "{full}" ? Full
                           : A == "{gone}" ? Dir / "gone.wav"
                                           : A);
        int Status;
        {
            // An optional, so that standard output is redirected only in the cases that use
            // {full}. The inner scope ends before the expectations, whose messages need the real
            // output.
            std::optional<FullStandardOutput> NoSpace;
            if (std::find(C.Line.begin(), C.Line.end(), "{full}") != C.Line.end()) NoSpace.emplace();
            Status = Run(Line);
        }
        EXPECT_EQ(Status, C.Status) << Err.str();
        std::vector<std::string> Statuses;
        for (const std::string &L : ReportLines("r.jsonl")) {
            // The 10 is the length of "status":" with its quotes, which moves At to the first
            // letter of the value; the next quote ends it.
            const auto At = L.find("\"status\":\"") + 10;
            Statuses.push_back(L.substr(At, L.find('"', At) - At));
        }
        EXPECT_EQ(Statuses, C.Statuses);
        if (C.Status == ExitTemporary) {
            EXPECT_NE(Err.str().find("No space left on device"), std::string::npos) << Err.str();
        }
    }
}

namespace {

// Builds the line with the converter's own writer, so the summary is tested on the format that is
// really written. The bytes are the seconds times 1000: 3600 seconds give 3600000 bytes, which
// makes the totals easy to follow.
std::string Line(const std::string &Source, const std::string &Status, const std::string &Time,
                 double Seconds = 0, const std::string &Message = "") {
    ReportLine L{Source, "", Status.c_str(), Message, Seconds, static_cast<std::uint64_t>(Seconds * 1000)};
    return ReportJson(L, {"n1", "", "", {1, 2}}, Time);
}

}  // namespace

TEST_F(BatchStep, TheSummaryTakesEachSourcesLastLineByTime) {
    const std::string T1 = "2027-01-04T07:00:00.000Z", T2 = "2027-01-04T08:00:00.000Z",
                      T0 = "2027-01-04T06:00:00.000Z";
    // A name that is no valid UTF-8. It has to come back from the report byte for byte, or
    // --retry-from would look for a file that does not exist.
    const std::string Odd = "d\xff.wav";
    // The times decide, not the order of files or lines. f.wav is done at T1 and "retry" only at
    // the earlier T0, so it stays done although that line is in the second report.
    Text("r1.jsonl", Line("a.wav", "done", T1, 3600) + Line("b.wav", "failed", T1, 0, "not audio") +
                         Line("c.wav", "retry", T1, 0, "No space left on device") + Line(Odd, "busy", T1) +
                         Line("f.wav", "done", T1, 1800));
    // A later run's report, with a line older than the first report's and one cut short.
    Text("r2.jsonl", Line("a.wav", "skipped", T2) + Line("c.wav", "done", T2, 7200) +
                         Line("b.wav", "failed", T2, 0, "not audio") +
                         Line("e.wav", "stopped", T2, 0, "not begun") + Line("f.wav", "retry", T0) +
                         "{\"source\":\"g.wav\",\"sta");
    const BatchStanding S = ReadStanding({Dir / "r1.jsonl", Dir / "r2.jsonl"});
    // In order of first appearance. a.wav ends as skipped but keeps the 3600 seconds of its
    // earlier "done" line, since a skipped line carries none itself.
    const struct {
        std::string Source, Status;
        double Seconds;
    } Want[] = {{"a.wav", "skipped", 3600}, {"b.wav", "failed", 0},  {"c.wav", "done", 7200},
                {Odd, "busy", 0},           {"e.wav", "stopped", 0}, {"f.wav", "done", 1800}};
    // The size is asserted first because the loop indexes both sequences. The cut line for g.wav
    // must not count as a source.
    ASSERT_EQ(S.Sources.size(), std::size(Want));
    for (std::size_t i = 0; i < std::size(Want); ++i) {
        EXPECT_EQ(S.Sources[i].Source, Want[i].Source);
        EXPECT_EQ(S.Sources[i].Status, Want[i].Status) << Want[i].Source;
        EXPECT_EQ(S.Sources[i].Seconds, Want[i].Seconds) << Want[i].Source;
    }
    ASSERT_EQ(S.Unreadable.size(), 1u);
    // The second report has five whole lines, so the cut one is number 6. It is noted with its
    // place and does not keep the others from being read.
    EXPECT_EQ(S.Unreadable[0], Dir / "r2.jsonl" + ":6: not a JSON object (cut short?)");
    // "busy" and "stopped" are worth another try just as "retry" is. b.wav failed for good and is
    // left out.
    EXPECT_EQ(SourcesToRetry(S), (std::vector<std::string>{Odd, "e.wav"}));

    std::ostringstream Person, Machine;
    EXPECT_EQ(WriteSummary(S, false, Person), ExitTemporary);
    // The 3 done are c.wav and f.wav, with 7200 + 1800 = 9000 seconds or 2.50 hours, and the
    // skipped a.wav with 1.00. The 10 lines are five from each report, without the cut one. The
    // odd name is printed here with its raw byte.
    for (const std::string &Part :
         {std::string("6 sources in 2 reports (10 lines): 3 done, 1 failed for good, 2 to be tried again\n"),
          std::string("  done             2 files       2.50 hours         9000000 bytes\n"),
          std::string("  skipped          1 files       1.00 hours"),
          std::string("failed for good:\n  b.wav: not audio\n"),
          std::string("to be tried again (--retry-from):\n  d\xff.wav: busy\n  e.wav: stopped: not begun\n")})
        EXPECT_NE(Person.str().find(Part), std::string::npos) << Part << "\n" << Person.str();
    EXPECT_EQ(WriteSummary(S, true, Machine), ExitTemporary);
    const std::string M = Machine.str();
    // JSON cannot hold the raw byte, so here the odd name is given twice: readable with a
    // replacement character, and escaped so that it can be restored.
    for (const std::string &Part :
         {std::string("\"sources\":6"), std::string("\"done\":3"), std::string("\"to_retry\":2"),
          std::string("\"skipped\":{\"bytes\":3600000,\"files\":1,\"hours\":1.0}"),
          std::string("{\"message\":\"\",\"source\":\"d\xEF\xBF\xBD.wav\",\"source_escaped\":\"d\\\\xff."
                      "wav\",\"status\":\"busy\"}")})
        EXPECT_NE(M.find(Part), std::string::npos) << Part << "\n" << M;

    // Everything done at last: 0; failures for good alone: 1.
    Text("r3.jsonl", Line("a.wav", "done", T1));
    std::ostringstream Ignored;
    EXPECT_EQ(WriteSummary(ReadStanding({Dir / "r3.jsonl"}), false, Ignored), ExitSuccess);
    Text("r4.jsonl", Line("a.wav", "done", T1) + Line("b.wav", "failed", T1));
    // A failure for good leaves nothing to try again, so the status is ExitError and not
    // ExitTemporary.
    EXPECT_EQ(WriteSummary(ReadStanding({Dir / "r4.jsonl"}), false, Ignored), ExitError);
    EXPECT_THROW(ReadStanding({Dir / "none.jsonl"}), std::runtime_error);
}

TEST_F(BatchStep, TheSummaryTellsSourcesApartByTheirAbsoluteNames) {
    // Runs started in different folders append to one report.
    struct Step {
        const char *Folder, *Argument;  // the run's folder below the test's, its source as given
        bool Good;                      // else the source is no audio
    };
    const struct {
        const char *Name;
        std::vector<Step> Runs;
        // The expected end state of each file. Two folders with an x.wav each give two entries,
        // while one file spelled in two ways gives a single entry with the status of the later
        // run.
        std::map<std::string, std::string> Standing;  // source below the test's folder -> status
        int Exit;
    } Cases[] = {
        {"one name in two folders",
         {{"f1", "x.wav", false}, {"f2", "x.wav", true}},
         {{"f1/x.wav", "failed"}, {"f2/x.wav", "done"}},
         ExitError},
        {"one file spelled two ways",
         {{"f3", "./x.wav", false}, {"f3", "@f3/x.wav", true}},
         {{"f3/x.wav", "done"}},
         ExitSuccess},
        {"a relative name from a folder above",
         {{"f4/in", "x.wav", false}, {"f4", "in/x.wav", true}},
         {{"f4/in/x.wav", "done"}},
         ExitSuccess},
    };
    const std::string Here = fs::current_path();
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        // An absolute name, so the runs started in different folders all write to the same report.
        const std::string Report = Dir / (std::string(C.Name) + ".jsonl");
        for (const Step &S : C.Runs) {
            fs::create_directories(Dir / S.Folder);
            std::string Argument = S.Argument;
            // The temporary folder is not known when the table is written, so a leading "@" marks
            // a name to be made absolute below it.
            if (Argument[0] == '@') Argument = Dir / Argument.substr(1);
            // Works out which file the argument means when seen from the run's folder. An absolute
            // argument replaces the left side of the path operator, so both kinds go through the
            // same expression.
            const std::string File =
                fs::relative(fs::path(Dir / S.Folder) / Argument, Dir.Path()).lexically_normal();
            // Two spellings of one file lead to the same File, so the second run finds the bad
            // text of the first replaced by audio.
            if (S.Good)
                WaveFile(File);
            else
                Text(File, "no audio");
            // The working directory belongs to the whole process. It is switched for the run only
            // and put back before anything is compared.
            fs::current_path(Dir / S.Folder);
            const int Status = Run({"--report", Report, Argument});
            fs::current_path(Here);
            EXPECT_EQ(Status, S.Good ? ExitSuccess : ExitError) << Err.str();
        }
        const BatchStanding Standing = ReadStanding({Report});
        std::map<std::string, std::string> Got;
        // The standing names sources absolutely, so they are turned back into names below the
        // test's folder to match the table.
        for (const SourceStanding &S : Standing.Sources) Got[fs::relative(S.Source, Dir.Path())] = S.Status;
        EXPECT_EQ(Got, C.Standing);
        std::ostringstream Ignored;
        EXPECT_EQ(WriteSummary(Standing, false, Ignored), C.Exit) << Ignored.str();
    }
}

TEST_F(BatchStep, RetryFromConvertsOnlyWhatMayPassWhenRunAgain) {
    const std::string A = WaveFile("a.wav"), B = WaveFile("b.wav"), C = WaveFile("c.wav"),
                      D = WaveFile("d.wav");
    const std::string T = "2027-01-04T07:00:00.000Z";
    // One source for each kind of ending: a "retry" and a "stopped" one are to be converted, a
    // "failed" and a "done" one are not.
    Text("r.jsonl", Line(A, "retry", T) + Line(B, "failed", T) + Line(C, "done", T) + Line(D, "stopped", T));
    // The same file is read for what to retry and extended with the new results, which must not
    // disturb each other.
    EXPECT_EQ(Run({"--retry-from", Dir / "r.jsonl", "--report", Dir / "r.jsonl"}), ExitSuccess) << Err.str();
    EXPECT_EQ(In("."), (Names{"a.wav", "b.wav", "c.wav", "d.wav", "a.mp3", "d.mp3", "r.jsonl"}));
    const BatchStanding S = ReadStanding({Dir / "r.jsonl"});
    EXPECT_TRUE(SourcesToRetry(S).empty());
    // Having nothing to retry is a success with a message, not the usage error "no input files".
    EXPECT_EQ(Run({"--retry-from", Dir / "r.jsonl"}), ExitSuccess);
    EXPECT_EQ(Err.str(), "brisola-cli: the reports name nothing to try again\n");
    // The count covers both runs, since the fake is reset only before the test: a.wav and d.wav
    // from the first, none from the second.
    EXPECT_EQ(Fake().Count("beInitStream"), 2);
}

TEST(ConverterJobs, TheDefaultIsTheCpusTheProcessMayUseWithinItsQuota) {
    // A quota is divided by its period and rounded up, with at least one CPU: 250000 / 100000 =
    // 2.5 gives 3, and 50000 / 100000 gives 1. The smallest limit on the way up the cgroup tree
    // holds, so a parent's 2 counts although the child has "max". The affinity caps it: 16 allowed
    // by quota but 4 usable gives 4. A v1 quota of -1, absent files and unreadable values count as
    // no limit.
    const struct {
        const char *Name;
        // In the format of /proc/self/cgroup: number, controllers and path. "0::" marks the v2
        // hierarchy, while v1 names its controllers, which are also the folder below the root.
        std::string Membership;
        std::map<std::string, std::string> Files;  // below the cgroup root
        unsigned Affinity, Cpus;
    } Cases[] = {
        {"no limit", "0::/user.slice\n", {{"user.slice/cpu.max", "max 100000\n"}}, 8, 8},
        {"v2 quota of 2.5 CPUs", "0::/a/b\n", {{"a/b/cpu.max", "250000 100000\n"}}, 8, 3},
        {"v2 quota above, none here",
         "0::/a/b\n",
         {{"a/b/cpu.max", "max 100000\n"}, {"a/cpu.max", "200000 100000\n"}},
         8,
         2},
        {"v2 quota above the affinity", "0::/a\n", {{"a/cpu.max", "1600000 100000\n"}}, 4, 4},
        {"v2 quota of half a CPU", "0::/\n", {{"cpu.max", "50000 100000\n"}}, 8, 1},
        {"v1 cpu,cpuacct",
         "4:cpu,cpuacct:/job\n1:memory:/job\n",
         {{"cpu,cpuacct/job/cpu.cfs_quota_us", "300000\n"},
          {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
         16,
         3},
        {"v1 without quota",
         "4:cpu:/job\n",
         {{"cpu/job/cpu.cfs_quota_us", "-1\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}},
         16,
         16},
        {"no cgroup files", "0::/gone\n", {}, 6, 6},
        {"nonsense", "garbage\n0::/x\n", {{"x/cpu.max", "lots 100000\n"}}, 6, 6},
    };
    for (const auto &C : Cases) {
        // A new root for each case, so a quota file of one case cannot limit the next.
        TempFolder Root;
        for (const auto &[Name, Text] : C.Files) {
            fs::create_directories(fs::path(Root / Name).parent_path());
            std::ofstream(Root / Name) << Text;
        }
        // Root, membership and affinity are all passed in, so the result does not depend on the
        // machine that runs the tests.
        EXPECT_EQ(UsableCpus(Root.Path().string(), C.Membership, C.Affinity), C.Cpus) << C.Name;
    }
}

TEST_F(BatchStep, WithBaseAnArchiveGoesIntoATreeOfItsOwn) {
    // Names that repeat in different folders keep apart below --output-dir.
    const std::string A = WaveFile("archive/1990/tape.wav"), B = WaveFile("archive/1991/tape.wav"),
                      C = WaveFile("archive/1991/side b/tape.flac.wav"),
                      Outside = WaveFile("elsewhere/x.wav");
    Text("list", A + "\n" + B + "\n" + C + "\n");
    // Three spellings of the same folder. A trailing slash or a detour through ".." must not
    // change where the outputs go or make a source seem to lie outside.
    for (const std::string &Base : {Dir / "archive", Dir / "archive/", Dir / "archive/../archive"}) {
        fs::remove_all(Dir / "mp3");
        ASSERT_EQ(Run({"--files-from", Dir / "list", "--output-dir", Dir / "mp3", "--base", Base}),
                  ExitSuccess)
            << Err.str();
        // The two tape.wav would share one output without the folders between. Only the last
        // extension is replaced, so tape.flac.wav becomes tape.flac.mp3.
        EXPECT_EQ(In("mp3"), (Names{"1990/tape.mp3", "1991/tape.mp3", "1991/side b/tape.flac.mp3"})) << Base;
    }
    // Relative names are taken from the folder the converter runs in, as the base is.
    const std::string Here = fs::current_path();
    fs::current_path(Dir.Path());
    fs::remove_all(Dir / "mp3");
    // The result is kept until the working directory is restored, so a failure cannot leave later
    // tests in the wrong folder.
    const int Relative = Run({"archive/1990/tape.wav", "--output-dir", "mp3", "--base", "./archive"});
    fs::current_path(Here);
    EXPECT_EQ(Relative, ExitSuccess) << Err.str();
    EXPECT_EQ(In("mp3"), (Names{"1990/tape.mp3"}));

    // A source outside the base is a usage error in every share, before anything is written.
    Text("list2", A + "\n" + Outside + "\n");
    // Sorted, the outside file falls to share 2. Share 1 has to refuse it as well; otherwise one
    // array task would convert its part of a command line that is wrong as a whole.
    for (const char *Share : {"1/2", "2/2"}) {
        fs::remove_all(Dir / "mp3");
        try {
            Run({"--files-from", Dir / "list2", "--shard", Share, "--output-dir", Dir / "mp3", "--base",
                 Dir / "archive"});
            ADD_FAILURE() << "a source outside the base accepted in share " << Share;
        } catch (const UsageError &E) {
            EXPECT_EQ(E.what(), Outside + " is not below --base " + (Dir / "archive"));
        }
        EXPECT_FALSE(fs::exists(Dir / "mp3"));
    }
    EXPECT_THROW(ParseOptions({"--base", "x", "a.wav"}), UsageError);  // without --output-dir
}

TEST_F(BatchStep, ADryRunTellsWhatWouldHappenAndWritesNothing) {
    const std::string A = WaveFile("in/a.wav"), B = WaveFile("in/b.wav"), C = WaveFile("in/c.wav"),
                      Gone = Dir / "in/gone.wav";
    fs::create_directory(Dir / "out");
    Text("out/b.mp3", "not an MP3");
    Text("list", A + "\n" + B + "\n" + C + "\n" + Gone + "\n");
    // Held until the end of the test, so c.mp3 counts as busy in the status cases further down
    // too.
    WriterClaim Other(Dir / "out/c.mp3");  // another run writes c.mp3 now
    ASSERT_EQ(Other.Result(), WriterClaim::Taken);
    // Taken after the claim, so anything the claim itself left in the folder is part of the
    // comparison.
    const Names Before = In(".");
    // The inputs include one that is refused and one that is busy. ExitTemporary wins over
    // ExitError, because a later run can still achieve something.
    EXPECT_EQ(Run({"--dry-run", "--files-from", Dir / "list", "--output-dir", Dir / "out", "--skip-existing",
                   "--report", Dir / "r.jsonl"}),
              ExitTemporary);  // as the run would end: busy over refused
    // Refusals first, then the files to convert, those whose outputs are to be made again last.
    EXPECT_EQ(Out.str(), "refuse\t" + Gone + "\t\tNo such file or directory\n" + "convert\t" + A + "\t" +
                             (Dir / "out/a.mp3") + "\t\n" + "busy\t" + C + "\t" + (Dir / "out/c.mp3") +
                             "\tanother run is writing " + (Dir / "out/c.mp3") + " now\n" + "again\t" + B +
                             "\t" + (Dir / "out/b.mp3") + "\tits audio does not start with an MP3 frame\n");
    EXPECT_EQ(Err.str(),
              "brisola-cli: dry run of share 1/1: 1 again, 1 busy, 1 convert, 1 refuse; 1 job; nothing was "
              "written\n");
    EXPECT_EQ(In("."), Before);
    // A dry run must not get as far as opening the encoder.
    EXPECT_EQ(Fake().Count("beInitStream"), 0);

    // The status as the run's would be.
    const struct {
        Args Inputs;
        int Status;
    } Statuses[] = {
        {{A}, ExitSuccess}, {{A, Gone}, ExitError}, {{A, C}, ExitTemporary}, {{Gone, C}, ExitTemporary}};
    for (const auto &S : Statuses) {
        Args Line{"--dry-run", "--output-dir", Dir / "out"};
        Line.insert(Line.end(), S.Inputs.begin(), S.Inputs.end());
        EXPECT_EQ(Run(Line), S.Status) << S.Inputs.back();
    }

    // A folder the outputs would go to is not made.
    EXPECT_EQ(Run({"--dry-run", "-r", Dir / "in", "--output-dir", Dir / "new"}), ExitSuccess);
    EXPECT_FALSE(fs::exists(Dir / "new"));
}

TEST_F(BatchStep, TwoSourcesWithOneOutputFailAlikeInWhicheverShareHoldsThem) {
    // Sorted: a.flac, a.wav, b.wav, c.wav: a.flac in share 1 of 2, a.wav in share 2; in 3 shares
    // a.flac in 1, a.wav in 2, so neither share sees the other's source.
    const std::string Flac = WaveFile("a.flac"), Wav = WaveFile("a.wav"), B = WaveFile("b.wav"),
                      C = WaveFile("c.wav");
    Text("list", Wav + "\n" + C + "\n" + Flac + "\n" + B + "\n");
    for (const unsigned N : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(N) + " shares");
        // Starts each cut without outputs or report, so that what is found afterwards was written
        // by its own N shares.
        for (const char *Mp3 : {"a.mp3", "b.mp3", "c.mp3"}) fs::remove(Dir / Mp3);
        fs::remove(Dir / "r.jsonl");
        // Run clears Err, so the messages of the shares are gathered here. Which share reports
        // which source depends on N, their sum does not.
        std::string Errors;
        for (unsigned K = 1; K <= N; ++K) {
            const int Status =
                Run({"--files-from", Dir / "list", "--shard", std::to_string(K) + "/" + std::to_string(N),
                     "--report", Dir / "r.jsonl"});
            // a.flac is at position 0 and a.wav at position 1. With 1 share both are in share 1;
            // with 2 or 3 shares they are in shares 1 and 2, and a share 3 holds only b.wav and
            // succeeds.
            const bool Holds = (K - 1 == 0 % N) || (K - 1 == 1 % N);  // a.flac, a.wav
            EXPECT_EQ(Status, Holds ? ExitError : ExitSuccess) << K;
            Errors += Err.str();
        }
        // Neither source may win: whichever share ran first would otherwise decide what a.mp3
        // contains.
        EXPECT_FALSE(fs::exists(Dir / "a.mp3"));
        EXPECT_TRUE(fs::exists(Dir / "b.mp3") && fs::exists(Dir / "c.mp3"));
        for (const std::string &Line : {"brisola-cli: " + Flac + ": its output " + (Dir / "a.mp3") +
                                            " is also the output of " + Wav + "\n",
                                        "brisola-cli: " + Wav + ": its output " + (Dir / "a.mp3") +
                                            " is also the output of " + Flac + "\n"})
            EXPECT_NE(Errors.find(Line), std::string::npos) << Line << "\n" << Errors;
        // One failed line for each of the two sources over all shares together, so a collision is
        // neither reported twice nor lost in any cut.
        std::size_t Failed = 0;
        for (const std::string &L : ReportLines("r.jsonl"))
            Failed += L.find("\"status\":\"failed\"") != std::string::npos;
        EXPECT_EQ(Failed, 2u);
    }
}

TEST_F(BatchStep, ANameOfTheListThatIsNoFileCollidesWithNothingInAnyShare) {
    // A source deleted since the list was made: reported missing by its own share, its partner
    // converted, in every cut as in one run.
    const struct {
        // A source that is gone claims no output. b.wav is converted although b.flac is on the
        // list, and c.wav may write c.mp3 although that name is listed as a source. Of the three
        // named d, the two that exist still collide and name only each other.
        const char *Name;
        std::vector<std::string> Present, Missing;
        Names Outputs;
        std::vector<std::string> Errors;  // "NAME: why", names below the case's folder
    } Cases[] = {
        {"two sources, one gone", {"b.wav"}, {"b.flac"}, {"b.mp3"}, {"b.flac: No such file or directory"}},
        {"the output a source that is gone",
         {"c.wav"},
         {"c.mp3"},
         {"c.mp3"},
         {"c.mp3: No such file or directory"}},
        {"three sources, one gone",
         {"d.wav", "d.flac"},
         {"d.aiff"},
         {},
         {"d.aiff: No such file or directory", "d.flac: its output @d.mp3 is also the output of @d.wav",
          "d.wav: its output @d.mp3 is also the output of @d.flac"}},
    };
    for (const auto &C : Cases)
        for (const unsigned N : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(C.Name) + ", " + std::to_string(N) + " shares");
            // C is a reference into Cases, so the difference of the addresses is the number of the
            // case: the first one in 2 shares works in "case0-2/". No case finds files of another.
            const std::string Folder = "case" + std::to_string(&C - Cases) + "-" + std::to_string(N) + "/";
            std::string List;
            for (const std::string &Name : C.Present) List += WaveFile(Folder + Name) + "\n";
            for (const std::string &Name : C.Missing) List += Dir / (Folder + Name) + "\n";
            Text(Folder + "list", List);
            // Sets, because the shares come upon the errors in an order that depends on the cut.
            std::set<std::string> Errors, Want;
            for (unsigned K = 1; K <= N; ++K) {
                Run({"--files-from", Dir / (Folder + "list"), "--shard",
                     std::to_string(K) + "/" + std::to_string(N)});
                // The closing lines that count the unconverted files are left out, in singular and
                // plural. They sum up one share, so they differ between cuts, while the lines for
                // single files must not.
                std::istringstream Lines(Err.str());
                for (std::string L; std::getline(Lines, L);)
                    if (L.find(" files not converted") == std::string::npos &&
                        L.find(" file not converted") == std::string::npos)
                        Errors.insert(L);
            }
            for (std::string E : C.Errors) {
                // Each "@" stands for the case's folder, which holds the name of the temporary
                // folder and the cut. The error itself starts with a name, so the folder is put
                // before it too: "b.flac: ..." becomes the full path with its reason.
                for (std::size_t At; (At = E.find('@')) != std::string::npos;) E.replace(At, 1, Dir / Folder);
                Want.insert("brisola-cli: " + (Dir / Folder) + E);
            }
            EXPECT_EQ(Errors, Want);
            Names Outputs;
            // The folder also holds the list and the sources, so only the MP3 files are compared.
            for (const std::string &Name : In(Folder))
                if (fs::path(Name).extension() == ".mp3") Outputs.insert(Name);
            EXPECT_EQ(Outputs, C.Outputs);
        }
}

TEST(ConverterExitStatus, WhatMayPassOnALaterTryIsToldFromWhatWillNot) {
    // Temporary are shortages and trouble of the storage or network, which can pass without a
    // change to the command. A missing file, a refused access or a file too large would end the
    // same way again. 0 means no error and so no reason to retry.
    const struct {
        int Error;
        bool Temporary;
    } Errors[] = {{ENOSPC, true}, {EDQUOT, true}, {EIO, true},     {ESTALE, true},  {ETIMEDOUT, true},
                  {ENOMEM, true}, {EMFILE, true}, {ENOENT, false}, {EACCES, false}, {EISDIR, false},
                  {EFBIG, false}, {EROFS, false}, {EINVAL, false}, {0, false}};
    for (const auto &E : Errors) EXPECT_EQ(IsTemporaryError(E.Error), E.Temporary) << std::strerror(E.Error);
    // SIGKILL, SIGTERM and SIGXCPU usually reach a process from outside, through a scheduler or a
    // resource limit. The others arise from the program's own faults and would be expected again
    // with the same input.
    const struct {
        int Signal;
        bool Temporary;
    } Signals[] = {{SIGKILL, true},  {SIGTERM, true}, {SIGXCPU, true}, {SIGSEGV, false},
                   {SIGABRT, false}, {SIGBUS, false}, {SIGFPE, false}, {SIGILL, false}};
    for (const auto &S : Signals) EXPECT_EQ(IsTemporarySignal(S.Signal), S.Temporary) << strsignal(S.Signal);
}
