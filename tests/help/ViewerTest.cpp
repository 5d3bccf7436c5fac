// The CHM viewer and its tester against a recording HTML Help control that lies beside this
// test program, where the viewer loads its control from.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>

#include "Application.h"
#include "RecordingHHCtrl.h"
#include "uReadsCHM.h"

namespace {

// Ends in a slash, so a file name can be appended directly.
std::string ProgramFolder() {
    return std::filesystem::path(GetModuleFileName()).parent_path().string() + "/";
}

class ViewerTest : public ::testing::Test {
protected:
    // The earlier help system goes first, so InitializeReadsCHM registers into a fresh one. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        FreeHelpSystem();
        Application->SetHelpFile("/f/help.chm");
        InitializeReadsCHM();
        ASSERT_NE(ChmViewer, nullptr);
        ASSERT_NE(ChmViewer->HtmlHelpProc, nullptr) << "no recording control beside " << ProgramFolder();
        // Looked up in the very module the viewer loaded, so the list is the one its calls end up
        // in.
        auto Recorded = reinterpret_cast<TRecordedHtmlHelpCalls>(
            GetProcAddress(ChmViewer->HHCtrlModule, RecordedCallsEntry));
        ASSERT_NE(Recorded, nullptr);
        Calls = Recorded();
        // The list outlives single tests, so calls left from an earlier one, such as a closing
        // call at its teardown, are removed.
        Calls->clear();
    }
    void TearDown() override {
        FreeHelpSystem();
        Application->SetHelpFile("");
    }
    // The help file of the request in hand, as the help system sees it.
    void Request(const std::string &HelpFile) { GetHelpSystem()->ShowHelp("", HelpFile); }

    // Owned by the control library and valid only while that library stays loaded.
    std::vector<RecordedHtmlHelpCall> *Calls = nullptr;
};

