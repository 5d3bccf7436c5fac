// The help manager: registration, routing of topic, context, keyword and contents requests,
// the selector, the WinHelp viewer's gate, reference counting and teardown.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Application.h"
#include "HelpIntfs.h"
#include "WinHelpViewer.h"

namespace {

using Log = std::vector<std::string>;

// The defaults describe a viewer that declines everything, so a test names only what it needs.
// Designated initializers must keep the order of these fields.
struct ViewerSetup {
    std::string Name = "Fake";
    bool AcceptTopic = false;
    bool AcceptContext = false;
    int32_t KeywordMatches = 0;
    std::vector<std::string> Entries = {};
    bool Contents = false;
};

// A viewer that only reports what it is asked. Counts its own destruction.
class FakeViewer : public TInterfacedObject, public virtual ICustomHelpViewer {
public:
    // Calls and Destroyed are kept by reference and by pointer and must outlive the viewer. A test
    // that passes a local counter has to see the viewer destroyed before it returns, since
    // TearDown runs after the local is gone.
    FakeViewer(ViewerSetup Setup, Log &Calls, int *Destroyed = nullptr)
        : FSetup(std::move(Setup)), FCalls(Calls), FDestroyed(Destroyed) {}
    ~FakeViewer() override {
        if (FDestroyed) ++*FDestroyed;
    }
    std::string ReportName() override { return FSetup.Name; }
    // The queries for name, keyword matches, entries and contents leave no trace in the log.
    // Expected logs therefore hold only acceptance questions, openings and the calls about
    // registration and closing.
    int32_t CountKeywordMatches(const std::string &) override { return FSetup.KeywordMatches; }
    std::unique_ptr<TStringList> ListKeywordEntries(const std::string &) override {
        auto List = std::make_unique<TStringList>();
        for (const auto &E : FSetup.Entries) List->Add(E);
        return List;
    }
    bool OffersContents() override { return FSetup.Contents; }
    void OpenContents() override { Note("OpenContents"); }
    void OpenKeyword(const std::string &Entry) override { Note("OpenKeyword " + Entry); }
    void AcceptViewerId(int32_t Id) override {
        ViewerId = Id;
        Note("AcceptViewerId");
    }
    void CloseWindows() override { Note("CloseWindows"); }
    // Drops the manager reference, so that viewer and manager do not keep holding each other
    // during teardown.
    void Detach() override {
        Note("Detach");
        Manager = nullptr;
    }

    int32_t ViewerId = 0;
    // Set by Register once AddViewer has returned, so it is still empty while AcceptViewerId runs.
    TIntf<IHelpManager> Manager;

protected:
    // The name comes first, so one shared log shows the order of calls across several viewers, as
    // in "A Detach", "B Detach".
    void Note(const std::string &What) { FCalls.push_back(FSetup.Name + " " + What); }
    ViewerSetup FSetup;

private:
    Log &FCalls;
    int *FDestroyed;
};

// Adds the topic and context methods. A plain FakeViewer lacks them, so AcceptTopic or
// AcceptContext has no effect there.
class FakeExtendedViewer final : public FakeViewer, public IExtendedHelpViewer {
public:
    using FakeViewer::FakeViewer;

