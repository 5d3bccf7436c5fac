/*
 * Routes each help request to a registered viewer. The free functions at the end reach one
 * THelpManager through a static holder, which makes the manager on first use and registers the
 * WinHelp viewer with it. A request first remembers its help file, then copies the viewer list and
 * asks the viewers in order of registration. Topic and context requests go to the first viewer
 * that accepts them, while keyword and contents requests gather offers and may let the selector
 * choose. The list, the file name and the counts are plain members without a lock, so callers must
 * not use them from several threads at once.
 */
#include "HelpIntfs.h"

#include <algorithm>
#include <vector>

#include "WinHelpViewer.h"

int32_t TInterfacedObject::Release() {
    if (--FRefCount > 0) return FRefCount;
    // A reference taken and dropped inside the destructor must not delete twice.
    FRefCount = 1;
    // With the count set back to 1, an AddRef and Release pair inside the destructor runs 1, 2, 1
    // and returns at the first test. No member may be touched after this line, hence the literal
    // 0.
    delete this;
    return 0;
}

namespace {

// The three bases share one virtual IInterface, so a reference taken through either interface
// counts on the same FRefCount.
class THelpManager final : public TInterfacedObject, public IHelpSystem, public IHelpManager {
public:
    // IHelpManager
    HWND OwnerWindow() override { return 0; }
    std::string CurrentHelpFile() override { return FHelpFile; }
    // Erasing the entry also drops the manager's reference to the viewer. Once Shutdown has
    // emptied the list, a late call finds nothing to erase.
    void ReleaseViewer(int32_t ViewerId) override {
        std::erase_if(FViewers, [&](const Registration &R) { return R.Id == ViewerId; });
    }

    // IHelpSystem
    void ShowHelp(const std::string &Keyword, const std::string &HelpFileName) override;
    void ShowTopicHelp(const std::string &Topic, const std::string &HelpFileName) override;
    void ShowContextHelp(int32_t ContextId, const std::string &HelpFileName) override;
    void ShowTableOfContents(const std::string &HelpFileName) override;
    void SetSelector(const TIntf<IHelpSelector> &Selector) override { FSelector = Selector; }
    TIntf<IHelpManager> AddViewer(const TIntf<ICustomHelpViewer> &Viewer) override;

    // Detaches every viewer still registered without waiting for any to unregister.
    void Shutdown();

private:
    struct Registration {
        int32_t Id;
        TIntf<ICustomHelpViewer> Viewer;
    };
    // An empty name keeps the file of an earlier request, so FHelpFile outlives the request that
    // set it.
    void TakeHelpFile(const std::string &HelpFileName) {
        if (!HelpFileName.empty()) FHelpFile = HelpFileName;
    }
    // Copies, so a viewer that pumps messages may change the registrations meanwhile.
    std::vector<TIntf<ICustomHelpViewer>> Viewers() const;
    std::vector<TIntf<IExtendedHelpViewer>> ExtendedViewers() const;

