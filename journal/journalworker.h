#pragma once

#include "journalconfig.h"
#include "journalstore.h"

#include <QMap>
#include <QObject>
#include <QVector>

class QTimer;

// The journal's writer, living on a thread of its own so that a slow or vanished
// database never holds up the window. Rows that arrive together are written in one
// transaction; while the store fails they wait here, and are written once it is back.
class JournalWorker : public QObject
{
    Q_OBJECT
public:
    explicit JournalWorker(const QString& connectionName);

    void configure(const JournalConfig& config);
    void beginRun(int token, const JournalRun& run);
    void appendRow(int token, const JournalRow& row);
    void endRun(int token, const QDateTime& ended);
    // Writes what waits, ends nothing, closes the store.
    void shutdown();

    JournalStore* store() { return &m_store; }
    bool healthy() const { return m_healthy; }

signals:
    // All rows of the run up to count are in the store.
    void rowsCommitted(int token, qint64 count);
    // The run is in the store under this id (again, after a switch to another store).
    void runStored(int token, qint64 runId);
    void healthChanged(bool ok, const QString& reason);
    // The run's end is in the store.
    void runEnded(int token);
    // The store was found damaged at open and replaced; see JournalStore::Rescue.
    void storeRescued(const QString& copyPath, int runs, qint64 rows, qint64 lostRows, const QString& reason);

private:
    struct Run
    {
        JournalRun info;
        qint64 id = -1;
        qint64 committed = 0;
        QVector<JournalRow> waiting;
        bool ending = false;
        QDateTime ended;
    };

    bool openStore();
    void scheduleFlush();
    void flush();
    bool writeAll();
    bool flushRun(int token, Run& run);
    void setHealthy(bool ok, const QString& reason);
    void onRetry();

    JournalStore m_store;
    JournalConfig m_config;
    bool m_configured = false;
    bool m_healthy = false;
    bool m_flushQueued = false;
    QMap<int, Run> m_runs;
    QTimer* m_retryTimer = nullptr;
};