struct TopicCase {
    const char *Topic;
    const char *Shown;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TopicCase. Without it, failures would print the raw bytes of the two pointers.
void PrintTo(const TopicCase &C, std::ostream *Out) { *Out << C.Topic << " -> " << C.Shown; }

class TopicExtension : public ViewerTest, public ::testing::WithParamInterface<TopicCase> {};

// The extension is what follows the last dot, provided no separator comes after that dot:
// "v1.2/intro" has none and becomes "v1.2/intro.htm". Only .htm and .html in any case count, so
// "index.html#part", whose extension reads ".html#part", gets another one.
TEST_P(TopicExtension, TopicsWithoutAnHtmlExtensionGetTheViewersOne) {
    ChmViewer->OpenTopic(GetParam().Topic);
    ASSERT_EQ(Calls->size(), 1u);
    EXPECT_EQ(Calls->front().File, std::string("/f/help.chm::/") + GetParam().Shown);
    EXPECT_EQ(Calls->front().Command, HH_DISPLAY_TOPIC);
    EXPECT_EQ(Calls->front().Data, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Topics, TopicExtension,
    ::testing::Values(TopicCase{"intro", "intro.htm"}, TopicCase{"Page.HTML", "Page.HTML"},
                      TopicCase{"page.htm", "page.htm"}, TopicCase{"notes.txt", "notes.txt.htm"},
                      TopicCase{"index.html#part", "index.html#part.htm"},
                      TopicCase{"v1.2/intro", "v1.2/intro.htm"}, TopicCase{"c:intro", "c:intro.htm"},
                      TopicCase{"a.b\\page", "a.b\\page.htm"}, TopicCase{"Справка.html", "Справка.html"}),
    [](const auto &Info) {
        // The topic's ASCII letters and digits, for a readable test name.
        std::string Name = "Topic" + std::to_string(Info.index) + "_";
        // The cast is needed because isalnum is undefined for negative char values, and the limit
        // drops the bytes of Cyrillic letters. "Справка.html" at index 8 becomes "Topic8_html";
        // the index keeps names distinct even if the letters agree.
        for (const char C : std::string(Info.param.Topic))
            if (std::isalnum(static_cast<unsigned char>(C)) && static_cast<unsigned char>(C) < 128) Name += C;
        return Name;
    });

// "help.chm.bak" is judged by ".bak" and "help.chm/page" by ".chm/page", so neither counts. A bare
// ".chm" does.
TEST(IsChmFile, TellsByTheTextFromTheLastDotIgnoringAsciiCase) {
    const std::vector<std::pair<std::string, bool>> Cases = {
        {"HELP.CHM", true},   {"help.chm", true},  {"/f/Помощь/Помощь.chm", true},
        {"x.ChM", true},      {".chm", true},      {"help.chm.bak", false},
        {"nodot", false},     {"", false},         {"help.chm/page", false},
        {"help.chmx", false}, {"help.hlp", false}, {"help.ch", false}};
    for (const auto &[Name, Chm] : Cases) EXPECT_EQ(IsChmFile(Name), Chm) << Name;
}

TEST_F(ViewerTest, EveryOperationIssuesItsOwnHtmlHelpCall) {
    struct Case {
        const char *Name;
        std::function<void()> Run;
        // Filled in the order window, null file, file, command, data, keyword text. Only closing
        // passes a null file, which the record tells apart from an empty name.
        RecordedHtmlHelpCall Expected;
    };
    const std::vector<Case> Cases = {
        {"topic",
         [] { ChmViewer->OpenTopic("index.html"); },
         {0, false, "/f/help.chm::/index.html", HH_DISPLAY_TOPIC, 0, ""}},
        {"contents", [] { ChmViewer->OpenContents(); }, {0, false, "/f/help.chm", HH_DISPLAY_TOC, 0, ""}},
        {"keyword",
         [] { ChmViewer->OpenKeyword("QelHtmlHelp: Setup"); },
         {0, false, "/f/help.chm", HH_DISPLAY_INDEX, 0, "Setup"}},
        {"context",
         [] { ChmViewer->OpenContext(42, "other.hlp"); },
         {0, false, "/f/help.chm", HH_HELP_CONTEXT, 42, ""}},
        {"close", [] { ChmViewer->CloseWindows(); }, {0, true, "", HH_CLOSE_ALL, 0, ""}},
    };
    // The context row names other.hlp and still expects /f/help.chm, since OpenContext shows the
    // resolved file and not the one passed in.
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        Calls->clear();
        C.Run();
        ASSERT_EQ(Calls->size(), 1u);
        const auto &Got = Calls->front();
        EXPECT_EQ(Got.Window, C.Expected.Window);
        EXPECT_EQ(Got.FileIsNull, C.Expected.FileIsNull);
        EXPECT_EQ(Got.File, C.Expected.File);
        EXPECT_EQ(Got.Command, C.Expected.Command);
        EXPECT_EQ(Got.DataText, C.Expected.DataText);
        // For the index command Data is an address that differs from run to run, so only the text
        // behind it is compared.
        if (C.Expected.Command != HH_DISPLAY_INDEX) {
            EXPECT_EQ(Got.Data, C.Expected.Data);
        }
    }
}

// The file is judged anew on each call, so switching the application's help file back is enough
// and no restart is needed. With a .chm file, one match is reported for a keyword and even a topic
// ending in .txt is accepted.
TEST_F(ViewerTest, NothingIsShownForAHelpFileThatIsNoChm) {
    Application->SetHelpFile("/f/help.hlp");
    EXPECT_EQ(ChmViewer->CountKeywordMatches("x"), 0);
    EXPECT_FALSE(ChmViewer->AcceptsTopic("index.html"));
    ChmViewer->OpenTopic("index.html");
    ChmViewer->OpenContents();
    ChmViewer->OpenKeyword("k");
    ChmViewer->OpenContext(1, "a.chm");
    EXPECT_TRUE(Calls->empty());
    Application->SetHelpFile("/f/help.chm");
    EXPECT_EQ(ChmViewer->CountKeywordMatches("x"), 1);
    EXPECT_TRUE(ChmViewer->AcceptsTopic("whatever.txt"));
}

// Without a colon the whole entry is the keyword, and later colons stay in it: "a:b:c" gives
// "b:c". The DEL byte is not trimmed, so the blank before it stays too. An entry with nothing
// after its colon still leads to a call, with an empty text.
TEST_F(ViewerTest, KeywordIsTheEntryAfterItsFirstColonTrimmedOfControlsAndBlanks) {
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"QelHtmlHelp: Setup", "Setup"},     {"  Setup\t\r\n", "Setup"}, {"a:b:c", "b:c"},      {"key: ", ""},
        {"\x01\x1f word \x7f", "word \x7f"}, {": Битрейт ", "Битрейт"},  {"Частота", "Частота"}};
    for (const auto &[Entry, Keyword] : Cases) {
        Calls->clear();
        ChmViewer->OpenKeyword(Entry);
        ASSERT_EQ(Calls->size(), 1u) << Entry;
        EXPECT_EQ(Calls->front().DataText, Keyword) << Entry;
    }
}

