#include "commlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QTime>

namespace {
const QString LogFileName = QStringLiteral("comm_log.txt");
}

QString chooseLogPath(const QString& executableDir, const QString& appDataDir)
{
    const QString candidate = executableDir + QLatin1Char('/') + LogFileName;
    QFile probe(candidate);
    if (probe.open(QIODevice::Append | QIODevice::Text)) {
        probe.close();
        return candidate;
    }
    if (!appDataDir.isEmpty())
        QDir().mkpath(appDataDir);
    return appDataDir + QLatin1Char('/') + LogFileName;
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
    QFile file(logPath());
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&file);
    out << QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) << ' ' << text << '\n';
}
