/*
 * Passes the help system's questions about keywords, topics and contexts on to the global gate
 * object, and raises EHelpSystemException as soon as something is to be opened. Without a gate the
 * answers are no match, an empty list and no acceptance. The manager received at registration
 * supplies the current help file until Detach drops it.
 */
#include "WinHelpViewer.h"

TIntf<IWinHelpGate> WinHelpGate;

namespace {

// There is no WinHelp engine on this system: a request the gate lets through cannot be
// shown, and says so rather than pretending it was.
[[noreturn]] void NoWinHelp() { throw EHelpSystemException("WinHelp is not available on this system"); }

class TWinHelpViewer final : public TInterfacedObject, public IExtendedHelpViewer {
public:
    void SetManager(const TIntf<IHelpManager> &Manager) { FManager = Manager; }

    std::string ReportName() override { return "WinHelp"; }
    // A permitted keyword counts as one match, however many entries the gate would list for it.
    // HelpFile runs only when a gate is set, because && stops at an empty one.
    int32_t CountKeywordMatches(const std::string &Keyword) override {
        return WinHelpGate && WinHelpGate->MayShowKeyword(Keyword, HelpFile()) ? 1 : 0;
    }
    std::unique_ptr<TStringList> ListKeywordEntries(const std::string &Keyword) override {
        if (WinHelpGate) return WinHelpGate->GateKeywordEntries(Keyword);
        return std::make_unique<TStringList>();
    }
    bool OffersContents() override { return false; }
    void OpenContents() override { NoWinHelp(); }
    void OpenKeyword(const std::string &) override { NoWinHelp(); }
    void AcceptViewerId(int32_t Id) override { FViewerId = Id; }
    void CloseWindows() override {}
    void Detach() override { FManager = nullptr; }

    bool AcceptsTopic(const std::string &Topic) override {
        return WinHelpGate && WinHelpGate->MayShowTopic(Topic, HelpFile());
    }
    void OpenTopic(const std::string &) override { NoWinHelp(); }
    bool AcceptsContext(int32_t ContextId, const std::string &FileName) override {
        return WinHelpGate && WinHelpGate->MayShowContext(ContextId, FileName);
    }
    void OpenContext(int32_t, const std::string &) override { NoWinHelp(); }

private:
    // The request's file, or else the gate's default file in the gate's folder.
    std::string HelpFile() const {
        // The manager's name is used as it stands; only the default file gets the gate's folder in
        // front. With neither a manager's name nor a gate the result is empty.
        std::string Name = FManager ? FManager->CurrentHelpFile() : std::string();
        if (Name.empty() && WinHelpGate)
            Name = WinHelpGate->GateHelpFolder() + WinHelpGate->GateDefaultFile();
        return Name;
    }

    TIntf<IHelpManager> FManager;
    int32_t FViewerId = 0;
};

}  // namespace

void RegisterWinHelpViewer(IHelpSystem &Help) {
    // AddViewer returns the manager, so the viewer can receive it only after being registered.
    // Viewer holds its own reference across both steps.
    TIntf<TWinHelpViewer> Viewer(new TWinHelpViewer);
    Viewer->SetManager(Help.AddViewer(TIntf<ICustomHelpViewer>(Viewer.Get())));
}
