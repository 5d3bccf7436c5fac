// The control's help window on the sample help file, driven through HtmlHelpA as the
// viewer drives it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <filesystem>

#include "ControlDriver.h"

namespace {

const std::string Sample = SAMPLE_CHM;

class HelpWindowTest : public ::testing::Test {
protected:
    // The application object is checked first because the control shows Qt widgets. CallControl
    // uses the entry unchecked, so a control that does not load must stop the test here.
    void SetUp() override {
        EnsureQtApplication();
        ASSERT_TRUE(std::filesystem::exists(Sample)) << Sample;
        ASSERT_NE(ControlEntry(), nullptr) << "control not loadable: " << HHCtrlFileName;
    }
    void TearDown() override {
        // The control and its windows outlive a single test, and TheWindow() in the next one would
        // count whatever was left open.
        CallControl({}, HH_CLOSE_ALL);
        QApplication::processEvents();
    }
    // The one help window there must be now.
    QMainWindow *TheWindow() {
        // Fatal assertions need a void function, so this one records the failure and returns null
        // when there is no window. That is why callers assert on the result before using it.
        const auto Windows = HelpWindows();
        EXPECT_EQ(Windows.size(), 1);
        return Windows.isEmpty() ? nullptr : Windows.front();
    }
};

TEST_F(HelpWindowTest, TopicOpensOneWindowOnThePageAndLaterTopicsReuseIt) {
    EXPECT_NE(CallControl(Sample + "::/index.html", HH_DISPLAY_TOPIC), 0u);
    auto *Window = TheWindow();
    ASSERT_NE(Window, nullptr);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_FALSE(Window->isModal());
    // Closing the help window must not count as closing the last window of the program, which
    // would end it.
    EXPECT_FALSE(Window->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(Window->windowTitle(), "Образец справки");
    EXPECT_EQ(ShownPath(Window), "/index.html");
    EXPECT_TRUE(PageOf(Window)->toPlainText().contains("Первая страница"));

    CallControl(Sample + "::/pages/page.html#part", HH_DISPLAY_TOPIC);
    // The same pointer shows that the window was reused and not replaced by another.
    EXPECT_EQ(TheWindow(), Window);
    EXPECT_EQ(ShownPath(Window), "/pages/page.html");
    // The fragment is kept in the page's address but is no part of the path that ShownPath
    // returns.
    EXPECT_EQ(PageOf(Window)->source().fragment(), "part");
}

// The window is as large as it wants only where the screen has room: it never reaches past
// the free area of the screen it opens on.
TEST_F(HelpWindowTest, WindowFitsTheScreenItOpensOn) {
    CallControl(Sample + "::/index.html", HH_DISPLAY_TOPIC);
    auto *Window = TheWindow();
    ASSERT_NE(Window, nullptr);
    const QRect Free = Window->screen()->availableGeometry();
    // frameGeometry() includes the title bar and borders, while width() and height() below leave
    // them out. So the whole frame must fit the free area, and the size limits hold for the inside
    // only.
    EXPECT_TRUE(Free.contains(Window->frameGeometry()))
        << "free " << Free.width() << "x" << Free.height() << ", window at " << Window->frameGeometry().x()
        << "," << Window->frameGeometry().y() << " " << Window->frameGeometry().width() << "x"
        << Window->frameGeometry().height();
    EXPECT_LE(Window->width(), 860);
    EXPECT_LE(Window->height(), 560);
}

TEST_F(HelpWindowTest, FileArgumentsInEveryFormOpenTheirPage) {
    // The window stays open from one case to the next, so each argument must also replace the page
    // before it. The missing topic comes last because the check after the loop reads the text it
    // leaves on show.
    const std::vector<std::pair<std::string, QString>> Cases = {
        {Sample, "/index.html"},  // no topic: the start page
        {Sample + "::/", "/index.html"},
        {Sample + ">main::/pages/page.html", "/pages/page.html"},  // a window type
        {Sample + "::pages\\page.html", "/pages/page.html"},
        {Sample + "::/missing.html", "/missing.html"},
    };
    for (const auto &[Argument, Path] : Cases) {
        CallControl(Argument, HH_DISPLAY_TOPIC);
        auto *Window = TheWindow();
        ASSERT_NE(Window, nullptr) << Argument;
        EXPECT_EQ(ShownPath(Window), Path) << Argument;
    }
    EXPECT_TRUE(PageOf(TheWindow())->toPlainText().contains("Страница не найдена"));
}

TEST_F(HelpWindowTest, LinksPicturesStyleSheetsAndHistoryWork) {
    CallControl(Sample + "::/index.html", HH_DISPLAY_TOPIC);
    auto *Window = TheWindow();
    ASSERT_NE(Window, nullptr);
    auto *Page = PageOf(Window);
    const QUrl Css = Page->source().resolved(QUrl("style.css"));
    // The style sheet is asked for through the page's own loader, so its text must come out of the
    // help file.
    EXPECT_TRUE(Page->loadResource(QTextDocument::StyleSheetResource, Css).toString().contains("#123456"));

    // The signal stands in for a click. The relative link is resolved against the page on show,
    // here "/index.html".
    emit Page->anchorClicked(QUrl("pages/page.html#part"));
    EXPECT_EQ(ShownPath(Window), "/pages/page.html");
    const QVariant Picture =
        Page->document()->resource(QTextDocument::ImageResource, Page->source().resolved(QUrl("dot.png")));
    EXPECT_TRUE(Picture.isValid());

    // From "/pages/page.html" one step up leads to the root. The history now holds index, page,
    // index, so going back must show the page and going forward the index again.
    emit Page->anchorClicked(QUrl("../index.html"));
    EXPECT_EQ(ShownPath(Window), "/index.html");
    auto *Back = Window->findChild<QAction *>("back");
    auto *Forward = Window->findChild<QAction *>("forward");
    ASSERT_TRUE(Back && Forward);
    EXPECT_TRUE(Back->isEnabled());
    Back->trigger();
    EXPECT_EQ(ShownPath(Window), "/pages/page.html");
    EXPECT_TRUE(Forward->isEnabled());
    Forward->trigger();
    EXPECT_EQ(ShownPath(Window), "/index.html");

    // Links in the help compilers' own forms stay in the file; others leave the page alone.
    emit Page->anchorClicked(QUrl("ms-its:other.chm::/pages/page.html"));
    // The file named before "::" is not looked for: the path after it opens in the current file.
    // The page on show was "/index.html", so the change proves that the link was followed.
    EXPECT_EQ(ShownPath(Window), "/pages/page.html");
    emit Page->anchorClicked(QUrl("javascript:alert(1)"));
    emit Page->anchorClicked(QUrl("file:///etc/passwd"));
    // Neither a script nor a file on disk may replace the page, so the one opened before them is
    // still on show.
    EXPECT_EQ(ShownPath(Window), "/pages/page.html");
}

TEST_F(HelpWindowTest, ContentsTreeShowsTheFilesContentsAndOpensTheirPages) {
    CallControl(Sample, HH_DISPLAY_TOC);
    auto *Window = TheWindow();
    ASSERT_NE(Window, nullptr);
    EXPECT_EQ(Window->findChild<QTabWidget *>("tabs")->currentIndex(), 0);
    // The contents command names no topic here, so the start page is shown beside the tree.
    EXPECT_EQ(ShownPath(Window), "/index.html");
    auto *Tree = Window->findChild<QTreeWidget *>("contents");
    ASSERT_EQ(Tree->topLevelItemCount(), 1);
    auto *Top = Tree->topLevelItem(0);
    EXPECT_EQ(Top->text(0), "Начало");
    ASSERT_EQ(Top->childCount(), 1);
    EXPECT_EQ(Top->child(0)->text(0), "Страница");
    emit Tree->itemClicked(Top->child(0), 0);
    EXPECT_EQ(ShownPath(Window), "/pages/page.html");
    // Emitting the signal does not move the selection by itself, so the control must have selected
    // the entry of the page it opened.
    EXPECT_EQ(Tree->currentItem(), Top->child(0));
}

TEST_F(HelpWindowTest, IndexShowsTheKeywordFilteredAndOpensAnExactMatch) {
    struct Case {
        std::string Keyword;
        QStringList Shown;
        QString Current;  // the entry Enter opens: the first starting with the keyword, else the first shown
        QString Path;
    };
    // The filter finds the keyword anywhere in an entry and ignores case, and the list keeps its
    // own order instead of sorting. "БИТ" leaves two entries; the second starts with it and
    // becomes current, but it is no exact match, so the start page stays. No entry starts with
    // "т", so the first shown is current.
    const std::vector<Case> Cases = {
        {"битрейт", {"максимальный битрейт", "битрейт"}, "битрейт", "/pages/page.html"},
        {"БИТ", {"максимальный битрейт", "битрейт"}, "битрейт", "/index.html"},  // not exact: the start page
        {"т", {"максимальный битрейт", "битрейт", "Алфавит"}, "максимальный битрейт", "/index.html"},
        {"", {"максимальный битрейт", "битрейт", "Алфавит"}, "максимальный битрейт", "/index.html"},
        {"нет такого", {}, "", "/index.html"},
    };
    for (const auto &C : Cases) {
        // A new window for each case makes sure that "/index.html" is the start page and not a
        // page left over from the case before.
        CallControl({}, HH_CLOSE_ALL);
        // The data argument carries a pointer to the keyword, whose string in Cases outlives the
        // call.
        CallControl(Sample, HH_DISPLAY_INDEX, reinterpret_cast<HH_DATA>(C.Keyword.c_str()));
        auto *Window = TheWindow();
        ASSERT_NE(Window, nullptr) << C.Keyword;
        EXPECT_EQ(Window->findChild<QTabWidget *>("tabs")->currentIndex(), 1);
        auto *Filter = Window->findChild<QLineEdit *>("indexFilter");
        EXPECT_EQ(Filter->text(), QString::fromStdString(C.Keyword));
        auto *List = Window->findChild<QListWidget *>("index");
        QStringList Visible;
        // Entries that do not match are hidden but stay in the list, so count() covers them as
        // well and each has to be asked.
        for (int I = 0; I < List->count(); ++I)
            if (!List->item(I)->isHidden()) Visible << List->item(I)->text();
        EXPECT_EQ(Visible, C.Shown) << C.Keyword;
        EXPECT_EQ(List->currentItem() ? List->currentItem()->text() : QString(), C.Current) << C.Keyword;
        EXPECT_EQ(ShownPath(Window), C.Path) << C.Keyword;
    }
    // Enter in the filter box opens the current entry.
    auto *Filter = TheWindow()->findChild<QLineEdit *>("indexFilter");
    // Setting the text runs the filter at once, as typing would. "макс" fits only "максимальный
    // битрейт", which becomes the current entry for Enter to open.
    Filter->setText("макс");
    emit Filter->returnPressed();
    EXPECT_EQ(ShownPath(TheWindow()), "/pages/page.html");
    EXPECT_EQ(PageOf(TheWindow())->source().fragment(), "part");
}

TEST_F(HelpWindowTest, StaysUsableWhileTheProgramOnlyPumpsMessagesBetweenChunks) {
    CallControl(Sample + "::/index.html", HH_DISPLAY_TOPIC);
    auto *Window = TheWindow();
    ASSERT_NE(Window, nullptr);
    auto *Tree = Window->findChild<QTreeWidget *>("contents");
    auto *Viewport = Tree->viewport();
    // An entry under a collapsed node has an empty rectangle whose center is the point (0, 0). The
    // assertion below therefore also requires that the tree shows its nested entries without a
    // click.
    const QPoint At = Tree->visualItemRect(Tree->topLevelItem(0)->child(0)).center();
    ASSERT_FALSE(At.isNull());
    // A click that arrives during a run is queued; the run's pump after a chunk delivers it.
    for (const auto Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            Viewport, new QMouseEvent(Type, At, Viewport->mapToGlobal(At), Qt::LeftButton,
                                      Type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                      Qt::NoModifier));
    // Posting delivers nothing, so the page changes only once the events are pumped.
    EXPECT_EQ(ShownPath(Window), "/index.html");
    // No event loop runs here: a few short calls, as between chunks of work, must be enough for
    // the click to open its page.
    for (int Chunk = 0; Chunk < 3; ++Chunk) QCoreApplication::processEvents();
    EXPECT_EQ(ShownPath(Window), "/pages/page.html");
}

TEST_F(HelpWindowTest, ContextNumbersOpenTheirTopicsAndUnknownOnesSaySo) {
    CallControl(Sample, HH_HELP_CONTEXT, 20);
    auto *Window = TheWindow();
    ASSERT_NE(Window, nullptr);
    EXPECT_EQ(ShownPath(Window), "/pages/page.html");
    CallControl(Sample, HH_HELP_CONTEXT, 10);
    EXPECT_EQ(ShownPath(Window), "/index.html");
    // 77 has no topic in the sample's map. The window stays open and its status bar names the
    // number.
    CallControl(Sample, HH_HELP_CONTEXT, 77);
    EXPECT_EQ(ShownPath(Window), "/index.html");
    EXPECT_TRUE(Window->statusBar()->currentMessage().contains("77"));
}

TEST_F(HelpWindowTest, CloseAllClosesEveryWindowAndAClosedWindowComesBackFresh) {
    CallControl(Sample, HH_DISPLAY_TOPIC);
    ASSERT_EQ(HelpWindows().size(), 1);
    CallControl({}, HH_CLOSE_ALL);
    EXPECT_TRUE(HelpWindows().isEmpty());

    CallControl(Sample, HH_DISPLAY_TOPIC);
    ASSERT_NE(TheWindow(), nullptr);
    TheWindow()->close();
    QApplication::processEvents();
    // processEvents may leave deferred deletions to an event loop, and no such loop runs here.
    // They are delivered by hand, or the closed window could still be found among the top-level
    // widgets.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(HelpWindows().isEmpty());
    // The control must have noticed that its window is gone: it makes a new one instead of using
    // the deleted one.
    EXPECT_NE(CallControl(Sample, HH_DISPLAY_TOPIC), 0u);
    EXPECT_EQ(HelpWindows().size(), 1);
}

TEST_F(HelpWindowTest, AFileThatCannotBeOpenedGetsANoticeThatDoesNotBlock) {
    const std::string Missing = std::filesystem::path(Sample).parent_path() / "missing.chm";
    // The call must come back at once with 0. A notice that waited for its button would hold the
    // test here for good.
    EXPECT_EQ(CallControl(Missing + "::/index.html", HH_DISPLAY_TOPIC), 0u);
    EXPECT_TRUE(HelpWindows().isEmpty());
    QMessageBox *Notice = nullptr;
    // The notice is no help window, so it is looked for among all top-level widgets by its type.
    for (QWidget *W : QApplication::topLevelWidgets())
        if (auto *Box = qobject_cast<QMessageBox *>(W); Box && Box->isVisible()) Notice = Box;
    ASSERT_NE(Notice, nullptr);
    EXPECT_FALSE(Notice->isModal());
    EXPECT_TRUE(Notice->text().contains(QString::fromStdString(Missing)));
    CallControl({}, HH_CLOSE_ALL);
    // Closing everything covers notices too. No events are pumped in between, so the box must be
    // gone when the call returns.
    for (QWidget *W : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QMessageBox *>(W), nullptr);
}

TEST_F(HelpWindowTest, UnknownCommandsAndNullFilesShowNothing) {
    // The entry is called directly because CallControl passes a null file for HH_CLOSE_ALL alone.
    EXPECT_EQ(ControlEntry()(0, nullptr, HH_DISPLAY_TOPIC, 0), 0u);
    EXPECT_EQ(CallControl(Sample, 0x1234), 0u);
    EXPECT_TRUE(HelpWindows().isEmpty());
}

}  // namespace
