#include "wrappingheader.h"

#include <QFontMetrics>
#include <QTableView>
#include <QTimer>

#include <algorithm>

WrappingHeader::WrappingHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    // A text flag among the alignment flags, as the style passes them on to the painter.
    setDefaultAlignment(Qt::AlignCenter | Qt::Alignment(QFlag(Qt::TextWordWrap)));
    // Eliding happens before the style wraps: it would leave one cut line.
    setTextElideMode(Qt::ElideNone);
    connect(this, &QHeaderView::sectionResized, this, &WrappingHeader::onSectionsChanged);
    connect(this, &QHeaderView::sectionCountChanged, this, &WrappingHeader::onSectionsChanged);
}

WrappingHeader* WrappingHeader::install(QTableView* table)
{
    auto* header = new WrappingHeader(table);
    header->setSectionsClickable(table->horizontalHeader()->sectionsClickable());
    table->setHorizontalHeader(header);
    return header;
}

void WrappingHeader::setModel(QAbstractItemModel* model)
{
    QHeaderView::setModel(model);
    if (model)
        connect(model, &QAbstractItemModel::headerDataChanged, this, &WrappingHeader::onSectionsChanged);
}

int WrappingHeader::sectionHeightAt(int logicalIndex, int width) const
{
    const QSize oneLine = QHeaderView::sectionSizeFromContents(logicalIndex);
    const QString text = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                                 : QString();
    if (text.isEmpty())
        return oneLine.height();
    // The style's padding and margins: what its one-line size adds to the text's own.
    const QFontMetrics fm = fontMetrics();
    const QSize textSize = fm.size(0, text);
    const int padX = std::max(0, oneLine.width() - textSize.width());
    const int padY = std::max(0, oneLine.height() - textSize.height());
    // A little narrower than the section, as the style may paint the text a shade wider.
    const int room = std::max(1, width - padX - 2);
    const QRect wrapped = fm.boundingRect(QRect(0, 0, room, 1 << 16), Qt::AlignCenter | Qt::TextWordWrap, text);
    return std::max(oneLine.height(), wrapped.height() + padY);
}

QSize WrappingHeader::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    if (logicalIndex < count())
        size.setHeight(sectionHeightAt(logicalIndex, sectionSize(logicalIndex)));
    return size;
}

int WrappingHeader::tallestSection() const
{
    int tallest = 0;
    for (int i = 0; i < count(); ++i) {
        if (!isSectionHidden(i) && sectionSize(i) > 0)
            tallest = std::max(tallest, sectionHeightAt(i, sectionSize(i)));
    }
    return tallest;
}

QSize WrappingHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(std::max(size.height(), tallestSection()));
    return size;
}

void WrappingHeader::onSectionsChanged()
{
    // Many sections change at once while the table stretches them: one look afterwards.
    if (m_announcePending)
        return;
    m_announcePending = true;
    QTimer::singleShot(0, this, [this] {
        m_announcePending = false;
        const int height = tallestSection();
        if (height == m_announcedHeight)
            return;
        m_announcedHeight = height;
        updateGeometry();
        // The table takes its header's height from sizeHint when told of a change.
        emit geometriesChanged();
    });
}
