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

// Another program holding the store's lock: Python's sqlite3 in BEGIN EXCLUSIVE until its
// stdin gives a line. In rollback mode (not write-ahead logging) readers wait too.
inline void startLocker(QProcess& locker, const QString& path, bool rollbackMode = false)
{
    locker.start(TestEnv::debianPython(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys\n"
                                 "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                 "if sys.argv[2] == 'rollback':\n"
                                 "    db.execute('PRAGMA journal_mode=DELETE')\n"
                                 "db.execute('BEGIN EXCLUSIVE')\n"
                                 "print('locked', flush=True)\n"
                                 "sys.stdin.readline()\n"
                                 "db.execute('ROLLBACK')\n"),
                  path, rollbackMode ? QStringLiteral("rollback") : QStringLiteral("keep")});
}

} // namespace JournalTest
