/*
 * Presents two stores as one run of rows: the first m_journalRows rows are read through the
 * journal cache, and the rows after them come from m_rows. Every read compares the row with that
 * border and subtracts it for held rows. Journal rows are only counted here, and their texts are
 * fetched on demand. A cell that cannot be read shows as empty text, and the failure is signalled
 * later.
 */
#include "sampletablemodel.h"

#include "journalreader.h"
#include "samplerow.h"

#include <QMetaObject>

void SampleTableModel::setHeaders(const QStringList& headers)
{
    beginResetModel();
    m_headers = headers;
    endResetModel();
}

void SampleTableModel::appendRow(const QStringList& row)
{
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n);
    // Texts past the last header are dropped, so the headers must be set before the first row
    // arrives.
    m_rows.append(row.mid(0, std::min(int(row.size()), int(m_headers.size()))));
    endInsertRows();
}

void SampleTableModel::attachJournal(std::shared_ptr<JournalReader> reader, qint64 runId, qint64 firstSeq)
{
    // Rows already read from another run would no longer be the rows shown.
    beginResetModel();
    // Only the source changes; m_rows keeps its rows until setJournaledRows moves the border over
    // them.
    m_journal = JournalRowCache(std::move(reader), runId, firstSeq);
    m_failureReported = false;
    endResetModel();
}

void SampleTableModel::appendJournalRow(const QStringList& row)
{
    // While older rows are still held, a journal row is held as well: counting it in m_journalRows
    // would place it before them.
    if (!m_journal.isValid() || !m_rows.isEmpty()) {
        appendRow(row);
        return;
    }
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n);
    ++m_journalRows;
    endInsertRows();
}

void SampleTableModel::setJournaledRows(qint64 count)
{
    if (!m_journal.isValid() || count <= m_journalRows || m_rows.isEmpty())
        return;
    // The rows keep their places: only where they are read from changes.
    const int moved = int(std::min<qint64>(count - m_journalRows, m_rows.size()));
    // With 100 journal rows, 20 held and count 115, 15 rows are dropped and the border moves to
    // 115. The total stays 120, so no model signal is needed.
    m_rows.removeFirst(moved);
    m_journalRows += moved;
}

void SampleTableModel::showJournalRun(std::shared_ptr<JournalReader> reader, qint64 runId, qint64 rowCount)
{
    beginResetModel();
    m_rows.clear();
    m_journal = JournalRowCache(std::move(reader), runId, 0);
    m_journalRows = rowCount;
    m_failureReported = false;
    endResetModel();
}

void SampleTableModel::clearRows()
{
    beginResetModel();
    m_rows.clear();
    m_journal = JournalRowCache();
    m_journalRows = 0;
    m_failureReported = false;
    endResetModel();
}

int SampleTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_journalRows) + m_rows.size();
}

int SampleTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

void SampleTableModel::noteReadFailure() const
{
    m_readError = m_journal.error();
    if (m_failureReported)
        return;
    // Painting may hit the same failure for many cells; this flag holds until the journal is
    // attached, replaced or cleared.
    m_failureReported = true;
    // Said after the paint that found it, not from inside it.
    auto* self = const_cast<SampleTableModel*>(this);
    // The reason is captured by value, and with self as the context object the call is dropped if
    // the model is destroyed first.
    QMetaObject::invokeMethod(self, [self, reason = m_readError] { emit self->journalReadFailed(reason); },
                              Qt::QueuedConnection);
}

QString SampleTableModel::cellText(int row, int column) const
{
    if (row >= m_journalRows)
        return m_rows.cell(int(row - m_journalRows), column);
    const JournalRow* stored = m_journal.row(row);
    if (!stored) {
        noteReadFailure();
        return QString();
    }
    // The time is stored apart from the values, so table column 1 is value 0.
    return column == 0 ? stored->time : stored->values.value(column - 1);
}

QStringList SampleTableModel::rowAt(int index) const
{
    if (index < 0 || index >= rowCount())
        return {};
    if (index >= m_journalRows)
        return m_rows.rowAt(int(index - m_journalRows));
    const JournalRow* stored = m_journal.row(index);
    if (!stored) {
        noteReadFailure();
        return {};
    }
    // The max matters without headers: mid() with a length of -1 would return all the values
    // instead of none.
    return QStringList{stored->time} + stored->values.mid(0, std::max(0, int(m_headers.size()) - 1));
}

bool SampleTableModel::forEachRow(const QVector<int>& columns, const RowVisit& visit) const
{
    if (m_journalRows > 0) {
        QVector<int> items;
        // Columns {0, 2, 3} become {-1, 1, 2}, since the journal's values do not include the time.
        for (int c : columns)
            items << (c >= 1 ? c - 1 : -1);
        // Goes straight to the reader, so a full pass does not run through the view's cache. On
        // failure the held rows are not visited.
        if (!m_journal.reader()->forEachValues(m_journal.runId(), m_journal.firstSeq(), m_journalRows, items, visit)) {
            m_readError = m_journal.reader()->lastError();
            return false;
        }
    }
    QVector<QString> values(columns.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        const QStringList row = m_rows.rowAt(i);
        for (int k = 0; k < columns.size(); ++k)
            values[k] = columns[k] >= 1 ? row.value(columns[k]) : QString();
        visit(row.value(0), values);
    }
    return true;
}

QVariant SampleTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != ExactTextRole))
        return QVariant();
    const QString text = cellText(index.row(), index.column());
    if (index.column() == 0 || role == ExactTextRole)
        return text;
    // Kept exact, shown with six significant digits.
    bool ok = false;
    // Text that does not parse as a number is shown unchanged.
    const float value = text.toFloat(&ok);
    return ok ? sampleValueText(value) : text;
}

QVariant SampleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return m_headers.value(section);
    return section + 1;
}

Qt::ItemFlags SampleTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
