#pragma once

#include <QObject>
#include <QString>

class ChildProcess;

// Two connected pseudo-terminals, a null-modem cable in software:
//   socat -d -d pty,raw,echo=0 pty,raw,echo=0
// socat reports the two device paths on stderr ("... N PTY is /dev/pts/7"); start()
// waits for both and for the start of its transfer loop. Either end may be opened,
// closed and reopened by the test; socat keeps running until stop() or destruction.
class SocatPtyPair : public QObject
{
    Q_OBJECT
public:
    explicit SocatPtyPair(QObject* parent = nullptr);
    ~SocatPtyPair() override;

    bool start(int timeoutMs = 10000);
    // The same, with symbolic links of these names to the two devices (socat's
    // "link=" option), so that a pair taken away and started again comes back under
    // the same device names. socat removes the links when it is stopped.
    bool startLinked(const QString& firstLink, const QString& secondLink, int timeoutMs = 10000);
    void stop();
    bool isRunning() const;

    QString firstDevice() const { return m_first; }
    QString secondDevice() const { return m_second; }
    // Why start() failed, with what socat wrote.
    QString errorString() const { return m_error; }

private:
    bool startWith(const QString& firstAddress, const QString& secondAddress, int timeoutMs);

    ChildProcess* m_process = nullptr;
    QString m_first;
    QString m_second;
    QString m_error;
};
