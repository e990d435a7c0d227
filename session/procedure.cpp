#include "procedure.h"

#include "metersession.h"

Procedure::Procedure(MeterSession* session, bool exclusive)
    : QObject(session), m_session(session), m_exclusive(exclusive)
{
    // Queued connections and signal spies carry the outcome as a value.
    qRegisterMetaType<Procedure::Outcome>("Procedure::Outcome");
}

bool Procedure::begin()
{
    if (m_running)
        return false;
    if (!m_session->claim(this))
        return false;
    m_running = true;
    ++m_generation;
    emit started();
    return true;
}

void Procedure::end(Outcome outcome, const QString& message)
{
    if (!m_running)
        return;
    m_running = false;
    ++m_generation;
    m_session->releaseClaim(this);
    emit finished(outcome, message);
}
