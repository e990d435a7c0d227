/*
 * Runs socat with two pty addresses and learns the device paths by parsing its log. Both public
 * start methods end in startWith(), which first stops an earlier run, so one object can be started
 * again and again. The device names are set once the pair is up and cleared by stop().
 */
#include "socatptypair.h"

#include "childprocess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

SocatPtyPair::SocatPtyPair(QObject* parent)
    : QObject(parent)
{
}

SocatPtyPair::~SocatPtyPair()
{
    stop();
}

bool SocatPtyPair::start(int timeoutMs)
{
    return startWith(QStringLiteral("pty,raw,echo=0"), QStringLiteral("pty,raw,echo=0"), timeoutMs);
}

bool SocatPtyPair::startLinked(const QString& firstLink, const QString& secondLink, int timeoutMs)
{
    return startWith(QStringLiteral("pty,raw,echo=0,link=") + firstLink,
                     QStringLiteral("pty,raw,echo=0,link=") + secondLink, timeoutMs);
}

bool SocatPtyPair::startWith(const QString& firstAddress, const QString& secondAddress, int timeoutMs)
{
    stop();
    m_process = new ChildProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // waitForReadyRead() watches the current read channel, and the log comes on standard error.
    m_process->setReadChannel(QProcess::StandardError);
    m_process->start(QStringLiteral("socat"),
                     {QStringLiteral("-d"), QStringLiteral("-d"), firstAddress, secondAddress},
                     QIODevice::ReadOnly);
    if (!m_process->waitForStarted(timeoutMs)) {
        // The text must be taken before stop() deletes the process.
        m_error = QStringLiteral("socat did not start: %1").arg(m_process->errorString());
        stop();
        return false;
    }

    static const QRegularExpression ptyLine(QStringLiteral("PTY is (\\S+)"));
    QByteArray log;
    QStringList devices;
    bool looping = false;
    const QDeadlineTimer deadline(timeoutMs);
    while (!looping && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        log += m_process->readAllStandardError();
        // A read may end inside a line, so the whole log is matched anew on each pass; without
        // clearing, the first device would be counted twice.
        devices.clear();
        auto it = ptyLine.globalMatch(QString::fromLocal8Bit(log));
        while (it.hasNext())
            devices << it.next().captured(1);
        looping = devices.size() == 2 && log.contains("starting data transfer loop");
    }
    if (!looping) {
        m_error = QStringLiteral("socat gave no pty pair: %1").arg(QString::fromLocal8Bit(log));
        stop();
        return false;
    }
    m_first = devices.at(0);
    m_second = devices.at(1);
    m_error.clear();
    return true;
}

// Can be called repeatedly. It keeps m_error, because startWith() sets the reason before calling
// it.
void SocatPtyPair::stop()
{
    if (m_process) {
        m_process->stop();
        delete m_process;
        m_process = nullptr;
    }
    m_first.clear();
    m_second.clear();
}

bool SocatPtyPair::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}
