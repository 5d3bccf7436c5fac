// The program's own help file, as the build makes it: it opens in our control at its start
// page, and every link, picture and style sheet of every page, and every contents and
// index entry, leads to an object of the file.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>

#include "ChmFile.h"
#include "ControlDriver.h"
#include "SiteMap.h"

namespace {

const std::string HelpFile = HELP_CHM;

// The extension runs from the last dot and is compared in lower case: "/a/B.HTM" is a page, while
// "/a.b/c" gives ".b/c" and is none.
bool IsPage(const std::string &Path) {
    const auto Dot = Path.rfind('.');
    if (Dot == std::string::npos) return false;
    const std::string Ext = QString::fromStdString(Path.substr(Dot)).toLower().toStdString();
    return Ext == ".html" || Ext == ".htm";
}

// Every href and src of a page, entities decoded.
std::vector<std::string> References(const std::string &Html) {
    // The value may stand in double quotes, in single quotes or bare, with one group for each
    // form. The raw string needs its own delimiter because the pattern itself contains a bracket
    // followed by a quote.
    static const QRegularExpression Attribute(R"re((?:href|src)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))re",
                                              QRegularExpression::CaseInsensitiveOption);
    std::vector<std::string> Found;
    auto It = Attribute.globalMatch(QString::fromUtf8(Html.data(), static_cast<qsizetype>(Html.size())));
    while (It.hasNext()) {
        const auto M = It.next();
        // Just one of the three groups takes part in a match and the others are empty, so joining
        // them gives the value whichever form was used.
        const QString Value = M.captured(1) + M.captured(2) + M.captured(3);
        Found.push_back(DecodeEntities(Value.toStdString()));
    }
    return Found;
}

// The object a reference of the page at PagePath leads to; empty for one that leaves the file.
std::string Target(const std::string &PagePath, const std::string &Reference) {
    const QUrl Link(QString::fromStdString(Reference));
    const QString Scheme = Link.scheme().toLower();
    // Only these schemes count as leading out of the file. A link with another scheme is still
    // looked up by its path.
    if (Scheme == "http" || Scheme == "https" || Scheme == "mailto") return {};
    // The page path starts with a slash, so the address has an empty host and the whole path stays
    // a path. From "/pages/page.html", "../index.html#part" resolves to "/index.html", and "#part"
    // alone to the page itself.
    const QUrl Base(QStringLiteral("chm://") + QString::fromStdString(PagePath));
    // path() leaves out the fragment and the query, and full decoding turns %20 back into a blank
    // so that the name matches the object's.
    return NormalizeObjectPath(Base.resolved(Link).path(QUrl::FullyDecoded).toStdString());
}

class HelpFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(std::filesystem::u8path(HelpFile))) << HelpFile;
    }
};

TEST_F(HelpFileTest, OpensInTheControlAtTheStartPageWithContentsAndIndex) {
    EnsureQtApplication();
    ASSERT_NE(ControlEntry(), nullptr);
    ASSERT_NE(CallControl(HelpFile + "::/index.html", HH_DISPLAY_TOPIC), 0u);
    const auto Windows = HelpWindows();
    ASSERT_EQ(Windows.size(), 1);
    auto *Window = Windows.front();
    EXPECT_EQ(ShownPath(Window), "/index.html");
    const QString Text = PageOf(Window)->toPlainText();
    EXPECT_GT(Text.size(), 100);
    // The path alone proves little, since the window reports the requested path even for a missing
    // page. The length and the absence of the "not found" text show that the real page was loaded.
    EXPECT_FALSE(Text.contains("Страница не найдена"));
    EXPECT_FALSE(Window->windowTitle().isEmpty());
    EXPECT_GT(Window->findChild<QTreeWidget *>("contents")->topLevelItemCount(), 0);
    EXPECT_GT(Window->findChild<QListWidget *>("index")->count(), 0);
    // This fixture has no TearDown, so the window is closed here; left open, it would be counted
    // by later tests.
    CallControl({}, HH_CLOSE_ALL);
}

TEST_F(HelpFileTest, EveryReferenceOfEveryPageLeadsToAnObjectOfTheFile) {
    const ChmFile File(HelpFile);
    int Pages = 0;
    for (const auto &Path : File.Objects()) {
        if (!IsPage(Path)) continue;
        ++Pages;
        const auto Html = File.Read(Path);
        ASSERT_TRUE(Html) << Path;
        for (const auto &Reference : References(*Html)) {
            const std::string Object = Target(Path, Reference);
            if (!Object.empty()) {
                // A non-fatal check, so one run lists every broken reference and not just the
                // first.
                EXPECT_TRUE(File.Contains(Object)) << Path << ": " << Reference << " -> " << Object;
            }
        }
    }
    // Without a count of pages the loop would also pass on a file in which no page was found.
    EXPECT_GT(Pages, 1);
    EXPECT_TRUE(File.Contains(File.DefaultTopic()));
}

TEST_F(HelpFileTest, EveryContentsAndIndexEntryLeadsToAPageOfTheFile) {
    const ChmFile File(HelpFile);
    for (const auto &SiteMapFile : {File.ContentsFile(), File.IndexFile()}) {
        SCOPED_TRACE(SiteMapFile);
        const auto Text = File.Read(SiteMapFile);
        ASSERT_TRUE(Text);
        // Serves as a stack of entries still to check, so the tree is walked without recursion.
        // The order of the visits does not matter here.
        std::vector<SiteMapEntry> Pending = ParseSiteMap(*Text);
        EXPECT_FALSE(Pending.empty());
        while (!Pending.empty()) {
            // The entry is moved out before it is popped: inserting its children may reallocate
            // the vector, and a reference into it would dangle.
            const SiteMapEntry Entry = std::move(Pending.back());
            Pending.pop_back();
            for (const auto &Local : Entry.Locals) {
                // Entries name their pages from the root of the file, so "pages/page.html" becomes
                // "/pages/page.html". A web address gives an empty string, which is no page and
                // fails the check below. A heading without a target has no Locals and passes.
                const std::string Object = Target("/", Local);
                EXPECT_TRUE(IsPage(Object) && File.Contains(Object)) << Entry.Name << " -> " << Local;
            }
            Pending.insert(Pending.end(), Entry.Children.begin(), Entry.Children.end());
        }
    }
}

}  // namespace
