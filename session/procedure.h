#pragma once

#include <QObject>
#include <QString>

class MeterSession;

// One chain of requests of the session. It runs at most once at a time, takes a
// generation number at every start that each of its callbacks and timers compares, and
// ends in exactly one place (end) with its outcome.
class Procedure : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Done, Failed, Cancelled, LinkLost };
    Q_ENUM(Outcome)

    // exclusive: needs the meter to itself (polling and sampling pause meanwhile).
    Procedure(MeterSession* session, bool exclusive);

    bool isRunning() const { return m_running; }
    bool isExclusive() const { return m_exclusive; }
    int generation() const { return m_generation; }
    // What the operator is told runs, e.g. "谐波读取中" (translated).
    virtual QString busyText() const = 0;
    // What a start asks for, e.g. "读取谐波" (translated): the refusal names it.
    virtual QString actionText() const = 0;

    // The link went away: ends the procedure with LinkLost and its page's message.
    virtual void abandon() = 0;

signals:
    void started();
    void finished(Procedure::Outcome outcome, const QString& message);

protected:
    // Claims the link from the session; false (and the refusal said) when another
    // procedure holds it.
    bool begin();
    // The one end: releases the link and reports.
    void end(Outcome outcome, const QString& message);
    // True while the callback of generation g still belongs to the running procedure.
    bool current(int g) const { return m_running && g == m_generation; }

    MeterSession* session() const { return m_session; }

private:
    MeterSession* m_session;
    bool m_exclusive;
    bool m_running = false;
    int m_generation = 0;
};
