/*
 * Holds decoded records in parallel columns and presents them as text rows or workbook rows. A
 * read starts with begin, adds its records and may then sort them by sequence; position i refers
 * to the same record in each column throughout. Exports leave out records without data, so an
 * export row index is first translated to a held position through a cached list, which a change to
 * the records must mark stale. Headers, text cells, workbook cells and column widths share one
 * column order and must be changed together.
 */
#include "recordtable.h"

#include "catalog.h"
#include "xlsxrow.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace {
// Digits of a value that is no float (none of the meter's are).
constexpr int kDoubleDigits = 17;
constexpr int kRecordNumberWidth = 8;
constexpr int kRecordValueWidth = 14;
constexpr int kRecordStatusWidth = 12;

// Integers take their own path in the exports because the shortest float text may use an exponent:
// 100000000 would come out as 1e+08.
bool isIntegerField(const RecordField& f)
{
    return f.type == QLatin1String("ulong") || f.type == QLatin1String("int");
}

// The shortest text that reads back as the float the meter sent: eight digits would cut
// some of them (0.114893615 is not 0.11489362).
QString exactValueText(double value)
{
    const float single = float(value);
    // A value that changes when narrowed to float gets 17 digits, enough to read back as the same
    // double.
    if (double(single) != value)
        return QString::number(value, 'g', kDoubleDigits);
    char text[32];
    // to_chars writes no terminating null, so the length comes from the returned end pointer.
    const auto end = std::to_chars(text, text + sizeof text, single).ptr;
    return QString::fromLatin1(text, int(end - text));
}
} // namespace

QString labelWithUnit(const QString& name, const QString& unit)
{
    if (unit.isEmpty())
        return name;
    // The two-argument form substitutes in one pass, so a percent marker inside the name is not
    // replaced by the unit.
    return QStringLiteral("%1 (%2)").arg(name, unit);
}

QString recordStatusText(RecordStatus status)
{
    switch (status) {
    case RecordChecksumOk: return translate("正常");
    case RecordChecksumBad: return translate("校验失败");
    case RecordNoData: return translate("无测量数据");
    default: return translate("未校验");
    }
}

double recordExportValue(const RecordField& field, double value)
{
    if (isIntegerField(field))
        return value;
    // Going through the text drops the digits that widening adds: the float nearest 0.1 widens to
    // about 0.10000000149 but is exported as 0.1.
    return exactValueText(value).toDouble();
}

void RecordTable::begin(const QVector<RecordField>& fields)
{
    // clear leaves the field list alone, so the new fields are set here; held values are matched
    // to fields by position.
    clear();
    m_fields = fields;
}

void RecordTable::clear()
{
    m_dataRowsValid = false;
    m_values.clear();
    m_pages.clear();
    m_indexes.clear();
    m_sequences.clear();
    m_statuses.clear();
    m_countOk = m_countBad = m_countEmpty = m_countPlain = 0;
}

// The counter raised here must follow the same status mapping as countOf, or the summary would
// disagree with the rows.
void RecordTable::add(int page, int sequence, const QVector<double>& values, RecordStatus status, int index)
{
    m_dataRowsValid = false;
    m_values.append(values);
    m_pages.append(page);
    m_indexes.append(index);
    m_sequences.append(sequence);
    m_statuses.append(int(status));
    switch (status) {
    case RecordChecksumOk: ++m_countOk; break;
    case RecordChecksumBad: ++m_countBad; break;
    case RecordNoData: ++m_countEmpty; break;
    default: ++m_countPlain; break;
    }
}

bool RecordTable::sortBySequence(QVector<int>* movedFrom)
{
    const int n = size();
    if (n <= 1)
        return false;
    QVector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Equal sequences are ordered by page; if the pages match too, the stable sort keeps the order
    // of arrival.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        if (m_sequences.at(a) != m_sequences.at(b))
            return m_sequences.at(a) < m_sequences.at(b);
        return m_pages.at(a) < m_pages.at(b);
    });
    bool changed = false;
    for (int i = 0; i < n && !changed; ++i)
        changed = order.at(i) != i;
    // Rows already in order leave movedFrom untouched, so it is meaningful only when the result is
    // true.
    if (!changed)
        return false;
    m_dataRowsValid = false;
    QVector<QVector<double>> values;
    QVector<int> pages, indexes, sequences, statuses;
    values.reserve(n);
    // order[i] is the old position of the row that moves to i. Sequences 3, 1, 2 give the order 1,
    // 2, 0. Each old position occurs once, so moving its values out is harmless.
    for (int i : order) {
        values.append(std::move(m_values[i]));
        pages.append(m_pages.at(i));
        indexes.append(m_indexes.at(i));
        sequences.append(m_sequences.at(i));
        statuses.append(m_statuses.at(i));
    }
    m_values = std::move(values);
    m_pages = pages;
    m_indexes = indexes;
    m_sequences = sequences;
    m_statuses = statuses;
    if (movedFrom)
        *movedFrom = std::move(order);
    return true;
}

