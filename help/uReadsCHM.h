// The help viewer for compiled HTML help files and the tester that keeps the toolkit's
// WinHelp viewer out of the way. Set up at program start-up, taken down at its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "HelpIntfs.h"
#include "HtmlHelp.h"
#include "Modules.h"
#include "WinHelpViewer.h"

// Creates the viewer, registers it with the help system, installs it as selector and puts
// the tester into WinHelpGate. Called first thing in main, before the application starts.
void InitializeReadsCHM();
// Releases the viewer's registration. Called when the message loop has ended.
void FinalizeReadsCHM();

// Takes every request whose help file is a .chm file and shows it through the HTML Help
// control; also picks among viewers when several qualify.
class TQelHtmlHelpViewer final : public TInterfacedObject, public IExtendedHelpViewer, public IHelpSelector {
public:
    // Loads the control from the folder of the program's module; missing, every call is skipped.
    TQelHtmlHelpViewer();
    ~TQelHtmlHelpViewer() override;

    // ICustomHelpViewer
    std::string ReportName() override { return ViewerName; }
    int32_t CountKeywordMatches(const std::string &Keyword) override;
    std::unique_ptr<TStringList> ListKeywordEntries(const std::string &Keyword) override;
    bool OffersContents() override { return true; }
    void OpenContents() override;
    void OpenKeyword(const std::string &Entry) override;
    void AcceptViewerId(int32_t Id) override { ViewerId = Id; }
    void CloseWindows() override;
    void Detach() override;

    // IExtendedHelpViewer
    bool AcceptsTopic(const std::string &Topic) override;
    void OpenTopic(const std::string &Topic) override;
    bool AcceptsContext(int32_t ContextId, const std::string &FileName) override;
    void OpenContext(int32_t ContextId, const std::string &FileName) override;

    // IHelpSelector
    int32_t PickKeywordEntry(const TStrings &Entries) override;
    int32_t PickContentsViewer(const TStrings &Names) override;

    // The help file of the request: the manager's, else the application's, put in the
    // program's folder when it has no folder of its own.
    std::string ResolveHelpFile() const;

    int32_t ViewerId = 0;
    std::string ViewerName;
    THtmlHelpProc HtmlHelpProc = nullptr;
    HMODULE HHCtrlModule = nullptr;
    TIntf<IHelpManager> Manager;
    std::string TopicExt;

private:
    // The one caller of the control's HtmlHelpA.
    void CallHtmlHelp(const std::string &File, unsigned Command, HH_DATA Data) const;
};

// Refuses everything, so the WinHelp viewer never takes a request.
class TQelWinHelpTester final : public TInterfacedObject, public IWinHelpGate {
public:
    bool MayShowKeyword(const std::string &, const std::string &) override { return false; }
    bool MayShowTopic(const std::string &, const std::string &) override { return false; }
    bool MayShowContext(int32_t, const std::string &) override { return false; }
    std::unique_ptr<TStringList> GateKeywordEntries(const std::string &Keyword) override;
    std::string GateHelpFolder() override { return {}; }
    std::string GateDefaultFile() override { return {}; }
};

// True when the text from the last "." of Name on is ".chm", ASCII case ignored.
bool IsChmFile(const std::string &Name);
// Full path of the program's own executable.
std::string ModuleFileName();

// The one viewer while it lives; not a counted reference.
extern TQelHtmlHelpViewer *ChmViewer;
