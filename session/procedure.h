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
    // busy: what the operator is told runs ("谐波读取中"); action: what a start asks for
    // ("读取谐波"); both untranslated.
    Procedure(MeterSession* session, bool exclusive, const char* busy, const char* action);

    bool isRunning() const { return m_running; }
    bool isExclusive() const { return m_exclusive; }
    int generation() const { return m_generation; }
    // Translated; a refusal names both.
    QString busyText() const;
    virtual QString actionText() const;

    // The link went away: ends the procedure with LinkLost and its page's message.
    virtual void abandon() = 0;

signals:
    void started();
    // The line of the procedure's own page (a refused start says there why).
    void pageStatus(const QString& text);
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
    const char* m_busy;
    const char* m_action;
    bool m_running = false;
    int m_generation = 0;
};
