/*
 * Packs each row of texts into one byte block and finds cells again by scanning for the marks
 * between them. Reading a cell therefore costs a walk from the start of its row, while the rows
 * themselves are reached by index.
 */
#include "samplestore.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr char kCellMark = '\0';
}

void SampleStore::append(const QStringList& row)
{
    QByteArray bytes;
    int length = 0;
    // A bound without encoding twice: a UTF-16 unit takes at most three UTF-8 bytes. "12.5" and
    // "3" reserve 17 bytes and use 7.
    for (const QString& text : row)
        length += 1 + text.size() * 3;
    bytes.reserve(length);
    for (const QString& text : row) {
        // The mark goes before each cell, not between cells, so a row of one empty cell differs
        // from a row without cells.
        bytes.append(kCellMark);
        bytes.append(text.toUtf8());
    }
    // The reserve above is a bound, not the size; the row keeps only what it uses.
    bytes.squeeze();
    m_rows.append(bytes);
}

QStringList SampleStore::rowAt(int index) const
{
    QStringList cells;
    if (index < 0 || index >= m_rows.size())
        return cells;
    const QByteArray& bytes = m_rows.at(index);
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p < end) {
        const char* from = p + 1;
        // p stands on a mark, so the search starts after it. The last cell has no mark behind it
        // and runs to the end.
        const char* next = static_cast<const char*>(std::memchr(from, kCellMark, size_t(end - from)));
        if (!next)
            next = end;
        cells.append(QString::fromUtf8(from, int(next - from)));
        p = next;
    }
    return cells;
}

QString SampleStore::cell(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0)
        return QString();
    const QByteArray& bytes = m_rows.at(row);
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    for (int c = 0; p < end; ++c) {
        const char* from = p + 1;
        const char* next = static_cast<const char*>(std::memchr(from, kCellMark, size_t(end - from)));
        if (!next)
            next = end;
        if (c == column)
            return QString::fromUtf8(from, int(next - from));
        p = next;
    }
    return QString();
}

int SampleStore::cellCount(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return 0;
    return int(m_rows.at(row).count(kCellMark));
}

void SampleStore::removeFirst(int count)
{
    // A negative count removes nothing. The rows that stay move down, so row indices taken earlier
    // no longer fit.
    m_rows.remove(0, std::clamp(count, 0, int(m_rows.size())));
}

void SampleStore::clear()
{
    m_rows = QVector<QByteArray>();
}