// The name and colon put in front here are what OpenKeyword cuts off again, so "Setup" comes back
// unchanged when its entry is picked.
TEST_F(ViewerTest, KeywordEntriesNameTheViewer) {
    const auto Entries = ChmViewer->ListKeywordEntries("Setup");
    EXPECT_EQ(Entries->Items(), (std::vector<std::string>{"QelHtmlHelp: Setup"}));
    EXPECT_EQ(ChmViewer->ReportName(), "QelHtmlHelp");
    EXPECT_TRUE(ChmViewer->OffersContents());
}

// Keyword entries match only in exact case, with the colon right after the name or nothing after
// it; the first match wins, and without one the pick is 0, even for an empty list. Contents names
// must match as a whole but in any case, so "qelhtmlhelp" is found at 1, and no match gives -1.
TEST_F(ViewerTest, SelectorPicksTheViewersOwnEntryOrName) {
    struct Case {
        std::vector<std::string> Entries;
        int32_t Keyword;
        int32_t Contents;
    };
    const std::vector<Case> Cases = {
        {{"QelHtmlHelp: a", "WinHelp: a"}, 0, -1},
        {{"WinHelp: a", "QelHtmlHelp: b", "QelHtmlHelp: c"}, 1, -1},
        {{"WinHelp", "qelhtmlhelp"}, 0, 1},
        {{"x", "y", "QelHtmlHelp"}, 2, 2},
        {{"QELHTMLHELP: a", "QelHtmlHelp : b"}, 0, -1},
        {{}, 0, -1},
    };
    for (const auto &C : Cases) {
        TStringList List;
        for (const auto &E : C.Entries) List.Add(E);
        EXPECT_EQ(ChmViewer->PickKeywordEntry(List), C.Keyword) << ::testing::PrintToString(C.Entries);
        EXPECT_EQ(ChmViewer->PickContentsViewer(List), C.Contents) << ::testing::PrintToString(C.Entries);
    }
}

// The application's file is a .chm in the first two checks and a .hlp in the last, and each time
// the answer follows the argument instead.
TEST_F(ViewerTest, ContextIsAcceptedByTheNamePassedInNotByTheResolvedFile) {
    EXPECT_FALSE(ChmViewer->AcceptsContext(1, "/f/help.hlp"));
    EXPECT_FALSE(ChmViewer->AcceptsContext(1, ""));
    Application->SetHelpFile("/f/help.hlp");
    EXPECT_TRUE(ChmViewer->AcceptsContext(1, "other.CHM"));
}

// A bare name gets the program's folder in front. A slash, a backslash or a drive colon marks a
// name as already placed, so "c:x.chm" stays as it is, and an empty name stays empty.
TEST_F(ViewerTest, HelpFileComesFromTheRequestThenTheApplicationAndGetsTheProgramsFolder) {
    const std::string Folder = ProgramFolder();
    const std::vector<std::tuple<std::string, std::string, std::string>> Cases = {
        {"/req/a.chm", "/app/b.chm", "/req/a.chm"},
        {"", "/app/b.chm", "/app/b.chm"},
        {"bare.chm", "", Folder + "bare.chm"},
        {"", "Помощь.chm", Folder + "Помощь.chm"},
        {"c:x.chm", "", "c:x.chm"},
        {"d\\x.chm", "", "d\\x.chm"},
        {"", "", ""},
    };
    for (const auto &[Requested, OfApplication, Resolved] : Cases) {
        // Started afresh for each row, because a request with an empty name keeps the current
        // file, and the first row's /req/a.chm would otherwise carry over into the second.
        FreeHelpSystem();
        InitializeReadsCHM();
        Application->SetHelpFile(OfApplication);
        Request(Requested);
        EXPECT_EQ(ChmViewer->ResolveHelpFile(), Resolved) << Requested << " | " << OfApplication;
    }
}

