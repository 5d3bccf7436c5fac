/*
 * Shows one help file in a window whose left-hand tabs lead to topics in the page browser. The
 * constructor builds and connects the widgets first, then fills the tree and the index from the
 * file's two sitemaps, storing a topic string on each item. Item clicks, page links and the public
 * Show calls end in FPage->setSource. The browser's sourceChanged signal then runs back to the
 * tree and selects the matching entry, so back and forward keep the tree in step as well.
 */
#include "HelpWindow.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ChmBrowser.h"
#include "HelpText.h"

namespace {

// Contents and index items both keep their topic under this role. An empty string there marks a
// heading.
constexpr int TopicRole = Qt::UserRole;

// An entry may list several topics; only the first is used. One with none gives an empty string,
// which the click handlers ignore.
QString FirstLocal(const SiteMapEntry &Entry) {
    return Entry.Locals.empty() ? QString() : DecodeHelpText(Entry.Locals.front());
}

// Compares the paths alone, so an anchor makes no difference: "a.htm#x" and "A.HTM" count as the
// same page.
bool SamePage(const QUrl &A, const QUrl &B) {
    return A.path(QUrl::FullyDecoded).compare(B.path(QUrl::FullyDecoded), Qt::CaseInsensitive) == 0;
}

const QSize PreferredSize(860, 560);
// Room for a window manager's frame, which is not known before the window is first mapped.
const QMargins FrameAllowance(8, 32, 8, 8);

}  // namespace

// The tabs, tree, filter and list start without a parent; BuildPanes puts them into the splitter,
// which then owns them. FPage is given FFile because the move has already emptied File, and this
// relies on FFile being declared before FPage in the class.
HelpWindow::HelpWindow(std::shared_ptr<const ChmFile> File, const QString &FileName)
    : FFile(std::move(File)),
      FTabs(new QTabWidget),
      FContents(new QTreeWidget),
      FIndexFilter(new QLineEdit),
      FIndex(new QListWidget),
      FPage(new ChmBrowser(FFile, this)) {
    setObjectName("HelpWindow");
    // Closing the window deletes it, so it must be created with new, and a pointer kept elsewhere
    // dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    const QString Title = DecodeHelpText(FFile->Title());
    setWindowTitle(Title.isEmpty() ? QFileInfo(FileName).completeBaseName() : Title);
    resize(PreferredSize);
    BuildPanes();
    BuildToolBar();
    ConnectPanes();
    BuildContents(nullptr, ReadSiteMap(FFile->ContentsFile()));
    FContents->expandToDepth(0);
    BuildIndex(ReadSiteMap(FFile->IndexFile()), {});
}

// Fits only on the change from hidden to visible, and before the base call maps the window.
// Another show of a visible window thus leaves the place and size the user gave it.
void HelpWindow::setVisible(bool Visible) {
    if (Visible && !isVisible()) FitIntoScreen();
    QMainWindow::setVisible(Visible);
}

// Over the program's active window, on its screen, and never beyond that screen's free area
// (panels excluded).
void HelpWindow::FitIntoScreen() {
    const QWidget *Owner = QApplication::activeWindow();
    // Centring the window over itself would keep its old place, so it then counts as having no
    // owner and goes to the primary screen.
    if (Owner == this) Owner = nullptr;
    QScreen *Screen = Owner ? Owner->screen() : QGuiApplication::primaryScreen();
    if (!Screen) return;
    const QRect Free = Screen->availableGeometry();
    const QRect Inner = Free.marginsRemoved(FrameAllowance);
    // With a free area of 800 by 600 the allowance leaves 784 by 560, so the preferred 860 by 560
    // shrinks to 784 by 560. The minimum size hint may enlarge the result, but is itself capped to
    // the same area.
    resize(PreferredSize.boundedTo(Inner.size()).expandedTo(minimumSizeHint().boundedTo(Inner.size())));
    QRect Placed(QPoint(), size());
    Placed.moveCenter(Owner ? Owner->frameGeometry().center() : Inner.center());
    // QRect::right() is left + width - 1, hence the + 1: with left 8, right 791 and a width of 784
    // the last left edge is 8. The max covers a window that stayed larger than the area, since
    // std::clamp is undefined when its upper limit is below the lower one.
    const int LastLeft = std::max(Inner.left(), Inner.right() - width() + 1);
    const int LastTop = std::max(Inner.top(), Inner.bottom() - height() + 1);
    Placed.moveTopLeft(
        {std::clamp(Placed.left(), Inner.left(), LastLeft), std::clamp(Placed.top(), Inner.top(), LastTop)});
    setGeometry(Placed);
}

