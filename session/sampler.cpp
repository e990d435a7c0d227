#include "sampler.h"

#include "metersession.h"
#include "sessiontimes.h"

#include <QTimer>
#include <memory>

using namespace SessionTimes;

namespace {
constexpr int kMsPerSecond = 1000;
}

Sampler::Sampler(MeterSession* session) : QObject(session), m_session(session)
{
}

void Sampler::start(int intervalSeconds)
{
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_running = true;
    ++m_run;
    m_timer = new QTimer(this);
    m_timer->setInterval(intervalSeconds <= 0 ? FastSampleTickMs : intervalSeconds * kMsPerSecond);
    // A coarse timer may tick up to 5 % early and find the previous sample still on the
    // link; at interval 0 every such tick would be a lost sample.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &Sampler::takeSample);
    m_timer->start();
    takeSample();
}

void Sampler::stop()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_run;
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    emit stopped();
}

void Sampler::hold()
{
    if (m_timer)
        m_timer->stop();
}

void Sampler::resume()
{
    if (!m_running || !m_timer)
        return;
    if (!m_timer->isActive())
        m_timer->start();
    takeSample();
}

void Sampler::takeSample()
{
    if (!m_running || !m_session->profile() || !m_session->routineMayRun())
        return;
    // A busy link skips the tick: no more than one sample's requests are ever pending.
    if (m_session->currentLink()->pendingCount() != 0) {
        // At whole seconds the poll timer ticks at the sample timer's rate and keeps its
        // phase: a tick that falls on a poll exchange would fall on every one after it,
        // and no row would ever be taken. Such a tick tries again shortly instead.
        if (m_timer && m_timer->interval() > FastSampleTickMs && !m_retryPending) {
            m_retryPending = true;
            QTimer::singleShot(SampleBusyRetryMs, this, [this, run = m_run] {
                m_retryPending = false;
                if (run == m_run)
                    takeSample();
            });
        }
        return;
    }
    const QVector<RegisterBlock> blocks = m_session->profile()->units();
    auto remaining = std::make_shared<int>(int(blocks.size()));
    const int run = m_run;
    for (const RegisterBlock& block : blocks) {
        const quint16 start = block.start;
        // No error handler: a failed block leaves the counter above zero and the sample
        // is dropped; the next tick starts a fresh one.
        m_session->enqueueRead(
            block.start, block.count,
            [this, start, remaining, run](const QByteArray& reply) {
                if (!m_running || run != m_run)
                    return;
                m_session->decodeRealtimeBlock(start, reply, true);
                if (--*remaining == 0 && !m_session->lastValues().isEmpty())
                    emit sampleCompleted(QDateTime::currentDateTime(), m_session->lastValues());
            },
            ErrorHandler());
    }
}
