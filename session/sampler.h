#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

class MeterSession;
class QTimer;

// Sampling: at every tick one read per register block of the profile; a sample is
// complete when every block has answered. It is routine work: it pauses while an
// exclusive procedure or the connect sequence holds the link and goes on after it.
class Sampler : public QObject
{
    Q_OBJECT
public:
    explicit Sampler(MeterSession* session);

    bool isRunning() const { return m_running; }
    // intervalSeconds <= 0: as fast as the link allows.
    void start(int intervalSeconds);
    // Ends the run (stopped follows when one ran).
    void stop();
    // The link went away and may come back: no tick until resume.
    void hold();
    void resume();
    // One tick: a sample when the link is free (the timer calls it too).
    void takeSample();

signals:
    // Every block of one sample answered; values are the session's latest values.
    void sampleCompleted(const QDateTime& time, const QHash<QString, float>& values);
    // The run ended, by the operator or by the link.
    void stopped();

private:
    MeterSession* m_session;
    QTimer* m_timer = nullptr;
    bool m_running = false;
    bool m_retryPending = false;
    int m_run = 0;   // responses of an earlier run never complete a sample of this one
};
