/*
 * A single-shot timer paces the retries: each expiry during a run counts and announces one
 * attempt, then the timer rests until attemptFailed or start arms it again.
 */
#include "reconnector.h"

#include <QTimer>

int reconnectDelayMs(int attempt)
{
    int delay = kReconnectFirstDelayMs;
    // Attempt 5 doubles 1000 up to 16000, cut to 10000 below; stopping at the cap keeps a large
    // attempt number from overflowing delay.
    for (int i = 1; i < attempt && delay < kReconnectMaxDelayMs; ++i)
        delay *= 2;
    return qMin(delay, kReconnectMaxDelayMs);
}

Reconnector::Reconnector(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &Reconnector::onTimerElapsed);
}

void Reconnector::start()
{
    m_active = true;
    m_attempts = 0;
    m_timer->start(reconnectDelayMs(1));
}

void Reconnector::attemptFailed()
{
    if (!m_active)
        return;
    m_timer->start(reconnectDelayMs(m_attempts + 1));
}

void Reconnector::stop()
{
    m_active = false;
    m_timer->stop();
}

void Reconnector::onTimerElapsed()
{
    if (!m_active)
        return;
    ++m_attempts;
    emit attemptDue(m_attempts);
}
