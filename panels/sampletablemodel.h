#pragma once

#include "journalrowcache.h"
#include "samplestore.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <memory>

class JournalReader;

// The sampling page's table, read-only: column titles, then the run's rows. The first
// rows are read from the sampling journal through a small cache, so that a run of
// millions of rows holds no more than the rows in view; the rows after them, which
// the journal does not hold (it is off, or failing), are kept here compactly.
class SampleTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The cell as kept and exported; the display role shows values with six digits.
    static constexpr int ExactTextRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    void setHeaders(const QStringList& headers);
    // A row held here; keeps the first min(row size, column count) texts.
    void appendRow(const QStringList& row);
    // The page's rows from now on are read from this run of the journal, its row
    // firstSeq being the page's first; the rows held here stay until the journal has them.
    void attachJournal(std::shared_ptr<JournalReader> reader, qint64 runId, qint64 firstSeq);
    bool isJournalAttached() const { return m_journal.isValid(); }
    // The next row is one the journal holds; held here when no journal is attached.
    void appendJournalRow(const QStringList& row);
    // The journal now holds the page's first `count` rows: the rows held here among
    // them are let go.
    void setJournaledRows(qint64 count);
    // The page shows a stored run: rowCount rows of the run from its first.
    void showJournalRun(std::shared_ptr<JournalReader> reader, qint64 runId, qint64 rowCount);
    void clearRows();

    qint64 journalRows() const { return m_journalRows; }
    int memoryRows() const { return m_rows.size(); }
    // Row i's texts; empty when it cannot be read (readError() says why).
    QStringList rowAt(int index) const;
    QString readError() const { return m_readError; }
    // Every row in order, for the chart: the time text and the texts of the columns
    // asked for (empty for a column below 1 or past the row). False when the journal
    // could not be read.
    using RowVisit = std::function<void(const QString& time, const QVector<QString>& values)>;
    bool forEachRow(const QVector<int>& columns, const RowVisit& visit) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A row of the journal could not be read; reported once until the rows change.
    void journalReadFailed(const QString& reason);

private:
    QString cellText(int row, int column) const;
    void noteReadFailure() const;

    QStringList m_headers;
    // The cache fills as the view asks; reading does not change what the model shows.
    mutable JournalRowCache m_journal;
    qint64 m_journalRows = 0;
    SampleStore m_rows;   // the rows after the journal's
    mutable QString m_readError;
    mutable bool m_failureReported = false;
};
