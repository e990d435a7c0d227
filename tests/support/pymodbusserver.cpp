/*
 * Starts a Python Modbus server as a child process and waits until it reports that it serves.
 * Blocks and unit are only stored, and become command-line arguments in launch(), so they must be
 * set before a start. Both start methods differ just in the mode arguments they hand to launch(),
 * which first stops a server still running.
 */
#include "pymodbusserver.h"

#include "childprocess.h"
#include "testenv.h"

#include <QDeadlineTimer>

PymodbusServer::PymodbusServer(QObject* parent)
    : QObject(parent)
{
}

PymodbusServer::~PymodbusServer()
{
    stop();
}

// A second block with the same start address replaces the first.
void PymodbusServer::addBlock(quint16 start, const QVector<quint16>& values)
{
    m_blocks.insert(start, values);
}

void PymodbusServer::setUnit(int unit)
{
    m_unit = unit;
}

QString PymodbusServer::scriptPath()
{
    return QStringLiteral(LANTUO_TEST_SUPPORT_DIR "/pymodbus_server.py");
}

// Port 0 lets the system choose a free port; the script reports it in its READY line.
bool PymodbusServer::startTcp(int timeoutMs)
{
    return launch({QStringLiteral("tcp"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                   QStringLiteral("--port"), QStringLiteral("0")},
                  timeoutMs);
}

bool PymodbusServer::startSerial(const QString& device, int baudRate, int timeoutMs)
{
    return launch({QStringLiteral("serial"), QStringLiteral("--device"), device, QStringLiteral("--baud"),
                   QString::number(baudRate)},
                  timeoutMs);
}

bool PymodbusServer::launch(const QStringList& modeArgs, int timeoutMs)
{
    stop();
    QStringList args{scriptPath()};
    args << modeArgs;
    if (m_unit >= 0)
        args << QStringLiteral("--unit") << QString::number(m_unit);
    // Addresses and words are passed in decimal: addBlock(0x10, {1, 2}) becomes "--block 16=1,2".
    for (auto it = m_blocks.cbegin(); it != m_blocks.cend(); ++it) {
        QStringList words;
        for (quint16 w : it.value())
            words << QString::number(w);
        args << QStringLiteral("--block") << QStringLiteral("%1=%2").arg(it.key()).arg(words.join(QLatin1Char(',')));
    }

    m_process = new ChildProcess(this);
    m_process->start(TestEnv::debianPython(), args);
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("python did not start: %1").arg(m_process->errorString());
        stop();
        return false;
    }
    QByteArray out;
    const QDeadlineTimer deadline(timeoutMs);
    // Reads until a whole line is there, the time is up or the script has ended.
    while (!out.contains('\n') && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        out += m_process->readAllStandardOutput();
    }
    // "READY 40213" gives two words and port 40213. Empty output gives a single empty word and
    // counts as a failure.
    const QList<QByteArray> words = out.left(out.indexOf('\n')).trimmed().split(' ');
    if (words.size() != 2 || words.at(0) != "READY") {
        // Gives a failing script a moment to finish its error output, which must be read before
        // stop() deletes the process.
        m_process->waitForFinished(500);
        m_error = QStringLiteral("pymodbus server not ready: %1 %2")
                      .arg(QString::fromLocal8Bit(out), QString::fromLocal8Bit(m_process->readAllStandardError()));
        stop();
        return false;
    }
    m_port = modeArgs.first() == QLatin1String("tcp") ? words.at(1).toUShort() : 0;
    m_error.clear();
    return true;
}

// Leaves m_error alone, so the reason for a failed start is still there after launch() has cleaned
// up.
void PymodbusServer::stop()
{
    if (m_process) {
        m_process->closeWriteChannel();
        m_process->stop();
        delete m_process;
        m_process = nullptr;
    }
    m_port = 0;
}

bool PymodbusServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}
