/*
 * Connects the toolkit's help system with the HTML Help control, which is loaded as a library at
 * run time. InitializeReadsCHM registers one viewer object both as viewer and as selector, and
 * FinalizeReadsCHM takes the registration back. In between, a request to show something works out
 * the current help file, goes on only if that is a .chm file, and reaches the control through
 * CallHtmlHelp. Keyword entries carry the viewer's name before a colon; the listing, picking and
 * opening methods all depend on that form.
 */
#include "uReadsCHM.h"

#include <algorithm>

#include "Application.h"
#include "ProgramFiles.h"

TQelHtmlHelpViewer *ChmViewer = nullptr;

namespace {

// The colon counts too, so a name with just a drive, such as "C:help.chm", is taken to have a
// folder.
constexpr bool IsFolderSeparator(char C) { return C == '\\' || C == ':' || C == '/'; }

char LowerAscii(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

// The lambda is needed because LowerAscii is overloaded, and its bare name would not tell
// std::transform which one is meant.
std::string LowerAscii(std::string S) {
    std::transform(S.begin(), S.end(), S.begin(), [](char C) { return LowerAscii(C); });
    return S;
}

// Bytes of code 32 or below; UTF-8 letters are above it.
bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 32; }

// For a string of blanks the first search stops at the end and the second at the beginning, so
// First < Last fails and the result is empty.
std::string Trim(const std::string &S) {
    const auto First = std::find_if_not(S.begin(), S.end(), IsBlank);
    const auto Last = std::find_if_not(S.rbegin(), S.rend(), IsBlank).base();
    return First < Last ? std::string(First, Last) : std::string();
}

// The base of the reverse iterator lies just behind the separator, so the separator is kept:
// "C:\app\x.exe" gives "C:\app\". Without a separator the result is empty. Callers can therefore
// append a file name directly.
std::string FolderOf(const std::string &Name) {
    const auto Last = std::find_if(Name.rbegin(), Name.rend(), IsFolderSeparator).base();
    return std::string(Name.begin(), Last);
}

// The topic's extension, lower-cased; empty when its last dot lies in a folder name.
std::string TopicExtension(const std::string &Topic) {
    const auto Dot = Topic.rfind('.');
    if (Dot == std::string::npos) return {};
    // In "v1.2/page" the last dot belongs to the folder, so the topic counts as having no
    // extension.
    const bool InFolder =
        std::any_of(Topic.begin() + static_cast<std::ptrdiff_t>(Dot), Topic.end(), IsFolderSeparator);
    return InFolder ? std::string() : LowerAscii(Topic.substr(Dot));
}

// The text before the first ":", or all of it.
std::string BeforeColon(const std::string &S) { return S.substr(0, S.find(':')); }

}  // namespace

bool IsChmFile(const std::string &Name) {
    const auto Dot = Name.rfind('.');
    return Dot != std::string::npos && LowerAscii(Name.substr(Dot)) == ".chm";
}

std::string ModuleFileName() { return GetModuleFileName(); }

TQelHtmlHelpViewer::TQelHtmlHelpViewer() : ViewerName("QelHtmlHelp"), TopicExt(".htm") {
    // Only the program's own control (beside it or in its installed tree), never one found on
    // a search path.
    HHCtrlModule = LoadLibrary(ProgramLibraryFile(FolderOf(ModuleFileName()), HHCtrlFileName));
    // If the library or its function is not found, HtmlHelpProc stays null and CallHtmlHelp
    // returns at once.
    if (HHCtrlModule)
        HtmlHelpProc = reinterpret_cast<THtmlHelpProc>(GetProcAddress(HHCtrlModule, "HtmlHelpA"));
    ChmViewer = this;
}

TQelHtmlHelpViewer::~TQelHtmlHelpViewer() {
    // A viewer created later may have taken the pointer over; its entry must survive the end of
    // this one.
    if (ChmViewer == this) ChmViewer = nullptr;
    // The address points into the library, so it is dropped before the library is unloaded.
    HtmlHelpProc = nullptr;
    if (HHCtrlModule) FreeLibrary(HHCtrlModule);
}

std::string TQelHtmlHelpViewer::ResolveHelpFile() const {
    std::string Name = Manager ? Manager->CurrentHelpFile() : std::string();
    if (Name.empty() && Application) Name = Application->CurrentHelpFile();
    // A bare "help.chm" gets the program's folder, which makes it independent of the current
    // directory; a name with a separator stays as it is.
    if (!Name.empty() && std::none_of(Name.begin(), Name.end(), IsFolderSeparator))
        Name = FolderOf(ModuleFileName()) + Name;
    return Name;
}

void TQelHtmlHelpViewer::CallHtmlHelp(const std::string &File, unsigned Command, HH_DATA Data) const {
    if (!HtmlHelpProc) return;
    // Closing concerns every window of the control, so neither an owner nor a file name is passed
    // and no manager is needed.
    if (Command == HH_CLOSE_ALL) {
        HtmlHelpProc(0, nullptr, HH_CLOSE_ALL, Data);
        return;
    }
    HtmlHelpProc(Manager ? Manager->OwnerWindow() : 0, File.c_str(), Command, Data);
}

