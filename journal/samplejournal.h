#pragma once

#include "journalconfig.h"

#include <QHash>
#include <QObject>
#include <QThread>
#include <QVector>

class JournalWorker;

// The sampling journal as the window sees it: every completed row is handed over as it
// is taken and written on the journal's own thread. The window learns which rows are
// in the store (rowsCommitted) and whether the store works (healthChanged); nothing
// here ever waits on the database, except the listing and export calls, which a dialog
// makes on purpose.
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

    // Blocking, in order with the writes.
    QVector<JournalRun> runs(bool* ok = nullptr);
    QVector<JournalRow> rows(qint64 runId, bool* ok = nullptr);
    bool deleteRun(qint64 runId);
    bool dismissRun(qint64 runId);

signals:
    void rowsCommitted(int token, qint64 count);
    void healthChanged(bool ok, const QString& reason);

private:
    template<typename F>
    void onWorker(F&& f);
    template<typename F>
    void onWorkerBlocking(F&& f);

    QThread m_thread;
    JournalWorker* m_worker = nullptr;   // lives on m_thread, deleted when it finishes
    bool m_started = false;
    bool m_healthy = false;
    QString m_problem;
    int m_nextToken = 1;
    QHash<int, qint64> m_committed;
};
