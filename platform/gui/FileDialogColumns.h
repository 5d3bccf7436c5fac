// The open-file dialog's Size, Type and Date columns in Russian: Qt fills them in the process's
// own locale (or, for a folder's type, in English), whatever the default locale says.
#pragma once

#include <QFileDialog>
#include <QIdentityProxyModel>

class TFileDialogColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
};

// Puts the columns above into the dialog's list and sizes the Size, Type and Date columns to
// their contents, the name taking the rest.
void UseFileDialogColumns(QFileDialog &Dialog);
