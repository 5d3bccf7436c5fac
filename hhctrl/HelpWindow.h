// A help window on one compiled help file: contents tree and index with a filter box on
// the left, the page on the right, back and forward above. Non-modal; it does not keep
// the program running when the program's own window closes.
#pragma once

#include <QMainWindow>
#include <memory>

#include "ChmFile.h"
#include "SiteMap.h"

class ChmBrowser;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

class HelpWindow : public QMainWindow {
    Q_OBJECT
public:
    HelpWindow(std::shared_ptr<const ChmFile> File, const QString &FileName);

    // Topic is a path in the file, with an optional "#anchor"; empty means the start page.
    void ShowTopic(const QString &Topic);
    void ShowContents();
    void ShowIndex(const QString &Keyword);
    // False when the number leads to no topic of the file.
    bool ShowContext(uint32_t Context);
    // Shows the start page unless a page is shown already.
    void EnsurePage();

    // A window about to appear is first fitted into its screen.
    void setVisible(bool Visible) override;

private:
    void FitIntoScreen();
    void BuildPanes();
    void BuildToolBar();
    void ConnectPanes();
    void BuildContents(QTreeWidgetItem *Parent, const std::vector<SiteMapEntry> &Entries);
    void BuildIndex(const std::vector<SiteMapEntry> &Entries, const QString &Prefix);
    void FilterIndex(const QString &Text);
    void OpenIndexItem(QListWidgetItem *Item);
    void OpenLink(const QUrl &Link);
    void SyncContents(const QUrl &Page);
    std::vector<SiteMapEntry> ReadSiteMap(const std::string &Path) const;

    std::shared_ptr<const ChmFile> FFile;
    QTabWidget *FTabs;
    QTreeWidget *FContents;
    QLineEdit *FIndexFilter;
    QListWidget *FIndex;
    ChmBrowser *FPage;
};
