#pragma once

#include "journalconfig.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QThread>
#include <QVector>
#include <functional>

class JournalWorker;

// The sampling journal as the window sees it: every completed row is handed over as it
// is taken and written on the journal's own thread. The window learns which rows are
// in the store (rowsCommitted) and whether the store works (healthChanged). The window
// reads through the fetch calls, whose answers come back later on its own thread; the
// blocking calls are for tools and tests, never for the window.
class SampleJournal : public QObject
{
    Q_OBJECT
public:
    explicit SampleJournal(QObject* parent = nullptr);
    ~SampleJournal() override;

    // Opens the store (again); runs already begun carry on in the new one.
    void start(const JournalConfig& config);
    bool isStarted() const { return m_started; }
    bool isHealthy() const { return m_healthy; }
    QString problem() const { return m_problem; }

    // A run's token; rows and the end refer to it.
    int beginRun(const JournalRun& run);
    void appendRow(int token, const JournalRow& row);
    void endRun(int token, const QDateTime& ended = QDateTime::currentDateTime());
    qint64 committedRows(int token) const { return m_committed.value(token, 0); }
    // The store's id of the run, -1 until it is in the store.
    qint64 runId(int token) const { return m_runIds.value(token, -1); }
    JournalConfig config() const { return m_config; }

    // Rows handed over and not in the store yet, per run: what a closing program must
    // not drop. A run leaves the list once its rows and its end are in.
    struct Waiting
    {
        int token = 0;
        JournalRun run;
        QVector<JournalRow> rows;
    };
    QVector<Waiting> waiting() const;
    qint64 waitingRowCount() const;

    // In order with the writes; done is called on the context's thread, never after the
    // context is gone. ok false: error holds the store's reason (empty when the journal
    // is off, problem() tells why).
    using RunsDone = std::function<void(const QVector<JournalRun>& runs, bool ok, const QString& error)>;
    using RowsDone = std::function<void(const QVector<JournalRow>& rows, bool ok, const QString& error)>;
    using ChangeDone = std::function<void(bool ok, const QString& error)>;
    void fetchRuns(QObject* context, RunsDone done);
    void fetchRows(qint64 runId, QObject* context, RowsDone done);
    void removeRun(qint64 runId, QObject* context, ChangeDone done);
    void recoverRun(qint64 runId, QObject* context, ChangeDone done);

    // Blocking, in order with the writes.
    QVector<JournalRun> runs(bool* ok = nullptr);
    QVector<JournalRow> rows(qint64 runId, bool* ok = nullptr);
    bool deleteRun(qint64 runId);

signals:
    void rowsCommitted(int token, qint64 count);
    // Before the run's first rowsCommitted: where its rows can be read.
    void runStored(int token, qint64 runId);
    void healthChanged(bool ok, const QString& reason);
    void waitingChanged(qint64 rows);
    void storeRescued(const QString& copyPath, int runs, qint64 rows, qint64 lostRows, const QString& reason);

private:
    template<typename F>
    void onWorker(F&& f);
    template<typename F>
    void onWorkerBlocking(F&& f);
    // Runs f on the journal's thread and hands its result to done on ours.
    template<typename R, typename F, typename D>
    void fetch(QObject* context, F&& f, D&& done);
    void onCommitted(int token, qint64 count);
    void onRunEnded(int token);

    QThread m_thread;
    JournalWorker* m_worker = nullptr;   // lives on m_thread, deleted when it finishes
    bool m_started = false;
    bool m_healthy = false;
    QString m_problem;
    int m_nextToken = 1;
    QHash<int, qint64> m_committed;
    QHash<int, qint64> m_runIds;
    JournalConfig m_config;
    struct Mirror
    {
        JournalRun run;
        qint64 firstSeq = 0;   // the run's row number of rows[0]
        QVector<JournalRow> rows;
        bool ending = false;
    };
    QMap<int, Mirror> m_waiting;
};
