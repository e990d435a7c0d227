#include "procedure.h"

#include "catalog.h"
#include "metersession.h"

Procedure::Procedure(MeterSession* session, bool exclusive, const char* busy, const char* action)
    : QObject(session), m_session(session), m_exclusive(exclusive), m_busy(busy), m_action(action)
{
    // Queued connections and signal spies carry the outcome as a value.
    qRegisterMetaType<Procedure::Outcome>("Procedure::Outcome");
}

QString Procedure::busyText() const
{
    return translate(m_busy);
}

QString Procedure::actionText() const
{
    return translate(m_action);
}

bool Procedure::begin()
{
    if (m_running)
        return false;
    if (!m_session->claim(this)) {
        // Said where the operator looks, too: the page keeps the refusal in view.
        emit pageStatus(m_session->refusalFor(this));
        return false;
    }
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
