/*
 * Fills a table widget supplied by its creator with stored records: five lead columns, then one
 * column for each chosen unit and quantity. rebuildColumns works out which record field each value
 * column shows, keeps those indices in m_columnFields and then refills the rows; addRow reads the
 * same indices, so the columns have to be built before any row is added. After a sort, reorderRows
 * moves the existing items to their new rows and falls back to a full rebuild when the given order
 * does not match the table.
 */
#include "recordgrid.h"

#include "catalog.h"

#include <QBrush>
#include <QColor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

namespace {

constexpr int kDisplayDigits = 6;
constexpr int kFirstColumnWidth = 60;
constexpr int kMinColumnWidth = 64;
constexpr int kMaxColumnWidth = 200;
constexpr int kColumnPadding = 30;
constexpr int kValuePadding = 16;        // cell margins and the grid line
constexpr int kHeaderFontWeight = 57;    // between normal and demi-bold
const QColor kFailedRow(0xFD, 0xE2, 0xE2);
const QColor kFailedText(0xB9, 0x1C, 0x1C);

// The names are untranslated because they are joined to a unit name to find the record field. The
// last member tells whether the column stays in the reduced view.
const RecordGrid::ViewColumn kViewColumns[] = {
    {"电压", "V", true},      {"电流", "A", true},           {"有功功率", "W", true},
    {"功率因数", "", false}, {"总有功电能", "Wh", false},
};

// Returns the first match, or -1 when the records have no such field.
int fieldIndex(const QVector<RecordField>& fields, const QString& name)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).name == name)
            return i;
    return -1;
}

} // namespace

RecordGrid::RecordGrid(QTableWidget* table) : m_table(table)
{
}

