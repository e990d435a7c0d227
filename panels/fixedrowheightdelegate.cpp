/*
 * Keeps the width the base class works out and replaces only the height.
 */
#include "fixedrowheightdelegate.h"

QSize FixedRowHeightDelegate::sizeHint(const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), RowHeight);
}