void HelpWindow::BuildPanes() {
    FContents->setObjectName("contents");
    FContents->setHeaderHidden(true);
    FIndexFilter->setObjectName("indexFilter");
    FIndexFilter->setPlaceholderText("Введите слово для поиска");
    FIndexFilter->setClearButtonEnabled(true);
    FIndex->setObjectName("index");
    FPage->setObjectName("page");
    FTabs->setObjectName("tabs");

    auto *IndexPane = new QWidget;
    auto *IndexLayout = new QVBoxLayout(IndexPane);
    IndexLayout->setContentsMargins(4, 4, 4, 4);
    IndexLayout->addWidget(FIndexFilter);
    IndexLayout->addWidget(FIndex);
    // The order matters: ShowContents selects tab 0 and ShowIndex tab 1 by number.
    FTabs->addTab(FContents, "Содержание");
    FTabs->addTab(IndexPane, "Указатель");

    auto *Split = new QSplitter;
    Split->addWidget(FTabs);
    Split->addWidget(FPage);
    // Gives the extra width to the page when the window grows, while the tabs keep theirs.
    Split->setStretchFactor(1, 1);
    Split->setSizes({240, 620});
    setCentralWidget(Split);
}

void HelpWindow::BuildToolBar() {
    auto *Tools = addToolBar("Переходы");
    Tools->setMovable(false);
    Tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto *Back = Tools->addAction(style()->standardIcon(QStyle::SP_ArrowBack), "Назад", FPage,
                                  &QTextBrowser::backward);
    auto *Forward = Tools->addAction(style()->standardIcon(QStyle::SP_ArrowForward), "Вперёд", FPage,
                                     &QTextBrowser::forward);
    auto *Home = Tools->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), "Начало", this,
                                  [this] { ShowTopic({}); });
    Back->setObjectName("back");
    Forward->setObjectName("forward");
    Home->setObjectName("home");
    Back->setShortcut(QKeySequence::Back);
    Forward->setShortcut(QKeySequence::Forward);
    // There is no history yet. The browser's availability signals switch both actions from here
    // on.
    Back->setEnabled(false);
    Forward->setEnabled(false);
    connect(FPage, &QTextBrowser::backwardAvailable, Back, &QAction::setEnabled);
    connect(FPage, &QTextBrowser::forwardAvailable, Forward, &QAction::setEnabled);
}

void HelpWindow::ConnectPanes() {
    connect(FPage, &QTextBrowser::anchorClicked, this, &HelpWindow::OpenLink);
    connect(FPage, &QTextBrowser::sourceChanged, this, &HelpWindow::SyncContents);
    // Headings are skipped here because ShowTopic takes an empty topic as a request for the start
    // page.
    const auto OpenContentsItem = [this](QTreeWidgetItem *Item) {
        if (const QString Topic = Item->data(0, TopicRole).toString(); !Topic.isEmpty()) ShowTopic(Topic);
    };
    connect(FContents, &QTreeWidget::itemClicked, this, OpenContentsItem);
    connect(FContents, &QTreeWidget::itemActivated, this, OpenContentsItem);
    connect(FIndexFilter, &QLineEdit::textChanged, this, &HelpWindow::FilterIndex);
    // Enter opens whatever FilterIndex made current. That is null when nothing matched, which
    // OpenIndexItem accepts.
    connect(FIndexFilter, &QLineEdit::returnPressed, this, [this] { OpenIndexItem(FIndex->currentItem()); });
    connect(FIndex, &QListWidget::itemActivated, this, &HelpWindow::OpenIndexItem);
    connect(FIndex, &QListWidget::itemClicked, this, &HelpWindow::OpenIndexItem);
}

// A file that names no sitemap, or one that cannot be read, gives an empty list, so the window
// still opens with an empty tab.
std::vector<SiteMapEntry> HelpWindow::ReadSiteMap(const std::string &Path) const {
    if (Path.empty()) return {};
    const auto Text = FFile->Read(Path);
    return Text ? ParseSiteMap(*Text) : std::vector<SiteMapEntry>{};
}

// A null Parent adds top-level items; the recursion passes each new item down as the parent of its
// children.
void HelpWindow::BuildContents(QTreeWidgetItem *Parent, const std::vector<SiteMapEntry> &Entries) {
    for (const auto &Entry : Entries) {
        auto *Item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(FContents);
        Item->setText(0, DecodeHelpText(Entry.Name));
        Item->setData(0, TopicRole, FirstLocal(Entry));
        Item->setIcon(
            0, style()->standardIcon(Entry.Children.empty() ? QStyle::SP_FileIcon : QStyle::SP_DirIcon));
        BuildContents(Item, Entry.Children);
    }
}

