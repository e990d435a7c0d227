/*
 * Passes runs and rows to a worker on a second thread by posting functions to its event loop, and
 * keeps a copy of the rows not yet confirmed. appendRow adds to that copy in m_waiting and posts
 * the row; the worker's rowsCommitted signal trims it, and runEnded drops the run's entry. Reads
 * and deletions are posted to the same loop, because the store is used from that thread alone, and
 * return either through a callback or by blocking the caller.
 */
#include "samplejournal.h"

#include "journalworker.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

SampleJournal::SampleJournal(QObject* parent) : QObject(parent)
{
    static int instance = 0;
    m_worker = new JournalWorker(QStringLiteral("sample-journal-%1").arg(++instance));
    // The worker is made without a parent, since Qt does not move an object that has one to
    // another thread; the finished signal takes care of its deletion instead.
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // The worker emits on its own thread and this object receives on its own, so these slots run
    // queued there and the maps need no lock.
    connect(m_worker, &JournalWorker::rowsCommitted, this, &SampleJournal::onCommitted);
    connect(m_worker, &JournalWorker::runEnded, this, &SampleJournal::onRunEnded);
    connect(m_worker, &JournalWorker::runStored, this, [this](int token, qint64 runId) {
        m_runIds.insert(token, runId);
        emit runStored(token, runId);
    });
    connect(m_worker, &JournalWorker::storeRescued, this, &SampleJournal::storeRescued);
    connect(m_worker, &JournalWorker::healthChanged, this, [this](bool ok, const QString& reason) {
        m_healthy = ok;
        m_problem = reason;
        emit healthChanged(ok, reason);
    });
    m_thread.setObjectName(QStringLiteral("journal"));
    m_thread.start();
}

SampleJournal::~SampleJournal()
{
    // Blocks until calls posted earlier and the worker's last flush are done. Only then may the
    // event loop quit, as calls still queued would not run afterwards.
    onWorkerBlocking([this] { m_worker->shutdown(); });
    m_thread.quit();
    m_thread.wait();
}

template<typename F>
void SampleJournal::onWorker(F&& f)
{
    // f runs after the caller has returned, so it must capture by value.
    QMetaObject::invokeMethod(m_worker, std::forward<F>(f), Qt::QueuedConnection);
}

