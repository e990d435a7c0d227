#include "commlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>
#include <memory>
#include <vector>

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

    qint64 rotationBytes = kLogRotationBytes;

    void write()
    {
        flushScheduled = false;
        if (bytes.isEmpty())
            return;
        QFile file(logPath());
        qint64 size = 0;
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            file.write(bytes);
            size = file.size();
            file.close();
        }
        // Emptied, not freed: growing a large buffer again costs system calls per exchange.
        bytes.truncate(0);
        if (size >= rotationBytes)
            rotate(logPath());
    }

    // comm_log.2.txt -> comm_log.3.txt, ..., comm_log.txt -> comm_log.1.txt; the oldest goes.
    static void rotate(const QString& path)
    {
        QFile::remove(rotatedLogPath(path, kLogKeptFiles));
        for (int n = kLogKeptFiles - 1; n >= 1; --n)
            QFile::rename(rotatedLogPath(path, n), rotatedLogPath(path, n + 1));
        QFile::rename(path, rotatedLogPath(path, 1));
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

QString rotatedLogPath(const QString& path, int n)
{
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral("%1.%2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix()));
}

QString instanceLogPath(const QString& basePath)
{
    // Held for the life of the process; a lock whose process is gone is stale, so the
    // next start gets comm_log.txt again after a crash.
    static std::vector<std::unique_ptr<QLockFile>> held;
    const QFileInfo base(basePath);
    for (int instance = 1; instance <= kLogMaxInstances; ++instance) {
        const QString path = instance == 1
            ? basePath
            : base.dir().filePath(QStringLiteral("%1-%2.%3").arg(base.completeBaseName()).arg(instance).arg(base.suffix()));
        auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            held.push_back(std::move(lock));
            return path;
        }
        if (lock->error() != QLockFile::LockFailedError)
            return path;   // no lock can be made there; the folder was found writable for the log itself
    }
    return base.dir().filePath(
        QStringLiteral("%1-pid%2.%3").arg(base.completeBaseName()).arg(QCoreApplication::applicationPid()).arg(base.suffix()));
}

QString logPath()
{
    static const QString path = instanceLogPath(chooseLogPath(
        QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)));
    return path;
}

void appendLog(const QString& text)
{
    PendingLines& lines = pending();
    if (lines.bytes.capacity() < kLogFlushBytes)
        lines.bytes.reserve(kLogFlushBytes + kLogLineReserve);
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
    pending().bytes.truncate(0);
    QFile::remove(logPath());
}

void startNewLog()
{
    PendingLines& lines = pending();
    lines.write();
    if (QFileInfo::exists(logPath()))
        PendingLines::rotate(logPath());
}

void setLogRotationBytes(qint64 bytes)
{
    pending().rotationBytes = bytes;
}