// The keyword is not looked up: one match is reported whenever the help file is a .chm, and the
// search is left to the control's index.
int32_t TQelHtmlHelpViewer::CountKeywordMatches(const std::string &) {
    return IsChmFile(ResolveHelpFile()) ? 1 : 0;
}

std::unique_ptr<TStringList> TQelHtmlHelpViewer::ListKeywordEntries(const std::string &Keyword) {
    auto Entries = std::make_unique<TStringList>();
    Entries->Add(ViewerName + ": " + Keyword);
    return Entries;
}

void TQelHtmlHelpViewer::OpenContents() {
    const std::string File = ResolveHelpFile();
    if (IsChmFile(File)) CallHtmlHelp(File, HH_DISPLAY_TOC, 0);
}

// Undoes the form made by ListKeywordEntries: "QelHtmlHelp: open file" becomes "open file". The
// cut is at the first colon, so colons within the keyword survive.
void TQelHtmlHelpViewer::OpenKeyword(const std::string &Entry) {
    const std::string File = ResolveHelpFile();
    if (!IsChmFile(File)) return;
    const auto Colon = Entry.find(':');
    const std::string Keyword = Trim(Colon == std::string::npos ? Entry : Entry.substr(Colon + 1));
    // The control receives the text's address as an integer, so Keyword must live until the call
    // returns.
    CallHtmlHelp(File, HH_DISPLAY_INDEX, reinterpret_cast<HH_DATA>(Keyword.c_str()));
}

void TQelHtmlHelpViewer::CloseWindows() { CallHtmlHelp({}, HH_CLOSE_ALL, 0); }

// Gives up the counted reference to the manager; from then on ResolveHelpFile can ask just the
// application.
void TQelHtmlHelpViewer::Detach() {
    CloseWindows();
    Manager = nullptr;
}

bool TQelHtmlHelpViewer::AcceptsTopic(const std::string &) { return IsChmFile(ResolveHelpFile()); }

void TQelHtmlHelpViewer::OpenTopic(const std::string &Topic) {
    const std::string File = ResolveHelpFile();
    if (!IsChmFile(File)) return;
    const std::string Ext = TopicExtension(Topic);
    // A topic may be given without its extension: "intro" becomes "intro.htm" and is requested as
    // "help.chm::/intro.htm".
    const std::string Shown = Ext == ".htm" || Ext == ".html" ? Topic : Topic + TopicExt;
    CallHtmlHelp(File + "::/" + Shown, HH_DISPLAY_TOPIC, 0);
}

bool TQelHtmlHelpViewer::AcceptsContext(int32_t, const std::string &FileName) { return IsChmFile(FileName); }

void TQelHtmlHelpViewer::OpenContext(int32_t ContextId, const std::string &) {
    const std::string File = ResolveHelpFile();
    if (IsChmFile(File)) CallHtmlHelp(File, HH_HELP_CONTEXT, static_cast<HH_DATA>(ContextId));
}

// Falls back to the first entry when no entry bears this viewer's name, unlike PickContentsViewer,
// which answers -1.
int32_t TQelHtmlHelpViewer::PickKeywordEntry(const TStrings &Entries) {
    for (int32_t I = 0; I < Entries.Count(); ++I)
        if (BeforeColon(Entries[I]) == ViewerName) return I;
    return 0;
}

int32_t TQelHtmlHelpViewer::PickContentsViewer(const TStrings &Names) {
    const std::string Wanted = LowerAscii(ViewerName);
    for (int32_t I = 0; I < Names.Count(); ++I)
        if (LowerAscii(Names[I]) == Wanted) return I;
    return -1;
}

// The name before the colon is left empty, so PickKeywordEntry does not take this entry for one of
// the viewer's.
std::unique_ptr<TStringList> TQelWinHelpTester::GateKeywordEntries(const std::string &Keyword) {
    auto Entries = std::make_unique<TStringList>();
    Entries->Add(": " + Keyword);
    return Entries;
}

void InitializeReadsCHM() {
    // The local reference keeps the viewer alive while it is being registered; the references
    // handed out below count on the same object.
    TIntf<TQelHtmlHelpViewer> Viewer(new TQelHtmlHelpViewer);
    Viewer->Manager = nullptr;
    Viewer->Manager = AddViewer(TIntf<ICustomHelpViewer>(Viewer.Get()));
    SetSelector(TIntf<IHelpSelector>(Viewer.Get()));
    WinHelpGate = TIntf<IWinHelpGate>(new TQelWinHelpTester);
}

void FinalizeReadsCHM() {
    // The manager is cleared at the end, so a second call, or one without a successful start, does
    // nothing.
    if (!ChmViewer || !ChmViewer->Manager) return;
    // Held here: the release may drop the help system's last reference to the viewer.
    TIntf<TQelHtmlHelpViewer> Viewer(ChmViewer);
    Viewer->Manager->ReleaseViewer(Viewer->ViewerId);
    Viewer->Manager = nullptr;
}