template<typename F>
void SampleJournal::onWorkerBlocking(F&& f)
{
    // f may capture the caller's locals by reference, as the caller waits until it has run. Called
    // from the journal's own thread, this would deadlock.
    QMetaObject::invokeMethod(m_worker, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

void SampleJournal::start(const JournalConfig& config)
{
    m_started = true;
    m_config = config;
    // Not known to fail until the store says so: the window holds rows back meanwhile.
    m_healthy = true;
    m_problem.clear();
    onWorker([w = m_worker, config] { w->configure(config); });
}

int SampleJournal::beginRun(const JournalRun& run)
{
    // The token is valid at once, while the store's id arrives later with runStored.
    const int token = m_nextToken++;
    m_committed.insert(token, 0);
    m_waiting[token].run = run;
    onWorker([w = m_worker, token, run] { w->beginRun(token, run); });
    return token;
}

void SampleJournal::appendRow(int token, const JournalRow& row)
{
    const auto it = m_waiting.find(token);
    if (it == m_waiting.end() || it->ending)
        return;
    it->rows.append(row);
    emit waitingChanged(waitingRowCount());
    onWorker([w = m_worker, token, row] { w->appendRow(token, row); });
}

void SampleJournal::endRun(int token, const QDateTime& ended)
{
    const auto it = m_waiting.find(token);
    if (it == m_waiting.end() || it->ending)
        return;
    it->ending = true;
    onWorker([w = m_worker, token, ended] { w->endRun(token, ended); });
}

void SampleJournal::onCommitted(int token, qint64 count)
{
    m_committed.insert(token, count);
    const auto it = m_waiting.find(token);
    if (it != m_waiting.end()) {
        // count is the run's total, not an increment. With firstSeq 40, five rows waiting and
        // count 43, three rows go and firstSeq becomes 43. A count at or below firstSeq removes
        // nothing.
        const int done = int(std::clamp<qint64>(count - it->firstSeq, 0, it->rows.size()));
        it->rows.remove(0, done);
        it->firstSeq += done;
    }
    emit rowsCommitted(token, count);
    emit waitingChanged(waitingRowCount());
}

void SampleJournal::onRunEnded(int token)
{
    const auto it = m_waiting.find(token);
    if (it != m_waiting.end() && it->rows.isEmpty())
        m_waiting.erase(it);
    emit waitingChanged(waitingRowCount());
}

QVector<SampleJournal::Waiting> SampleJournal::waiting() const
{
    QVector<Waiting> list;
    // The map is ordered by token, so runs are listed in the order they were begun.
    for (auto it = m_waiting.constBegin(); it != m_waiting.constEnd(); ++it) {
        if (!it->rows.isEmpty())
            list.append({it.key(), it->run, it->rows});
    }
    return list;
}

qint64 SampleJournal::waitingRowCount() const
{
    qint64 n = 0;
    for (const Mirror& m : m_waiting)
        n += m.rows.size();
    return n;
}

// Two hops: f runs on the journal's thread, then done on this object's thread. The guard is tested
// just before done, so the context may be deleted while the read is under way; it should live on
// this object's thread for that test to hold.
template<typename R, typename F, typename D>
void SampleJournal::fetch(QObject* context, F&& f, D&& done)
{
    QPointer<QObject> guard(context);
    onWorker([w = m_worker, self = this, guard, f = std::forward<F>(f), done = std::forward<D>(done)]() mutable {
        bool ok = false;
        // When the store is unhealthy f is skipped, and done gets this empty value with ok false.
        R result{};
        if (w->healthy())
            result = f(w->store(), &ok);
        // Read right after f on the same thread, before another store call can replace the
        // message.
        const QString error = ok || !w->healthy() ? QString() : w->store()->lastError();
        // Queued to the journal object, which lives on the window's thread and outlives
        // every call it has made.
        QMetaObject::invokeMethod(self, [guard, done = std::move(done), result, ok, error] {
            if (guard)
                done(result, ok, error);
        }, Qt::QueuedConnection);
    });
}

void SampleJournal::fetchRuns(QObject* context, RunsDone done)
{
    fetch<QVector<JournalRun>>(context, [](JournalStore* s, bool* ok) { return s->runs(ok); },
                               [done](const QVector<JournalRun>& r, bool ok, const QString& e) { done(r, ok, e); });
}

// runId is the store's id, as given by runStored, not the token from beginRun.
void SampleJournal::fetchRows(qint64 runId, QObject* context, RowsDone done)
{
    fetch<QVector<JournalRow>>(context, [runId](JournalStore* s, bool* ok) { return s->rows(runId, ok); },
                               [done](const QVector<JournalRow>& r, bool ok, const QString& e) { done(r, ok, e); });
}

void SampleJournal::removeRun(qint64 runId, QObject* context, ChangeDone done)
{
    // The assignment inside the return makes the outcome both result and ok, so done can ignore
    // the first argument.
    fetch<bool>(context, [runId](JournalStore* s, bool* ok) { return *ok = s->deleteRun(runId); },
                [done](bool, bool ok, const QString& e) { done(ok, e); });
}

void SampleJournal::recoverRun(qint64 runId, QObject* context, ChangeDone done)
{
    fetch<bool>(context, [runId](JournalStore* s, bool* ok) { return *ok = s->recoverRun(runId); },
                [done](bool, bool ok, const QString& e) { done(ok, e); });
}

QVector<JournalRun> SampleJournal::runs(bool* ok)
{
    QVector<JournalRun> list;
    bool done = false;
    // An unhealthy store leaves the list empty and done false, which lets a caller tell it from a
    // store without runs.
    onWorkerBlocking([&] {
        if (m_worker->healthy())
            list = m_worker->store()->runs(&done);
    });
    if (ok)
        *ok = done;
    return list;
}

QVector<JournalRow> SampleJournal::rows(qint64 runId, bool* ok)
{
    QVector<JournalRow> list;
    bool done = false;
    onWorkerBlocking([&] {
        if (m_worker->healthy())
            list = m_worker->store()->rows(runId, &done);
    });
    if (ok)
        *ok = done;
    return list;
}

bool SampleJournal::deleteRun(qint64 runId)
{
    bool done = false;
    // False stands for an unhealthy store as well as for a deletion that failed.
    onWorkerBlocking([&] { done = m_worker->healthy() && m_worker->store()->deleteRun(runId); });
    return done;
}