    // Kept in order of registration, which decides who is asked first.
    std::vector<Registration> FViewers;
    TIntf<IHelpSelector> FSelector;
    std::string FHelpFile;
    // Raised before use, so the first identifier is 1 and a released one is not handed out again
    // by this manager.
    int32_t FLastId = 0;
};

std::vector<TIntf<ICustomHelpViewer>> THelpManager::Viewers() const {
    std::vector<TIntf<ICustomHelpViewer>> Result;
    for (const auto &R : FViewers) Result.push_back(R.Viewer);
    return Result;
}

std::vector<TIntf<IExtendedHelpViewer>> THelpManager::ExtendedViewers() const {
    std::vector<TIntf<IExtendedHelpViewer>> Result;
    for (const auto &R : FViewers)
        if (auto Extended = Supports<IExtendedHelpViewer>(R.Viewer)) Result.push_back(Extended);
    return Result;
}

// The entry is stored before the viewer learns its identifier, so a viewer that calls
// ReleaseViewer at once is found. The manager must already be held by a reference: the one
// returned here would otherwise be the only one, and dropping it would delete the manager. Viewer
// must not be null.
TIntf<IHelpManager> THelpManager::AddViewer(const TIntf<ICustomHelpViewer> &Viewer) {
    const int32_t Id = ++FLastId;
    FViewers.push_back({Id, Viewer});
    Viewer->AcceptViewerId(Id);
    return TIntf<IHelpManager>(this);
}

// Throws only when no extended viewer is registered. When there are some but none accepts the
// topic, the request ends silently.
void THelpManager::ShowTopicHelp(const std::string &Topic, const std::string &HelpFileName) {
    TakeHelpFile(HelpFileName);
    const auto Candidates = ExtendedViewers();
    if (Candidates.empty()) throw EHelpSystemException("No topic-based help system installed");
    for (const auto &Viewer : Candidates) {
        if (Viewer->AcceptsTopic(Topic)) {
            Viewer->OpenTopic(Topic);
            return;
        }
    }
}

void THelpManager::ShowContextHelp(int32_t ContextId, const std::string &HelpFileName) {
    TakeHelpFile(HelpFileName);
    const auto Candidates = ExtendedViewers();
    if (Candidates.empty()) throw EHelpSystemException("No context-sensitive help installed");
    for (const auto &Viewer : Candidates) {
        // The remembered file is passed, not the parameter, so a request with an empty name still
        // reaches the viewer with the current file.
        if (Viewer->AcceptsContext(ContextId, FHelpFile)) {
            Viewer->OpenContext(ContextId, FHelpFile);
            return;
        }
    }
}

void THelpManager::ShowHelp(const std::string &Keyword, const std::string &HelpFileName) {
    TakeHelpFile(HelpFileName);
    struct Entry {
        std::string Text;
        TIntf<ICustomHelpViewer> Viewer;
    };
    std::vector<Entry> Entries;
    // Counts viewers, not entries: a single viewer with three entries opens its first one without
    // asking the selector.
    int Qualifying = 0;
    for (const auto &Viewer : Viewers()) {
        if (Viewer->CountKeywordMatches(Keyword) <= 0) continue;
        ++Qualifying;
        const auto List = Viewer->ListKeywordEntries(Keyword);
        for (const auto &Text : List->Items()) Entries.push_back({Text, Viewer});
    }
    if (Entries.empty()) return;
    std::size_t Pick = 0;
    if (Qualifying > 1 && FSelector) {
        // Sorting comes before Texts is filled, because the index returned must mean the same
        // position in both lists. If one viewer lists Save and Open and another lists Print, the
        // selector sees Open, Print, Save, and index 2 opens Save in the first viewer. Equal texts
        // stay in order of registration.
        std::stable_sort(Entries.begin(), Entries.end(),
                         [](const Entry &A, const Entry &B) { return A.Text < B.Text; });
        TStringList Texts;
        for (const auto &E : Entries) Texts.Add(E.Text);
        const int32_t Index = FSelector->PickKeywordEntry(Texts);
        // A negative index, or one past the end, opens nothing.
        if (Index < 0 || static_cast<std::size_t>(Index) >= Entries.size()) return;
        Pick = static_cast<std::size_t>(Index);
    }
    Entries[Pick].Viewer->OpenKeyword(Entries[Pick].Text);
}

void THelpManager::ShowTableOfContents(const std::string &HelpFileName) {
    TakeHelpFile(HelpFileName);
    struct Offer {
        std::string Name;
        TIntf<ICustomHelpViewer> Viewer;
    };
    std::vector<Offer> Offers;
    for (const auto &Viewer : Viewers())
        if (Viewer->OffersContents()) Offers.push_back({Viewer->ReportName(), Viewer});
    if (Offers.empty()) return;
    // With a single offer or no selector, the viewer registered earliest among those offering
    // contents is opened.
    std::size_t Pick = 0;
    if (Offers.size() > 1 && FSelector) {
        std::stable_sort(Offers.begin(), Offers.end(),
                         [](const Offer &A, const Offer &B) { return A.Name < B.Name; });
        TStringList Names;
        for (const auto &O : Offers) Names.Add(O.Name);
        const int32_t Index = FSelector->PickContentsViewer(Names);
        if (Index < 0 || static_cast<std::size_t>(Index) >= Offers.size()) return;
        Pick = static_cast<std::size_t>(Index);
    }
    Offers[Pick].Viewer->OpenContents();
}

void THelpManager::Shutdown() {
    // The list is moved out first, so a viewer that calls ReleaseViewer from Detach cannot disturb
    // the loop. The local copy keeps each viewer alive until all have been detached.
    auto Registered = std::exchange(FViewers, {});
    FSelector = nullptr;
    for (const auto &R : Registered) R.Viewer->Detach();
}

// The one help system; its own reference keeps it alive until FreeHelpSystem.
class THelpSystemHolder {
public:
    ~THelpSystemHolder() { Free(); }
    THelpManager &Get() {
        if (!FManager) {
            // Held in FManager before the registration below, so that references taken and dropped
            // during it cannot bring the count to zero.
            FManager = TIntf<THelpManager>(new THelpManager);
            RegisterWinHelpViewer(*FManager);
        }
        return *FManager;
    }
    void Free() {
        // The local Manager keeps the object alive while its viewers let go of it. A second call
        // finds FManager null and only clears WinHelpGate.
        if (auto Manager = std::exchange(FManager, nullptr)) Manager->Shutdown();
        WinHelpGate = nullptr;
    }

private:
    TIntf<THelpManager> FManager;
};

THelpSystemHolder &Holder() {
    static THelpSystemHolder Instance;
    return Instance;
}

}  // namespace

// The caller gets a reference of its own. One kept past FreeHelpSystem still points to the old
// manager, now without viewers, while the next call here returns a new one.
TIntf<IHelpSystem> GetHelpSystem() { return TIntf<IHelpSystem>(&Holder().Get()); }

TIntf<IHelpManager> AddViewer(const TIntf<ICustomHelpViewer> &Viewer) {
    return Holder().Get().AddViewer(Viewer);
}

void SetSelector(const TIntf<IHelpSelector> &Selector) { Holder().Get().SetSelector(Selector); }

void FreeHelpSystem() { Holder().Free(); }