int RecordTable::countOf(RecordStatus status) const
{
    switch (status) {
    case RecordChecksumOk: return m_countOk;
    case RecordChecksumBad: return m_countBad;
    case RecordNoData: return m_countEmpty;
    default: return m_countPlain;
    }
}

QString RecordTable::statusCounts() const
{
    QStringList parts;
    // Statuses with a count of zero are left out, so an empty table gives an empty text.
    for (RecordStatus s : {RecordChecksumOk, RecordHasData, RecordChecksumBad, RecordNoData})
        if (countOf(s) > 0)
            parts << translate("%1 %2 条").arg(recordStatusText(s)).arg(countOf(s));
    return parts.join(QStringLiteral(", "));
}

QStringList RecordTable::exportHeaders() const
{
    QStringList headers{translate("序号")};
    for (const RecordField& f : m_fields)
        headers << labelWithUnit(translate(f.name), f.unit);
    // After the fields, so that the columns of earlier files keep their places.
    headers << translate("状态") << translate("仪表序号") << translate("页") << translate("页内条号");
    return headers;
}

int RecordTable::heldIndexOfExportRow(int index) const
{
    // Rebuilt on the first lookup after a change. If held records 0, 1 and 2 have data, none and
    // data, the list is 0, 2 and export row 1 means held record 2.
    if (!m_dataRowsValid) {
        m_dataRows.clear();
        for (int i = 0; i < m_statuses.size(); ++i)
            if (m_statuses.at(i) != RecordNoData)
                m_dataRows.append(i);
        m_dataRowsValid = true;
    }
    return index >= 0 && index < m_dataRows.size() ? m_dataRows.at(index) : -1;
}

QStringList RecordTable::exportRow(int index) const
{
    const int held = heldIndexOfExportRow(index);
    if (held < 0)
        return {};
    const QVector<double>& values = m_values.at(held);
    QStringList cells;
    // Five more than the fields: the row number in front and four columns after them.
    cells.reserve(m_fields.size() + 5);
    cells << QString::number(index + 1);
    for (int j = 0; j < m_fields.size(); ++j) {
        // A record with fewer values than fields gets blank cells, which keeps the later columns
        // under their headers.
        if (j >= values.size())
            cells << QString();
        else if (isIntegerField(m_fields.at(j)))
            cells << QString::number(values.at(j), 'f', 0);
        else
            cells << exactValueText(values.at(j));
    }
    // The index within the page is held from 0 and shown from 1; a negative one means unknown and
    // leaves the cell blank.
    cells << recordStatusText(status(held)) << QString::number(m_sequences.at(held))
          << QString::number(m_pages.at(held))
          << (m_indexes.at(held) >= 0 ? QString::number(m_indexes.at(held) + 1) : QString());
    return cells;
}

void RecordTable::fillExportRow(int index, XlsxRow& row) const
{
    const int held = heldIndexOfExportRow(index);
    if (held < 0)
        return;
    const QVector<double>& values = m_values.at(held);
    // Numbers the exported rows without gaps, unlike the meter's sequence, which is written after
    // the status.
    row.addNumber(index + 1);
    for (int j = 0; j < m_fields.size(); ++j) {
        if (j < values.size())
            row.addNumber(recordExportValue(m_fields.at(j), values.at(j)));
        else
            row.addEmpty();
    }
    row.addText(recordStatusText(status(held)));
    row.addNumber(m_sequences.at(held));
    row.addNumber(m_pages.at(held));
    if (m_indexes.at(held) >= 0)
        row.addNumber(m_indexes.at(held) + 1);
    else
        row.addEmpty();
}

XlsxTable RecordTable::workbookTable() const
{
    XlsxTable table;
    table.sheetName = translate("存储数据");
    table.headers = exportHeaders();
    table.columnWidths << kRecordNumberWidth;
    // Covers the field columns only: 3 fields make 8 headers, so i runs from 1 to 3, and the last
    // four widths follow separately.
    for (int i = 1; i < table.headers.size() - 4; ++i)
        table.columnWidths << kRecordValueWidth;
    table.columnWidths << kRecordStatusWidth << kRecordNumberWidth << kRecordNumberWidth << kRecordNumberWidth;
    table.rowCount = exportRowCount();
    // The callback keeps a plain pointer to this table and reads rows on demand, so the table must
    // outlive the returned XlsxTable and stay unchanged while rows are fetched, or rowCount may no
    // longer fit.
    const RecordTable* self = this;
    table.rowAt = [self](qint64 index, XlsxRow& row) {
        if (self->heldIndexOfExportRow(int(index)) < 0)
            return false;
        self->fillExportRow(int(index), row);
        return true;
    };
    return table;
}