    bool AcceptsTopic(const std::string &Topic) override {
        // Logs the file the manager reports at the time of the question, which shows whether the
        // request set it before asking. Without a manager it logs "?".
        Note("AcceptsTopic " + Topic + " in " + (Manager ? Manager->CurrentHelpFile() : "?"));
        return FSetup.AcceptTopic;
    }
    void OpenTopic(const std::string &Topic) override { Note("OpenTopic " + Topic); }
    bool AcceptsContext(int32_t Id, const std::string &File) override {
        // Here the file is the one passed in, unlike AcceptsTopic, which has to ask the manager.
        Note("AcceptsContext " + std::to_string(Id) + " " + File);
        return FSetup.AcceptContext;
    }
    void OpenContext(int32_t Id, const std::string &) override { Note("OpenContext " + std::to_string(Id)); }
};

// Returns the same pick for every list, even one outside it, so tests can try how the help system
// treats a bad index.
class FakeSelector final : public TInterfacedObject, public IHelpSelector {
public:
    FakeSelector(int32_t Pick, std::vector<std::string> &Offered) : FPick(Pick), FOffered(Offered) {}
    int32_t PickKeywordEntry(const TStrings &Entries) override { return Offer(Entries); }
    int32_t PickContentsViewer(const TStrings &Names) override { return Offer(Names); }

private:
    int32_t Offer(const TStrings &List) {
        // Copies the offered list out. Offered stays empty if the selector is never asked, which a
        // test can check.
        FOffered = List.Items();
        return FPick;
    }
    int32_t FPick;
    std::vector<std::string> &FOffered;
};

// A gate that allows what it is told to and records what it was asked.
class FakeGate final : public TInterfacedObject, public IWinHelpGate {
public:
    FakeGate(bool Allow, Log &Calls) : FAllow(Allow), FCalls(Calls) {}
    bool MayShowKeyword(const std::string &K, const std::string &F) override {
        return Ask("keyword " + K + " " + F);
    }
    bool MayShowTopic(const std::string &T, const std::string &F) override {
        return Ask("topic " + T + " " + F);
    }
    bool MayShowContext(int32_t Id, const std::string &F) override {
        return Ask("context " + std::to_string(Id) + " " + F);
    }
    // Not logged, unlike the three permission questions, which all go through Ask.
    std::unique_ptr<TStringList> GateKeywordEntries(const std::string &K) override {
        auto List = std::make_unique<TStringList>();
        List->Add(": " + K);
        return List;
    }
    // Folder and default file join to "/gate/default.hlp", the name the keyword test expects when
    // no help file is current.
    std::string GateHelpFolder() override { return "/gate/"; }
    std::string GateDefaultFile() override { return "default.hlp"; }

private:
    bool Ask(const std::string &What) {
        FCalls.push_back("gate " + What);
        return FAllow;
    }
    bool FAllow;
    Log &FCalls;
};

class HelpSystemTest : public ::testing::Test {
protected:
    // Starts without viewers that an earlier test may have left registered.
    void SetUp() override { FreeHelpSystem(); }
    // Must come before the fixture is destroyed: viewers still registered write their Detach into
    // Calls during this call.
    void TearDown() override { FreeHelpSystem(); }

