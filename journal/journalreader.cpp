/*
 * Reads journal rows from an SQLite file over a read-only connection that belongs to one reader.
 * open() must succeed first; the public reads then differ only in the columns they select and what
 * they do with each row, and all run through forEachSelected, which holds the query and its error
 * handling. m_lastError is set on failure and not cleared on success, so it counts only after a
 * call has returned false.
 */
#include "journalreader.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
constexpr int kReaderBusyTimeoutMs = 2000;
QAtomicInt s_readers;
} // namespace

JournalReader::JournalReader()
    : m_connectionName(QStringLiteral("journal-reader-%1").arg(s_readers.fetchAndAddRelaxed(1) + 1))
{
}

JournalReader::~JournalReader()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            // The inner block ends the life of this handle before removeDatabase, which warns of a
            // connection still in use while a handle exists. The false keeps the lookup from
            // opening the database.
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

bool JournalReader::open(const QString& sqlitePath)
{
    m_path = sqlitePath;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        m_lastError = QStringLiteral("no database driver: QSQLITE");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
        ? QSqlDatabase::database(m_connectionName, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // A reader may be opened again on another file. The name and options take effect only when a
    // connection opens, so the old one is closed first.
    db.close();
    db.setDatabaseName(sqlitePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(kReaderBusyTimeoutMs));
    if (!db.open()) {
        m_lastError = QStringLiteral("cannot open the journal: %1").arg(db.lastError().text());
        return false;
    }
    return true;
}

bool JournalReader::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

bool JournalReader::readRows(qint64 runId, qint64 from, int count, QVector<JournalRow>* rows)
{
    rows->clear();
    rows->reserve(count);
    // forEachRow also succeeds when fewer rows exist than asked for, so the count is checked
    // afterwards and the caller gets all rows or none.
    const bool ok = forEachRow(runId, from, count, [rows](const QString& time, const QString& cells) {
        rows->append({time, JournalText::decodeList(cells), -1});
        return true;
    });
    if (ok && rows->size() == count)
        return true;
    if (ok)
        m_lastError = QStringLiteral("journal read failed: run %1 holds no row %2").arg(runId).arg(from + rows->size());
    rows->clear();
    return false;
}

bool JournalReader::forEachRow(qint64 runId, qint64 from, qint64 count, const Visit& visit)
{
    return forEachSelected(runId, from, count, QStringLiteral("time_text, cells"),
                           [&visit](const QSqlQuery& q) { return visit(q.value(0).toString(), q.value(1).toString()); });
}

bool JournalReader::forEachValues(qint64 runId, qint64 from, qint64 count, const QVector<int>& items,
                                  const ValuesVisit& visit)
{
    // SQLite takes the items out of the stored list itself: a few short texts per row
    // cross over instead of the whole list of every value.
    QString columns = QStringLiteral("time_text");
    // A negative item still selects a column, that of index 0, so that item k stays at result
    // column k + 1 after the time; its value is replaced by an empty text below.
    for (int item : items)
        columns += QStringLiteral(", json_extract(cells, '$[%1]')").arg(std::max(0, item));
    // One buffer serves all rows and is overwritten by the next, so a visitor must copy what it
    // wants to keep.
    QVector<QString> values(items.size());
    return forEachSelected(runId, from, count, columns, [&](const QSqlQuery& q) {
        for (int k = 0; k < items.size(); ++k)
            values[k] = items[k] >= 0 ? q.value(k + 1).toString() : QString();
        visit(q.value(0).toString(), values);
        return true;
    });
}

bool JournalReader::forEachSelected(qint64 runId, qint64 from, qint64 count, const QString& columns,
                                    const std::function<bool(const QSqlQuery&)>& visit)
{
    if (!isOpen()) {
        m_lastError = QStringLiteral("journal read failed: the journal is not open");
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    // Rows are visited once and in order, so the query need not cache those already passed.
    q.setForwardOnly(true);
    // The primary key (run_id, seq) orders and bounds the rows: a range, never a scan.
    q.prepare(QStringLiteral("SELECT %1 FROM journal_rows WHERE run_id = ? AND seq >= ? AND seq < ? ORDER BY seq")
                  .arg(columns));
    q.addBindValue(runId);
    q.addBindValue(from);
    // The upper bound is exclusive: from 100 with count 50 covers seq 100 to 149.
    q.addBindValue(from + count);
    if (!q.exec()) {
        m_lastError = QStringLiteral("journal read failed: %1").arg(q.lastError().text());
        return false;
    }
    while (q.next()) {
        // A visitor that returns false ends the read early, which counts as success.
        if (!visit(q))
            return true;
    }
    // next() returns false both at the end and on an error, so only lastError tells a complete
    // read from a broken one.
    if (q.lastError().isValid()) {
        m_lastError = QStringLiteral("journal read failed: %1").arg(q.lastError().text());
        return false;
    }
    return true;
}
