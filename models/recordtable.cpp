#include "recordtable.h"

#include "catalog.h"

#include <algorithm>
#include <numeric>

namespace {
constexpr int kExportDigits = 8;
}

QString labelWithUnit(const QString& name, const QString& unit)
{
    if (unit.isEmpty())
        return name;
    return QStringLiteral("%1 (%2)").arg(name, unit);
}

void RecordTable::begin(const QVector<RecordField>& fields)
{
    clear();
    m_fields = fields;
}

void RecordTable::clear()
{
    m_dataRowsValid = false;
    m_values.clear();
    m_pages.clear();
    m_sequences.clear();
    m_statuses.clear();
    m_countOk = m_countBad = m_countEmpty = m_countPlain = 0;
}

void RecordTable::add(int page, int sequence, const QVector<double>& values, RecordStatus status)
{
    m_dataRowsValid = false;
    m_values.append(values);
    m_pages.append(page);
    m_sequences.append(sequence);
    m_statuses.append(int(status));
    switch (status) {
    case RecordChecksumOk: ++m_countOk; break;
    case RecordChecksumBad: ++m_countBad; break;
    case RecordNoData: ++m_countEmpty; break;
    default: ++m_countPlain; break;
    }
}

bool RecordTable::sortBySequence()
{
    const int n = size();
    if (n <= 1)
        return false;
    QVector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        if (m_sequences.at(a) != m_sequences.at(b))
            return m_sequences.at(a) < m_sequences.at(b);
        return m_pages.at(a) < m_pages.at(b);
    });
    bool changed = false;
    for (int i = 0; i < n && !changed; ++i)
        changed = order.at(i) != i;
    if (!changed)
        return false;
    m_dataRowsValid = false;
    QVector<QVector<double>> values;
    QVector<int> pages, sequences, statuses;
    values.reserve(n);
    for (int i : order) {
        values.append(std::move(m_values[i]));
        pages.append(m_pages.at(i));
        sequences.append(m_sequences.at(i));
        statuses.append(m_statuses.at(i));
    }
    m_values = std::move(values);
    m_pages = pages;
    m_sequences = sequences;
    m_statuses = statuses;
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

QStringList RecordTable::exportHeaders() const
{
    QStringList headers{translate("序号")};
    for (const RecordField& f : m_fields)
        headers << labelWithUnit(translate(f.name), f.unit);
    return headers;
}

QStringList RecordTable::exportRow(int index) const
{
    if (!m_dataRowsValid) {
        m_dataRows.clear();
        for (int i = 0; i < m_statuses.size(); ++i)
            if (m_statuses.at(i) != RecordNoData)
                m_dataRows.append(i);
        m_dataRowsValid = true;
    }
    if (index < 0 || index >= m_dataRows.size())
        return {};
    const QVector<double>& values = m_values.at(m_dataRows.at(index));
    QStringList cells;
    cells.reserve(m_fields.size() + 1);
    cells << QString::number(index + 1);
    for (int j = 0; j < m_fields.size(); ++j)
        cells << (j < values.size() ? QString::number(values.at(j), 'g', kExportDigits) : QString());
    return cells;
}