TEST_F(ViewerTest, StartUpRegistersTheViewerAsSelectorAndPutsTheRefusingTesterInTheGate) {
    ASSERT_TRUE(ChmViewer->Manager);
    EXPECT_NE(ChmViewer->ViewerId, 0);
    EXPECT_EQ(ChmViewer->Manager->OwnerWindow(), 0u);
    // The cast proves that the gate holds the program's own tester and not just some gate.
    auto *Tester = dynamic_cast<TQelWinHelpTester *>(WinHelpGate.Get());
    ASSERT_NE(Tester, nullptr);
    EXPECT_FALSE(Tester->MayShowKeyword("k", "a.hlp"));
    EXPECT_FALSE(Tester->MayShowTopic("t", "a.hlp"));
    EXPECT_FALSE(Tester->MayShowContext(1, "a.hlp"));
    EXPECT_EQ(Tester->GateKeywordEntries("Setup")->Items(), (std::vector<std::string>{": Setup"}));
    EXPECT_EQ(Tester->GateHelpFolder(), "");
    EXPECT_EQ(Tester->GateDefaultFile(), "");
    // Two viewers qualify for a keyword once a second one registers; the selector is ours.
    WinHelpGate = nullptr;
    Calls->clear();
    GetHelpSystem()->ShowHelp("Setup", "");
    ASSERT_EQ(Calls->size(), 1u);
    EXPECT_EQ(Calls->front().DataText, "Setup");
}

// FinalizeReadsCHM ends only the registration. The selector's reference keeps the viewer alive, so
// ChmViewer stays set until FreeHelpSystem drops that one too and the pointer becomes null.
TEST_F(ViewerTest, EndReleasesTheRegistrationAndTheViewerLivesOnAsSelectorUntilTeardown) {
    FinalizeReadsCHM();
    ASSERT_NE(ChmViewer, nullptr);
    EXPECT_FALSE(ChmViewer->Manager);
    // Raises nothing although the viewer is gone from the list, because the WinHelp viewer still
    // counts as a topic viewer.
    GetHelpSystem()->ShowTopicHelp("index.html", "/f/help.chm");
    EXPECT_TRUE(Calls->empty());
    FreeHelpSystem();
    EXPECT_EQ(ChmViewer, nullptr);
    EXPECT_FALSE(WinHelpGate);
}

TEST_F(ViewerTest, EndMakesNoReleaseCallForAViewerWithoutManager) {
    // Detach closes the windows with one call and gives up the manager, but leaves the
    // registration in place. Without a manager, FinalizeReadsCHM has nothing to release through.
    ChmViewer->Detach();
    ASSERT_EQ(Calls->size(), 1u);
    EXPECT_EQ(Calls->front().Command, HH_CLOSE_ALL);
    EXPECT_FALSE(ChmViewer->Manager);
    FinalizeReadsCHM();
    // Still registered: a topic request still reaches it.
    Calls->clear();
    GetHelpSystem()->ShowTopicHelp("index.html", "/f/help.chm");
    ASSERT_EQ(Calls->size(), 1u);
    EXPECT_EQ(Calls->front().File, "/f/help.chm::/index.html");
}

TEST_F(ViewerTest, TeardownWithTheViewerStillRegisteredClosesItsWindowsAndDestroysIt) {
    FreeHelpSystem();
    EXPECT_EQ(ChmViewer, nullptr);
    // Read after the viewer is destroyed, so the control must still be loaded at this point.
    ASSERT_EQ(Calls->size(), 1u);
    EXPECT_EQ(Calls->front().Command, HH_CLOSE_ALL);
}

// The topic already ends in .html, so no extension is added, and the Cyrillic path must arrive
// byte for byte.
TEST_F(ViewerTest, ApplicationHelpTopicEndsInOneCallWithTheTopicUnchanged) {
    Application->SetHelpFile("/f/Помощь/Помощь.chm");
    Application->HelpTopic("index.html");
    ASSERT_EQ(Calls->size(), 1u);
    EXPECT_EQ(Calls->front().Window, 0u);
    EXPECT_EQ(Calls->front().File, "/f/Помощь/Помощь.chm::/index.html");
    EXPECT_EQ(Calls->front().Command, HH_DISPLAY_TOPIC);
    EXPECT_EQ(Calls->front().Data, 0u);
}

}  // namespace
