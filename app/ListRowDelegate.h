// Rows of a list box: a fixed height, and the width of the list's horizontal extent, so the
// extent alone decides how far the list scrolls sideways.
#pragma once

#include <QStyledItemDelegate>

class TListRowDelegate : public QStyledItemDelegate {
public:
    TListRowDelegate(QObject *Parent, const int &Extent, int RowHeight)
        : QStyledItemDelegate(Parent), FExtent(Extent), FRowHeight(RowHeight) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
        return {FExtent, FRowHeight};
    }

    // The selection still spans the visible width when the extent is narrower.
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
        QStyleOptionViewItem Row = Option;
        if (Option.widget != nullptr)
            Row.rect.setRight(std::max(Option.rect.right(), Option.widget->rect().right()));
        QStyledItemDelegate::paint(Painter, Row, Index);
    }

private:
    const int &FExtent;
    int FRowHeight;
};

// Rows of a drop-down list: the designed height, the width the text needs.
class TDropDownRowDelegate : public QStyledItemDelegate {
public:
    TDropDownRowDelegate(QObject *Parent, int RowHeight) : QStyledItemDelegate(Parent), FRowHeight(RowHeight) {}

    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
        return {QStyledItemDelegate::sizeHint(Option, Index).width(), FRowHeight};
    }

private:
    int FRowHeight;
};
