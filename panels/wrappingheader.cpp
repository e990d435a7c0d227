#include "wrappingheader.h"

#include <QEvent>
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
    const QString text = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                                 : QString();
    return wrappedHeight(QHeaderView::sectionSizeFromContents(logicalIndex), text, width);
}

int WrappingHeader::wrappedHeight(const QSize& oneLine, const QString& text, int width) const
{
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
    if (logicalIndex >= count())
        return QHeaderView::sectionSizeFromContents(logicalIndex);
    const Measured& m = measured(logicalIndex);
    return QSize(m.oneLine.width(), m.height);
}

const WrappingHeader::Measured& WrappingHeader::measured(int logicalIndex) const
{
    // Measured again when the width, the title or its sort mark changed; a change of the
    // sections, the header data, the font or the style drops every measure.
    const int width = sectionSize(logicalIndex);
    const QString text = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString()
                                 : QString();
    const bool sortMark = isSortIndicatorShown() && sortIndicatorSection() == logicalIndex;
    if (m_measured.size() <= logicalIndex)
        m_measured.resize(logicalIndex + 1);
    Measured& m = m_measured[logicalIndex];
    if (m.width != width || m.text != text || m.sortMark != sortMark) {
        m.width = width;
        m.text = text;
        m.sortMark = sortMark;
        m.oneLine = QHeaderView::sectionSizeFromContents(logicalIndex);
        m.height = wrappedHeight(m.oneLine, text, width);
    }
    return m;
}

int WrappingHeader::tallestSection() const
{
    int tallest = 0;
    for (int i = 0; i < count(); ++i) {
        if (!isSectionHidden(i) && sectionSize(i) > 0)
            tallest = std::max(tallest, measured(i).height);
    }
    return tallest;
}

void WrappingHeader::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_measured.clear();
    QHeaderView::changeEvent(event);
}

QSize WrappingHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(std::max(size.height(), tallestSection()));
    return size;
}

void WrappingHeader::onSectionsChanged()
{
    m_measured.clear();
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
