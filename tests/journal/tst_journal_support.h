#pragma once

// Shared by the journal tests: a store configuration, a run to write, and Python's own
// sqlite3 module as the reader that does not share our code.

#include "journalconfig.h"
#include "testenv.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QProcess>
#include <QtDebug>

namespace JournalTest {

constexpr int kWaitMs = 30000;

inline JournalConfig sqliteConfig(const QString& path)
{
    JournalConfig c;
    c.backend = JournalConfig::Backend::Sqlite;
    c.sqlitePath = path;
    return c;
}

inline JournalRun sampleRun(const QString& model)
{
    JournalRun r;
    r.model = model;
    r.endpoint = QStringLiteral("127.0.0.1:502");
    r.started = QDateTime::currentDateTime();
    r.columns = QStringList{QStringLiteral("时间"), QStringLiteral("Ua(V)"), QStringLiteral("P'总")};
    return r;
}

// Runs a Python program on the journal file and returns what it prints as JSON.
inline QJsonDocument python(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(TestEnv::debianPython(), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(kWaitMs) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

} // namespace JournalTest
