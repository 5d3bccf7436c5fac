/*
 * Overrides the displayed text of three file columns through a proxy model laid over the dialog's
 * file system model, and fits the header to the new texts. The proxy reads sizes and dates from
 * the source model and formats them itself, leaving other roles and columns to the base class.
 */
#include "FileDialogColumns.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QScreen>
#include <QTreeView>

namespace {

// These numbers follow the column order of QFileSystemModel and also serve as header sections.
enum EColumn { colName, colSize, colType, colDate };

}  // namespace

QVariant TFileDialogColumns::data(const QModelIndex &Index, int Role) const {
    const auto *Files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (Role != Qt::DisplayRole || Files == nullptr) return QIdentityProxyModel::data(Index, Role);
    // The file model's own methods accept only its own indexes, not the proxy's.
    const QModelIndex Source = mapToSource(Index);
    const QLocale Russian(QLocale::Russian, QLocale::Russia);
    switch (Index.column()) {
    case colSize:
        if (Files->isDir(Source)) return QString();
        // The traditional units ("кБ", "МБ"): Russian has no names for the binary ones ("KiB").
        return Russian.formattedDataSize(Files->size(Source), 1, QLocale::DataSizeTraditionalFormat);
    case colType:
        if (Files->isDir(Source)) return QMimeDatabase().mimeTypeForName("inode/directory").comment();
        return QIdentityProxyModel::data(Index, Role);
    case colDate: return Russian.toString(Files->lastModified(Source), QLocale::ShortFormat);
    default: return QIdentityProxyModel::data(Index, Role);
    }
}

void UseFileDialogColumns(QFileDialog &Dialog) {
    // The dialog becomes the proxy's parent and so deletes it.
    Dialog.setProxyModel(new TFileDialogColumns(&Dialog));
    auto *List = Dialog.findChild<QTreeView *>("treeView");
    if (List == nullptr) return;
    QHeaderView *Header = List->header();
    // Otherwise the last column, the date, would also stretch and take room from the name.
    Header->setStretchLastSection(false);
    Header->setSectionResizeMode(colName, QHeaderView::Stretch);
    for (int Column : {colSize, colType, colDate}) Header->setSectionResizeMode(Column, QHeaderView::ResizeToContents);
    // Room for the fitted columns beside a name of some length, within the screen.
    const int Wanted = 780;
    const QScreen *Screen = Dialog.screen();
    const int Room = Screen ? Screen->availableGeometry().width() : Wanted;
    // A dialog under 780 pixels gets 780, or the screen's width if that is smaller; a wider one
    // keeps its size.
    if (Dialog.width() < Wanted) Dialog.resize(qMin(Wanted, Room), Dialog.height());
}
