#include "samplejournal.h"

#include "journalworker.h"

#include <QMetaObject>

SampleJournal::SampleJournal(QObject* parent) : QObject(parent)
{
    static int instance = 0;
    m_worker = new JournalWorker(QStringLiteral("sample-journal-%1").arg(++instance));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &JournalWorker::rowsCommitted, this, [this](int token, qint64 count) {
        m_committed.insert(token, count);
        emit rowsCommitted(token, count);
    });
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
    onWorkerBlocking([this] { m_worker->shutdown(); });
    m_thread.quit();
    m_thread.wait();
}

template<typename F>
void SampleJournal::onWorker(F&& f)
{
    QMetaObject::invokeMethod(m_worker, std::forward<F>(f), Qt::QueuedConnection);
}

template<typename F>
void SampleJournal::onWorkerBlocking(F&& f)
{
    QMetaObject::invokeMethod(m_worker, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

void SampleJournal::start(const JournalConfig& config)
{
    m_started = true;
    // Not known to fail until the store says so: the window holds rows back meanwhile.
    m_healthy = true;
    m_problem.clear();
    onWorker([w = m_worker, config] { w->configure(config); });
}

int SampleJournal::beginRun(const JournalRun& run)
{
    const int token = m_nextToken++;
    m_committed.insert(token, 0);
    onWorker([w = m_worker, token, run] { w->beginRun(token, run); });
    return token;
}

void SampleJournal::appendRow(int token, const JournalRow& row)
{
    onWorker([w = m_worker, token, row] { w->appendRow(token, row); });
}

void SampleJournal::endRun(int token, const QDateTime& ended)
{
    onWorker([w = m_worker, token, ended] { w->endRun(token, ended); });
}

QVector<JournalRun> SampleJournal::runs(bool* ok)
{
    QVector<JournalRun> list;
    bool done = false;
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
    onWorkerBlocking([&] { done = m_worker->healthy() && m_worker->store()->deleteRun(runId); });
    return done;
}

bool SampleJournal::dismissRun(qint64 runId)
{
    bool done = false;
    onWorkerBlocking([&] { done = m_worker->healthy() && m_worker->store()->dismissRun(runId); });
    return done;
}