// The index is one list; a sub-entry shows under its keyword as "keyword, sub-entry".
void HelpWindow::BuildIndex(const std::vector<SiteMapEntry> &Entries, const QString &Prefix) {
    for (const auto &Entry : Entries) {
        // The full name becomes the prefix one level down, so a third-level entry reads "A, B, C".
        const QString Name =
            Prefix.isEmpty() ? DecodeHelpText(Entry.Name) : Prefix + ", " + DecodeHelpText(Entry.Name);
        auto *Item = new QListWidgetItem(Name, FIndex);
        Item->setData(TopicRole, FirstLocal(Entry));
        BuildIndex(Entry.Children, Name);
    }
}

// Shows the entries holding the text; the first that starts with it is the one Enter opens.
void HelpWindow::FilterIndex(const QString &Text) {
    const QString Wanted = Text.trimmed();
    QListWidgetItem *First = nullptr;
    QListWidgetItem *Starting = nullptr;
    for (int I = 0; I < FIndex->count(); ++I) {
        auto *Item = FIndex->item(I);
        // Every string contains and starts with the empty string, so clearing the filter shows the
        // whole index and selects its first entry.
        const bool Shown = Item->text().contains(Wanted, Qt::CaseInsensitive);
        Item->setHidden(!Shown);
        if (Shown && !First) First = Item;
        if (Shown && !Starting && Item->text().startsWith(Wanted, Qt::CaseInsensitive)) Starting = Item;
    }
    // With "file" typed, "Copy file" and "File menu" both stay visible, but "File menu" becomes
    // current even though it comes second. Without a match this clears the current item.
    FIndex->setCurrentItem(Starting ? Starting : First);
}

void HelpWindow::OpenIndexItem(QListWidgetItem *Item) {
    if (!Item) return;
    if (const QString Topic = Item->data(TopicRole).toString(); !Topic.isEmpty()) ShowTopic(Topic);
}

// Resolve decides whether the link stays in the file: a valid, non-empty result is shown here, and
// anything else is treated as external.
void HelpWindow::OpenLink(const QUrl &Link) {
    const QUrl Target = FPage->Resolve(Link);
    if (Target.isValid() && !Target.isEmpty()) {
        FPage->setSource(Target);
        return;
    }
    // Leaves the file: only addresses a browser or a mail program should open.
    const QString Scheme = Link.scheme().toLower();
    // Links with other schemes, such as file, are dropped silently and never reach the desktop.
    if (Scheme == "http" || Scheme == "https" || Scheme == "mailto") QDesktopServices::openUrl(Link);
}

// Selecting an item by code emits neither itemClicked nor itemActivated, so this does not load the
// page again. The first match in tree order wins, and a page the contents do not list leaves the
// selection alone.
void HelpWindow::SyncContents(const QUrl &Page) {
    for (QTreeWidgetItemIterator It(FContents); *It; ++It) {
        const QString Topic = (*It)->data(0, TopicRole).toString();
        if (!Topic.isEmpty() && SamePage(ChmBrowser::TopicUrl(Topic), Page)) {
            FContents->setCurrentItem(*It);
            return;
        }
    }
}

void HelpWindow::ShowTopic(const QString &Topic) {
    // Falls back twice: an empty topic or "/" becomes the file's default topic, and if that is
    // empty too, index.html is used.
    const QString Shown = Topic.isEmpty() || Topic == "/" ? DecodeHelpText(FFile->DefaultTopic()) : Topic;
    FPage->setSource(ChmBrowser::TopicUrl(Shown.isEmpty() ? QStringLiteral("index.html") : Shown));
}

void HelpWindow::EnsurePage() {
    if (FPage->source().isEmpty()) ShowTopic({});
}

void HelpWindow::ShowContents() {
    FTabs->setCurrentIndex(0);
    EnsurePage();
}

void HelpWindow::ShowIndex(const QString &Keyword) {
    FTabs->setCurrentIndex(1);
    FIndexFilter->setText(Keyword);
    // setText emits textChanged only when the text differs, so the filter is run directly to
    // choose the current item again for a repeated keyword.
    FilterIndex(Keyword);
    // A keyword the index holds exactly opens its topic at once.
    for (int I = 0; I < FIndex->count(); ++I) {
        if (FIndex->item(I)->text().compare(Keyword.trimmed(), Qt::CaseInsensitive) == 0) {
            FIndex->setCurrentItem(FIndex->item(I));
            OpenIndexItem(FIndex->item(I));
            return;
        }
    }
    EnsurePage();
}

bool HelpWindow::ShowContext(uint32_t Context) {
    const auto Topic = FFile->ContextTopic(Context);
    if (!Topic) {
        EnsurePage();
        // Comes with the page already on view, so an unknown number still leaves the reader with
        // something to read. The message has no timeout and stays until it is replaced or cleared.
        statusBar()->showMessage(QStringLiteral("В файле справки нет раздела с номером %1.").arg(Context));
        return false;
    }
    ShowTopic(DecodeHelpText(*Topic));
    return true;
}
