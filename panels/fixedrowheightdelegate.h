#pragma once

#include <QStyledItemDelegate>

// Gives every row of a drop-down list the same height, whatever the style sheet
// padding would make of it.
class FixedRowHeightDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 28;

    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
