#pragma once

#include <QObject>

class QTimer;

constexpr int kReconnectFirstDelayMs = 1000;   // the first try after a lost link
constexpr int kReconnectMaxDelayMs = 10000;    // the back-off ends at one try this often

// Waiting time before reconnect attempt n (1, 2, ...): 1 s, doubling, at most 10 s.
int reconnectDelayMs(int attempt);

// The schedule of reconnect attempts after a link was lost by itself. It only says
// when to try; the owner opens the link and reports the outcome.
class Reconnector : public QObject
{
    Q_OBJECT
public:
    explicit Reconnector(QObject* parent = nullptr);

    // Starts counting from nothing; the first attempt comes after the first delay.
    void start();
    // The attempt failed: the next one after the delay of its number.
    void attemptFailed();
    // Succeeded, given up or cancelled: no attempt follows.
    void stop();

    bool isActive() const { return m_active; }
    // Attempts made so far in this run.
    int attempts() const { return m_attempts; }

signals:
    void attemptDue(int attempt);

private:
    void onTimerElapsed();

    QTimer* m_timer = nullptr;
    bool m_active = false;
    int m_attempts = 0;
};