void RecordGrid::rebuildColumns(const RecordTable& records, const QStringList& units, bool allColumns)
{
    // There must be kLeadColumns of these, since addRow puts the first value column right after
    // them.
    QStringList headers{translate("序号"), translate("状态"), translate("仪表序号"), translate("页"), translate("页内条号")};
    QStringList tips{translate("表格行号(没有测量数据的条目不列出)"),
                     translate("正常 = 校验通过; 未校验 = 未读谐波区, 无法校验; 校验失败 = 数据可能损坏"),
                     translate("仪表里的记录序号, 1 = 存储区里最老的一条; 序号不连续说明中间有记录未列出"),
                     translate("记录所在的存储页"), translate("记录在该页中的位置, 从 1 起")};
    m_columnFields.clear();
    for (const QString& unit : units) {
        for (const ViewColumn& column : kViewColumns) {
            if (!allColumns && !column.key)
                continue;
            const QString fieldName = unit + QString::fromUtf8(column.name);
            const int index = fieldIndex(records.fields(), fieldName);
            // A field the records lack adds no header, no tip and no index. That keeps the lists
            // in step: entry c of m_columnFields belongs to table column c + kLeadColumns.
            if (index < 0)
                continue;
            const QString entry = labelWithUnit(translate(column.name), QString::fromUtf8(column.unit));
            headers << QStringLiteral("%1\n%2").arg(translate(unit), entry);
            tips << translate(fieldName);
            m_columnFields << index;
        }
    }
    m_table->clear();
    m_table->setRowCount(0);
    m_table->setColumnCount(headers.size());
    for (int c = 0; c < headers.size(); ++c) {
        auto* item = new QTableWidgetItem(headers.at(c));
        item->setToolTip(tips.at(c));
        m_table->setHorizontalHeaderItem(c, item);
    }
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    const QFontMetrics lineMetrics(m_table->font());
    // Room for two lines, because a value header has the unit above and the quantity below.
    header->setMinimumHeight(2 * lineMetrics.height() + 16);
    QFont bold = m_table->font();
    bold.setWeight(QFont::Weight(kHeaderFontWeight));
    const QFontMetrics metrics(bold);
    m_table->setColumnWidth(0, kFirstColumnWidth);
    // A value is never cut: every column holds the widest text 6 significant digits give.
    const QFontMetrics valueMetrics{QFont(QStringLiteral("Consolas"))};
    const int valueWidth = valueMetrics.horizontalAdvance(QStringLiteral("-8.88888e-88")) + kValuePadding;
    for (int c = 1; c < headers.size(); ++c) {
        int widest = 0;
        const QStringList lines = headers.at(c).split(QLatin1Char('\n'));
        // Lines are measured one by one, as the header breaks at the newline and needs only the
        // width of its longest line.
        for (const QString& line : lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        const int width = lines.isEmpty() ? kMinColumnWidth : widest + kColumnPadding;
        // A widest line of 30 gives 60 and is raised to 64; one of 190 gives 220 and is cut to
        // 200. The wider of this and the cell texts' own need is then used, so the upper limit
        // holds for the header text only.
        const int fitted = std::clamp(width, kMinColumnWidth, kMaxColumnWidth);
        if (c < kLeadColumns) {
            // Status words and counts, not values: as wide as the widest of them.
            int texts = 0;
            for (RecordStatus s : {RecordChecksumOk, RecordHasData, RecordChecksumBad, RecordNoData})
                texts = std::max(texts, metrics.horizontalAdvance(recordStatusText(s)));
            const int numbers = valueMetrics.horizontalAdvance(QStringLiteral("8888888")) + kValuePadding;
            m_table->setColumnWidth(c, std::max({fitted, c == 1 ? texts + kValuePadding : numbers}));
        } else {
            m_table->setColumnWidth(c, std::max(valueWidth, fitted));
        }
    }
    // The old rows were filled for other columns, so they are made anew from the new field
    // indices.
    rebuildRows(records);
}

void RecordGrid::rebuildRows(const RecordTable& records)
{
    // Painting is held back until all rows are in, so the table is not redrawn for each one.
    m_table->setUpdatesEnabled(false);
    m_table->setRowCount(0);
    for (int i = 0; i < records.size(); ++i)
        if (records.status(i) != RecordNoData)
            addRow(records, i);
    m_table->setUpdatesEnabled(true);
}

// Example: table rows 0 and 1 were there first, and rows 2 and 3 turn out to be older. The new
// order is 2, 3, 0, 1, so two rows are kept, rows 2 and 3 are taken out and inserted at 0 as one
// run, and numbering starts again from row 0.
void RecordGrid::reorderRows(const RecordTable& records, const QVector<int>& movedFrom)
{
    // Rebuilding every row after each page made a read's pages cost more the more it had
    // read; a page read older than the ones before only slides its rows in.
    const int n = records.size();
    if (movedFrom.size() != n) {
        rebuildRows(records);
        return;
    }
    // Inverts movedFrom: {2, 0, 1} becomes {1, 2, 0}. An index out of range or used twice means it
    // is no permutation, and the rows are rebuilt instead.
    QVector<int> newIndex(n, -1);
    for (int i = 0; i < n; ++i) {
        const int from = movedFrom.at(i);
        if (from < 0 || from >= n || newIndex.at(from) >= 0) {
            rebuildRows(records);
            return;
        }
        newIndex[from] = i;
    }
    // The table row each record with data had, and the rows in their new order.
    QVector<int> oldRow(n, -1);
    int rows = 0;
    // The records are already in their new order, so the status of the one formerly at from is
    // read through newIndex. Records without data have no table row and keep -1.
    for (int from = 0; from < n; ++from)
        if (records.status(newIndex.at(from)) != RecordNoData)
            oldRow[from] = rows++;
    // The table does not show the rows this order speaks of, so moving them would mix up records.
    if (rows != m_table->rowCount()) {
        rebuildRows(records);
        return;
    }
    QVector<int> order;
    order.reserve(rows);
    for (int i = 0; i < n; ++i)
        if (records.status(i) != RecordNoData)
            order.append(oldRow.at(movedFrom.at(i)));
    // Rows 0 .. kept-1 keep their order among themselves; the rest are taken out and put back.
    int kept = 0;
    // Looks for old rows 0, 1, 2 and so on in that sequence, wherever they now stand: 0, 3, 1, 2
    // keeps three rows and moves only row 3.
    for (int row : order)
        if (row == kept)
            ++kept;
    const int columns = m_table->columnCount();
    m_table->setUpdatesEnabled(false);
    QVector<QVector<QTableWidgetItem*>> taken(rows - kept);
    for (int row = kept; row < rows; ++row) {
        QVector<QTableWidgetItem*>& items = taken[row - kept];
        items.reserve(columns);
        // Taking an item passes its ownership to this list. Left in the table, it would be deleted
        // when the row count shrinks below.
        for (int c = 0; c < columns; ++c)
            items.append(m_table->takeItem(row, c));
    }
    m_table->setRowCount(kept);
    int firstMoved = rows;
    // Going from the top, all rows above i are final. A kept row is already at i, pushed down by
    // the insertions before it.
    for (int i = 0; i < rows;) {
        if (order.at(i) < kept) {
            ++i;
            continue;
        }
        int end = i;
        while (end < rows && order.at(end) >= kept)
            ++end;
        // Goes through the model because the widget's own insertRow adds one row at a time, while
        // a run of neighbours can go in at once.
        m_table->model()->insertRows(i, end - i);
        for (int r = i; r < end; ++r) {
            const QVector<QTableWidgetItem*>& items = taken.at(order.at(r) - kept);
            for (int c = 0; c < columns; ++c)
                if (items.at(c))
                    m_table->setItem(r, c, items.at(c));
        }
        firstMoved = std::min(firstMoved, i);
        i = end;
    }
    // The row number is the table's own: from the first moved row on it changed. A new
    // item, not a new text: an item that moved looks itself up among all of the table's
    // items when its text changes.
    for (int row = firstMoved; row < rows; ++row) {
        QTableWidgetItem* item = m_table->item(row, 0);
        const QString number = QString::number(row + 1);
        if (item && item->text() != number) {
            QTableWidgetItem* renumbered = item->clone();
            renumbered->setText(number);
            // The table deletes the item it held in this cell and owns the clone, which carries
            // over the font, alignment and failure colour.
            m_table->setItem(row, 0, renumbered);
        }
    }
    m_table->setUpdatesEnabled(true);
}

// held is an index into the records, not a table row. The row goes to the end of the table, and
// the callers leave out records without data.
void RecordGrid::addRow(const RecordTable& records, int held)
{
    static const QFont mono(QStringLiteral("Consolas"));
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    const QVector<double>& values = records.values(held);
    const RecordStatus status = records.status(held);
    const bool failed = status == RecordChecksumBad;
    auto put = [&](int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        item->setFont(mono);
        if (failed)
            item->setBackground(QBrush(kFailedRow));
        m_table->setItem(row, column, item);
        return item;
    };
    put(0, QString::number(row + 1));
    QTableWidgetItem* statusItem = put(1, recordStatusText(status));
    statusItem->setTextAlignment(Qt::AlignCenter);
    statusItem->setFont(m_table->font());
    if (failed)
        statusItem->setForeground(QBrush(kFailedText));
    put(2, QString::number(records.sequence(held)));
    put(3, QString::number(records.page(held)));
    // The place is stored from 0 and shown from 1; a negative one means unknown and shows as
    // dashes.
    put(4, records.indexOnPage(held) >= 0 ? QString::number(records.indexOnPage(held) + 1) : QStringLiteral("--"));
    for (int c = 0; c < m_columnFields.size(); ++c) {
        const int f = m_columnFields.at(c);
        // A record may hold fewer values than the field list, and the missing ones show as dashes.
        // Six significant digits turn 1234567 into 1.23457e+06.
        put(c + kLeadColumns,
            f < values.size() ? QString::number(values.at(f), 'g', kDisplayDigits) : QStringLiteral("--"));
    }
}
