#pragma once

#include "childprocess.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// A PostgreSQL server of Debian's packages in a temporary folder, for one test: its own
// cluster, listening on 127.0.0.1 only, on a port that was free, with password
// authentication for its one superuser. As root the server programs refuse to run, so
// they run as the postgres user then, in a folder that user owns.
class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // initdb, then start(). False with errorString() when the programs are missing or fail.
    bool create();
    // Starts the server on the same port and data again; waits until it takes connections.
    bool start();
    // Fast shutdown: open sessions are cut off.
    bool stop();

    static bool isAvailable();
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString user() const { return QStringLiteral("lantuo"); }
    QString password() const { return m_password; }
    QString database() const { return QStringLiteral("postgres"); }
    QString errorString() const { return m_error; }

private:
    bool runTool(const QString& tool, const QStringList& args, QString* output = nullptr);
    QStringList asServerUser(const QString& tool, const QStringList& args, QString* program) const;
    bool giveToServerUser(const QString& path);

    QTemporaryDir m_dir;
    std::unique_ptr<ChildProcess> m_server;
    quint16 m_port = 0;
    QString m_password;
    QString m_error;
};
