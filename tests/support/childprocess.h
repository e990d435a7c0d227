#pragma once

#include <QProcess>

// A process that the kernel terminates when the test that started it dies, so a
// crashed or killed test leaves no socat or python server behind.
class ChildProcess : public QProcess
{
    Q_OBJECT
public:
    explicit ChildProcess(QObject* parent = nullptr);
    ~ChildProcess() override;

    // SIGTERM, then SIGKILL if the child has not gone within the grace time.
    void stop(int graceMs = 3000);

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
protected:
    void setupChildProcess() override;
#endif
};