    template <class V = FakeExtendedViewer>
    TIntf<V> Register(ViewerSetup Setup, int *Destroyed = nullptr) {
        // The new viewer is held before it is registered. AddViewer already logs AcceptViewerId,
        // so tests clear Calls after registering. The returned handle may be dropped, because the
        // registration keeps the viewer alive.
        TIntf<V> Viewer(new V(std::move(Setup), Calls, Destroyed));
        Viewer->Manager = AddViewer(TIntf<ICustomHelpViewer>(Viewer.Get()));
        return Viewer;
    }
    Log Calls;
};

TEST_F(HelpSystemTest, RegistrationGivesEachViewerAFreshIdDuringTheCallAndAManagerWithoutOwnerWindow) {
    auto First = Register({.Name = "A"});
    auto Second = Register({.Name = "B"});
    // Both ids were handed out inside AddViewer, before Register stored the manager.
    EXPECT_EQ(Calls, (Log{"A AcceptViewerId", "B AcceptViewerId"}));
    EXPECT_NE(First->ViewerId, 0);
    EXPECT_NE(First->ViewerId, Second->ViewerId);
    ASSERT_TRUE(First->Manager);
    EXPECT_EQ(First->Manager->OwnerWindow(), 0u);
}

// Plain would accept but is no extended viewer, so it is not asked. Late is not asked either,
// because Yes has already taken the topic.
TEST_F(HelpSystemTest, TopicGoesToTheFirstAcceptingExtendedViewerInRegistrationOrder) {
    Register<FakeViewer>({.Name = "Plain", .AcceptTopic = true});
    Register({.Name = "No"});
    Register({.Name = "Yes", .AcceptTopic = true});
    Register({.Name = "Late", .AcceptTopic = true});
    Calls.clear();
    GetHelpSystem()->ShowTopicHelp("index.html", "/f/help.chm");
    EXPECT_EQ(Calls, (Log{"No AcceptsTopic index.html in /f/help.chm",
                          "Yes AcceptsTopic index.html in /f/help.chm", "Yes OpenTopic index.html"}));
}

TEST_F(HelpSystemTest, AnEmptyHelpFileKeepsTheCurrentOneAndATopicNobodyAcceptsEndsQuietly) {
    Register({.Name = "No"});
    // Makes /f/one.chm the current file. The next request passes an empty name and must still be
    // asked for in that file.
    GetHelpSystem()->ShowTopicHelp("a", "/f/one.chm");
    Calls.clear();
    EXPECT_NO_THROW(GetHelpSystem()->ShowTopicHelp("b", ""));
    EXPECT_EQ(Calls, (Log{"No AcceptsTopic b in /f/one.chm"}));
}

TEST_F(HelpSystemTest, TopicWithoutAnyTopicViewerRaises) {
    // The WinHelp viewer is the help system's own topic viewer; without it none is left.
    auto Probe = Register<FakeViewer>({.Name = "Plain"});
    // Id 1 is the WinHelp viewer's. Any manager can release any id, so the plain viewer's manager
    // serves here.
    Probe->Manager->ReleaseViewer(1);
    try {
        GetHelpSystem()->ShowTopicHelp("index.html", "x.chm");
        FAIL() << "no exception";
    } catch (const EHelpSystemException &E) {
        EXPECT_STREQ(E.what(), "No topic-based help system installed");
    }
}

// As with topics, the search ends at the first acceptance and only that viewer opens. The file
// named in the request reaches each viewer that is asked.
TEST_F(HelpSystemTest, ContextGoesToTheFirstViewerAcceptingItForTheRequestsFile) {
    Register({.Name = "No"});
    Register({.Name = "Yes", .AcceptContext = true});
    Calls.clear();
    GetHelpSystem()->ShowContextHelp(42, "/f/help.chm");
    EXPECT_EQ(Calls, (Log{"No AcceptsContext 42 /f/help.chm", "Yes AcceptsContext 42 /f/help.chm",
                          "Yes OpenContext 42"}));
}

// Opened is the complete log expected after the pick, empty when nothing may open.
struct SelectorCase {
    const char *Name;
    int32_t Pick;
    Log Opened;
};

class KeywordSelection : public HelpSystemTest, public ::testing::WithParamInterface<SelectorCase> {};

// Sorting puts Alf's two entries at 0 and 1 and Zed's at 2, though Zed registered first. Off
// reports no matches, so its entry is not offered even though it has one.
TEST_P(KeywordSelection, SeveralQualifyingViewersLetTheSelectorPickFromTheSortedEntries) {
    Register({.Name = "Zed", .KeywordMatches = 1, .Entries = {"Zed: key"}});
    Register({.Name = "Alf", .KeywordMatches = 2, .Entries = {"Alf: key", "Alf: key 2"}});
    Register({.Name = "Off", .KeywordMatches = 0, .Entries = {"Off: key"}});
    std::vector<std::string> Offered;
    SetSelector(TIntf<IHelpSelector>(new FakeSelector(GetParam().Pick, Offered)));
    Calls.clear();
    GetHelpSystem()->ShowHelp("key", "");
    EXPECT_EQ(Offered, (std::vector<std::string>{"Alf: key", "Alf: key 2", "Zed: key"}));
    EXPECT_EQ(Calls, GetParam().Opened);
}

// With three entries offered, -1 and 3 lie just outside the valid picks 0 to 2. Both must open
// nothing and raise nothing.
INSTANTIATE_TEST_SUITE_P(Picks, KeywordSelection,
                         ::testing::Values(SelectorCase{"First", 0, {"Alf OpenKeyword Alf: key"}},
                                           SelectorCase{"Last", 2, {"Zed OpenKeyword Zed: key"}},
                                           SelectorCase{"None", -1, {}}, SelectorCase{"Beyond", 3, {}}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The selector would pick entry 1, "Only: b". That "Only: a" opens shows the selector was passed
// over.
TEST_F(HelpSystemTest, OneQualifyingViewerGetsItsFirstEntryWithoutTheSelector) {
    Register({.Name = "Only", .KeywordMatches = 1, .Entries = {"Only: a", "Only: b"}});
    std::vector<std::string> Offered;
    SetSelector(TIntf<IHelpSelector>(new FakeSelector(1, Offered)));
    Calls.clear();
    GetHelpSystem()->ShowHelp("a", "");
    EXPECT_TRUE(Offered.empty());
    EXPECT_EQ(Calls, (Log{"Only OpenKeyword Only: a"}));
}

// Pick 1 of the sorted names is Zed, although Zed registered first. The viewer named None offers
// no contents and is missing from the list.
TEST_F(HelpSystemTest, ContentsAskTheSelectorWithTheSortedNamesOfViewersOfferingThem) {
    Register({.Name = "Zed", .Contents = true});
    Register({.Name = "None"});
    Register({.Name = "Alf", .Contents = true});
    std::vector<std::string> Offered;
    SetSelector(TIntf<IHelpSelector>(new FakeSelector(1, Offered)));
    Calls.clear();
    GetHelpSystem()->ShowTableOfContents("");
    EXPECT_EQ(Offered, (std::vector<std::string>{"Alf", "Zed"}));
    EXPECT_EQ(Calls, (Log{"Zed OpenContents"}));
}

// The gate's line comes first in the log because the WinHelp viewer is asked before Chm. If the
// gate refuses, Chm gets the topic; if it allows, the request ends in an exception and Chm is not
// asked.
TEST_F(HelpSystemTest, WinHelpViewerTakesATopicOnlyWhenTheGateAllowsIt) {
    Register({.Name = "Chm", .AcceptTopic = true});
    for (const bool Allow : {false, true}) {
        SCOPED_TRACE(Allow);
        WinHelpGate = TIntf<IWinHelpGate>(new FakeGate(Allow, Calls));
        Calls.clear();
        if (Allow) {
            EXPECT_THROW(GetHelpSystem()->ShowTopicHelp("t", "/f/h.chm"), EHelpSystemException);
            EXPECT_EQ(Calls, (Log{"gate topic t /f/h.chm"}));
        } else {
            GetHelpSystem()->ShowTopicHelp("t", "/f/h.chm");
            EXPECT_EQ(Calls,
                      (Log{"gate topic t /f/h.chm", "Chm AcceptsTopic t in /f/h.chm", "Chm OpenTopic t"}));
        }
    }
}

// No viewer is registered here, so the WinHelp viewer alone asks. Its file is the gate's folder
// followed by the gate's default file.
TEST_F(HelpSystemTest, WinHelpViewerAsksTheGateForKeywordsWithTheGatesFileWhenNoneIsCurrent) {
    WinHelpGate = TIntf<IWinHelpGate>(new FakeGate(false, Calls));
    GetHelpSystem()->ShowHelp("key", "");
    EXPECT_EQ(Calls, (Log{"gate keyword key /gate/default.hlp"}));
}

TEST_F(HelpSystemTest, AViewerLivesWhileRegisteredAndGoesWithItsLastReference) {
    int Destroyed = 0;
    auto Viewer = Register({.Name = "V"}, &Destroyed);
    // A copy of its own, because the viewer's reference is cleared next and the manager is still
    // needed for the release.
    TIntf<IHelpManager> Manager = Viewer->Manager;
    const int32_t Id = Viewer->ViewerId;
    Viewer->Manager = nullptr;
    Viewer = nullptr;
    // Both references of the test are gone, so only the registration still holds the viewer.
    EXPECT_EQ(Destroyed, 0);
    Manager->ReleaseViewer(Id);
    EXPECT_EQ(Destroyed, 1);
}

// The handles from Register are dropped at once, so the help system holds the viewers alone.
// Detach does not call ReleaseViewer, and both must go all the same, in registration order.
TEST_F(HelpSystemTest, TeardownDetachesEachViewerStillRegisteredWithoutWaitingForItToLeave) {
    int Destroyed = 0;
    Register({.Name = "A"}, &Destroyed);
    Register({.Name = "B"}, &Destroyed);
    Calls.clear();
    FreeHelpSystem();
    EXPECT_EQ(Calls, (Log{"A Detach", "B Detach"}));
    EXPECT_EQ(Destroyed, 2);
}

TEST_F(HelpSystemTest, ApplicationHelpTopicHandsOnTheActiveWindowsOwnHelpFileFirst) {
    Register({.Name = "V", .AcceptTopic = true});
    TApplication App;
    App.SetHelpFile("/app/help.chm");
    for (const std::string Own : {"", "/form/own.chm"}) {
        // Own is captured by value, since App keeps the callback beyond this pass of the loop. An
        // empty answer from it falls back to the application's file.
        App.SetActiveFormHelpFile([Own] { return Own; });
        Calls.clear();
        EXPECT_TRUE(App.HelpTopic("index.html"));
        const std::string File = Own.empty() ? "/app/help.chm" : Own;
        EXPECT_EQ(Calls, (Log{"V AcceptsTopic index.html in " + File, "V OpenTopic index.html"}));
    }
}

}  // namespace
