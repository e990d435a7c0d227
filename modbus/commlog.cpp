#include "commlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>

namespace {

const QString LogFileName = QStringLiteral("comm_log.txt");

// Opening and closing the file for every line cost half the link's throughput, so lines
// are gathered; the file is still not held open between writes, because an open file
// cannot be deleted on every platform.
struct PendingLines
{
    QByteArray bytes;
    bool flushScheduled = false;
    bool flushAtExit = false;

    ~PendingLines() { write(); }

    void write()
    {
        flushScheduled = false;
        if (bytes.isEmpty())
            return;
        QFile file(logPath());
        if (file.open(QIODevice::Append | QIODevice::Text))
            file.write(bytes);
        bytes.clear();
    }
};

PendingLines& pending()
{
    static PendingLines lines;
    return lines;
}

// "HH:mm:ss." is worked out once a second; local time costs more than the rest of a line.
void appendStamp(QByteArray& out)
{
    static qint64 second = -1;
    static QByteArray prefix;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now / 1000 != second) {
        second = now / 1000;
        prefix = QDateTime::fromMSecsSinceEpoch(second * 1000).time().toString(QStringLiteral("HH:mm:ss.")).toLatin1();
    }
    const int ms = int(now % 1000);
    out.append(prefix);
    out.append(char('0' + ms / 100));
    out.append(char('0' + ms / 10 % 10));
    out.append(char('0' + ms % 10));
}

} // namespace

QString chooseLogPath(const QString& executableDir, const QString& appDataDir)
{
    const QString candidate = executableDir + QLatin1Char('/') + LogFileName;
    QFile probe(candidate);
    if (probe.open(QIODevice::Append | QIODevice::Text)) {
        probe.close();
        return candidate;
    }
    // An empty location would put the log at the root of the file system.
    const QString dir = appDataDir.isEmpty() ? QDir::tempPath() : appDataDir;
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + LogFileName;
}

QString logPath()
{
    static const QString path = chooseLogPath(
        QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    return path;
}

void appendLog(const QString& text)
{
    PendingLines& lines = pending();
    appendStamp(lines.bytes);
    lines.bytes.append(' ');
    // The text stream's default: the locale's encoding.
    lines.bytes.append(text.toLocal8Bit());
    lines.bytes.append('\n');
    if (lines.bytes.size() >= kLogFlushBytes) {
        lines.write();
        return;
    }
    if (lines.flushScheduled)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        lines.write();
        return;
    }
    lines.flushScheduled = true;
    QTimer::singleShot(kLogFlushMs, Qt::PreciseTimer, app, [] { pending().write(); });
    if (!lines.flushAtExit) {
        lines.flushAtExit = true;
        qAddPostRoutine(flushLog);
    }
}

void flushLog()
{
    pending().write();
}

void clearLog()
{
    pending().bytes.clear();
    QFile::remove(logPath());
}
