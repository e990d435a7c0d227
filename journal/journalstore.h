#pragma once

#include "journalconfig.h"
#include "journalsalvage.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <memory>

class QLockFile;
class QSqlDatabase;
class QSqlQuery;

// The journal's tables on one database connection, used from one thread. Every value
// goes in as a bound parameter, never as SQL text. A failed call leaves the store
// usable again once the database is back: open() may be called again.
class JournalStore
{
public:
    explicit JournalStore(const QString& connectionName);
    ~JournalStore();
    JournalStore(const JournalStore&) = delete;
    JournalStore& operator=(const JournalStore&) = delete;

    bool open(const JournalConfig& config);
    // Closes the connection. The lock files of runs still going on stay held: a
    // database that failed for a while does not make this program's runs look
    // abandoned to another. PostgreSQL's session locks go with the connection.
    void close();
    // Closes and lets go of every run: the program ends, or the store is another one.
    void releaseAll();
    bool isOpen() const;
    // The last failure in words; it never holds the password.
    QString lastError() const { return m_lastError; }

    // A new run, held by this store until endRun or close; its id, or -1.
    qint64 beginRun(const JournalRun& run);
    // Rows firstSeq, firstSeq + 1, ... of a run, in one transaction. Rows already there
    // (a batch written again after a failure) are left as they are.
    bool appendRows(qint64 runId, qint64 firstSeq, const QVector<JournalRow>& rows);
    bool endRun(qint64 runId, const QDateTime& ended);
    // Holds a run begun on an earlier connection of this program again.
    bool resumeRun(qint64 runId) { return m_heldRuns.contains(runId) || holdRun(runId); }

    // Every run, oldest first, with its row count and whether it was abandoned. A read
    // that fails midway gives nothing and *ok false, never the part before the failure.
    QVector<JournalRun> runs(bool* ok = nullptr);
    QVector<JournalRow> rows(qint64 runId, bool* ok = nullptr);
    bool deleteRun(qint64 runId);
    // Ends an abandoned run at the time of its last row and marks it recovered: it is
    // no longer offered, and can be exported or deleted like any ended run.
    bool recoverRun(qint64 runId);

    // A damaged SQLite store found at open: copied aside read-only, and a fresh store
    // started with what could still be read. Empty copyPath when nothing happened.
    struct Rescue
    {
        QString copyPath;
        QString reason;
        int runs = 0;
        qint64 rows = 0;
        qint64 lostRows = 0;
    };
    // The rescue of the last open, once; later calls give an empty one.
    Rescue takeRescue();

private:
    bool openConnection(const JournalConfig& config);
    bool exec(QSqlQuery& query);
    bool insertRow(QSqlQuery& insert, qint64 runId, qint64 seq, const JournalRow& row);
    // True when the stored row seq of the run is this row; else false with the reason.
    bool sameRowStored(qint64 runId, qint64 seq, const JournalRow& row);
    bool commit(QSqlDatabase& db);
    bool execText(const QString& sql);
    bool createSchema();
    bool addColumn(const QString& table, const QString& column, const QString& definition);
    bool addInfoColumns();
    enum class Integrity { Sound, Damaged, Unknown };
    Integrity checkIntegrity(QString* reason);
    bool rescueDamaged(const QString& reason);
    bool writeSalvage();
    bool reopenSqlite();
    bool freeRunId(qint64 runId, bool* isFree);
    bool holdRun(qint64 runId);
    void releaseRun(qint64 runId);
    bool isHeldElsewhere(qint64 runId);
    QString lockPath(qint64 runId) const;
    void setError(const QString& what, const QString& detail);

    QString m_connectionName;
    JournalConfig m_config;
    bool m_postgres = false;
    QString m_lastError;
    // SQLite: a lock file per run that this program writes; a dead program's lock is
    // stale and so frees the run. PostgreSQL: a session advisory lock per run.
    QHash<qint64, std::shared_ptr<QLockFile>> m_lockFiles;
    QSet<qint64> m_heldRuns;
    Rescue m_rescue;
    JournalSalvage::Result m_salvage;   // read from a damaged store, not written to the fresh one yet
    bool m_salvagePending = false;
};
