/*
 * Runs the simulator from TestEnv::binDir() and turns its standard output into a list of ports.
 * start() blocks until enough readiness lines have come, the wait fails or the time is up; the
 * accessors then serve what it collected. Use one object per run, since start() appends to its
 * lists without clearing them.
 */
#pragma once

#include "childprocess.h"
#include "testenv.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <QVector>

// The meter-sim executable as a child process of a test. start() waits until the
// simulator has printed one "listening ..." line per endpoint and keeps the ports.
class SimProcess
{
public:
    static QString program() { return QDir(TestEnv::binDir()).filePath(QStringLiteral("meter-sim")); }

    bool start(const QStringList& arguments, int endpoints = 1, int timeoutMs = 20000)
    {
        m_process.setProgram(program());
        m_process.setArguments(arguments);
        m_process.start();
        if (!m_process.waitForStarted(timeoutMs)) {
            m_error = m_process.errorString();
            return false;
        }
        // The port is optional: "listening name:5020 model M address 1" yields 5020, and a line
        // without a port yields 0.
        static const QRegularExpression line(QStringLiteral("^listening (\\S+?)(?::(\\d+))? model (\\S+) address (\\d+)$"));
        // Counts from here, so starting and getting ready may each take up to timeoutMs.
        const QDeadlineTimer deadline(timeoutMs);
        QByteArray buffer;
        while (m_lines.size() < endpoints && !deadline.hasExpired()) {
            // Lines already buffered are taken without waiting, as they may raise no further
            // signal.
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                break;
            while (m_process.canReadLine()) {
                const QString text = QString::fromUtf8(m_process.readLine()).trimmed();
                const QRegularExpressionMatch m = line.match(text);
                if (!m.hasMatch())
                    continue;
                m_lines << text;
                m_ports << quint16(m.captured(2).toUInt());
            }
        }
        if (m_lines.size() < endpoints) {
            m_error = QStringLiteral("no readiness: %1").arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
            return false;
        }
        return true;
    }

    QStringList lines() const { return m_lines; }
    QVector<quint16> ports() const { return m_ports; }
    // Gives 0 when no endpoint has been read.
    quint16 port() const { return m_ports.value(0); }
    QString errorString() const { return m_error; }
    ChildProcess& process() { return m_process; }

private:
    ChildProcess m_process;
    QStringList m_lines;
    QVector<quint16> m_ports;
    QString m_error;
};
