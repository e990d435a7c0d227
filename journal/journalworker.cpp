/*
 * Collects runs and their rows by token in m_runs and writes them to the store in batches.
 * beginRun, appendRow and endRun only change that map and schedule a flush; writeAll then takes
 * the runs through flushRun one by one. A failure closes the store and starts the retry timer,
 * which reopens it and writes the backlog until both succeed. Rows stay in memory until the store
 * accepts them or shutdown ends the work.
 */
#include "journalworker.h"

#include <QTimer>

namespace {
constexpr int kRetryIntervalMs = 2000;
}

JournalWorker::JournalWorker(const QString& connectionName) : m_store(connectionName) {}

void JournalWorker::configure(const JournalConfig& config)
{
    if (!m_retryTimer) {
        m_retryTimer = new QTimer(this);
        m_retryTimer->setInterval(kRetryIntervalMs);
        connect(m_retryTimer, &QTimer::timeout, this, &JournalWorker::onRetry);
    }
    // Runs going on carry on in another store as runs of their own there.
    if (m_configured && config.describe() != m_config.describe()) {
        // With the id reset, flushRun begins the run anew. committed stays, so a run with 40 rows
        // in the old store goes on at row 40 in the new one.
        for (Run& run : m_runs)
            run.id = -1;
    }
    m_config = config;
    m_configured = true;
    m_store.close();
    if (openStore() && writeAll()) {
        m_retryTimer->stop();
        setHealthy(true, QString());
    } else {
        m_store.close();
        setHealthy(false, m_store.lastError());
        m_retryTimer->start();
    }
}

void JournalWorker::setHealthy(bool ok, const QString& reason)
{
    // A failure is announced even when the state was already unhealthy, since its reason may be a
    // new one; success is announced only as a change.
    const bool changed = ok != m_healthy || !ok;
    m_healthy = ok;
    if (changed)
        emit healthChanged(ok, reason);
}

void JournalWorker::onRetry()
{
    if (!m_configured)
        return;
    // Healthy again only once the backlog is in: a store that opens but still cannot
    // take rows (a read-only file) stays off, without a "resumed" in between.
    if (!openStore() || !writeAll()) {
        m_store.close();
        return;
    }
    m_retryTimer->stop();
    setHealthy(true, QString());
}

bool JournalWorker::openStore()
{
    const bool ok = m_store.open(m_config);
    // Asked for even when open failed, because the store hands out a rescue just once.
    const JournalStore::Rescue rescue = m_store.takeRescue();
    if (!rescue.copyPath.isEmpty())
        emit storeRescued(rescue.copyPath, rescue.runs, rescue.rows, rescue.lostRows, rescue.reason);
    return ok;
}

void JournalWorker::beginRun(int token, const JournalRun& run)
{
    Run r;
    r.info = run;
    m_runs.insert(token, r);
    scheduleFlush();
}

void JournalWorker::appendRow(int token, const JournalRow& row)
{
    auto it = m_runs.find(token);
    if (it == m_runs.end())
        return;
    it->waiting.append(row);
    scheduleFlush();
}

void JournalWorker::endRun(int token, const QDateTime& ended)
{
    auto it = m_runs.find(token);
    if (it == m_runs.end())
        return;
    it->ending = true;
    it->ended = ended;
    scheduleFlush();
}

void JournalWorker::scheduleFlush()
{
    // Everything already queued to this thread arrives before the flush runs, so a
    // burst of rows goes into one transaction.
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_flushQueued = false;
        flush();
    });
}

void JournalWorker::flush()
{
    if (!m_healthy)
        return;
    if (!writeAll()) {
        m_store.close();
        setHealthy(false, m_store.lastError());
        m_retryTimer->start();
    }
}

bool JournalWorker::writeAll()
{
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        // Stops at the first run that fails. Rows of the runs before it are stored and cleared, so
        // the next attempt does not send them again.
        if (!flushRun(it.key(), it.value()))
            return false;
        if (it->ending && it->waiting.isEmpty()) {
            emit runEnded(it.key());
            it = m_runs.erase(it);
        } else
            ++it;
    }
    return true;
}

bool JournalWorker::flushRun(int token, Run& run)
{
    if (run.id < 0) {
        run.id = m_store.beginRun(run.info);
        if (run.id < 0)
            return false;
        emit runStored(token, run.id);
    } else if (!m_store.resumeRun(run.id)) {
        return false;
    }
    if (!run.waiting.isEmpty()) {
        // committed is also the number of the first waiting row: with 40 committed and 3 waiting,
        // rows 40 to 42 are written and committed becomes 43. On failure neither changes, so the
        // retry sends the same rows under the same numbers.
        if (!m_store.appendRows(run.id, run.committed, run.waiting))
            return false;
        run.committed += run.waiting.size();
        run.waiting.clear();
        emit rowsCommitted(token, run.committed);
    }
    if (run.ending)
        return m_store.endRun(run.id, run.ended);
    return true;
}

void JournalWorker::shutdown()
{
    // Comes before the timer is stopped, because a flush that fails starts it.
    flush();
    m_runs.clear();
    if (m_retryTimer)
        m_retryTimer->stop();
    m_store.releaseAll();
}
