/*
 * Runs a throwaway PostgreSQL cluster as a child process. create() prepares the folder, sets the
 * password through initdb, picks a port and calls start(); stop() shuts the server down but keeps
 * port and data, so start() can bring the same cluster back. Every program goes through
 * asServerUser(), which switches to the postgres user when the test runs as root. Failures of the
 * tools and of the server's start leave their output in m_error.
 */
#include "postgresserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpServer>
#include <pwd.h>
#include <unistd.h>

namespace {
const char* const kBinDir = "/usr/lib/postgresql/15/bin";
constexpr int kStartTimeoutMs = 60000;
constexpr int kToolTimeoutMs = 120000;

QString tool(const QString& name)
{
    return QDir(QString::fromLatin1(kBinDir)).filePath(name);
}

bool isRoot()
{
    return ::getuid() == 0;
}
} // namespace

PostgresServer::PostgresServer()
{
    // Quotes and a backslash: the password must survive the driver's connection string.
    m_password = QStringLiteral("pw'\\\"%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
}

// The server must be down before m_dir is destroyed, since its data and its socket lie in that
// folder.
PostgresServer::~PostgresServer()
{
    stop();
}

bool PostgresServer::isAvailable()
{
    return QFileInfo(tool(QStringLiteral("initdb"))).isExecutable()
           && QFileInfo(tool(QStringLiteral("postgres"))).isExecutable();
}

// Sets program and returns its arguments. As root, initdb becomes "runuser -u postgres --
// <path>/initdb ..."; the "--" keeps runuser from taking options such as -D for its own.
QStringList PostgresServer::asServerUser(const QString& name, const QStringList& args, QString* program) const
{
    if (!isRoot()) {
        *program = tool(name);
        return args;
    }
    *program = QStringLiteral("runuser");
    return QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), tool(name)} + args;
}

// Changes the owner of this one path, not of what is in it, so a file that root creates later in
// the folder needs its own call. Without root there is nothing to change.
bool PostgresServer::giveToServerUser(const QString& path)
{
    if (!isRoot())
        return true;
    const passwd* pw = ::getpwnam("postgres");
    if (!pw || ::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) != 0) {
        m_error = QStringLiteral("cannot give %1 to the postgres user").arg(path);
        return false;
    }
    return true;
}

// Runs one tool to its end and succeeds only on a normal exit with code 0. Both output channels
// are merged, so the tool's own message ends up in the error text. Starting and finishing may each
// take the full time-out.
bool PostgresServer::runTool(const QString& name, const QStringList& args, QString* output)
{
    QString program;
    const QStringList full = asServerUser(name, args, &program);
    ChildProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The server user can enter this folder, which need not hold for the test's current one.
    p.setWorkingDirectory(m_dir.path());
    p.start(program, full);
    if (!p.waitForStarted(kToolTimeoutMs) || !p.waitForFinished(kToolTimeoutMs)) {
        m_error = QStringLiteral("%1: %2").arg(name, p.errorString());
        return false;
    }
    const QString text = QString::fromLocal8Bit(p.readAll());
    if (output)
        *output = text;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed: %2").arg(name, text);
        return false;
    }
    return true;
}

bool PostgresServer::create()
{
    if (!isAvailable()) {
        m_error = QStringLiteral("PostgreSQL 15 server programs not installed");
        return false;
    }
    if (!m_dir.isValid() || !giveToServerUser(m_dir.path()))
        return false;
    const QString pwFile = m_dir.filePath(QStringLiteral("pw"));
    QFile f(pwFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(m_password.toUtf8() + '\n') < 0)
        return false;
    // initdb reads the file from another process, so the buffered password must be written out
    // first.
    f.close();
    if (!giveToServerUser(pwFile))
        return false;
    // The C locale makes text sort by bytes on every machine, and --no-sync saves waiting for the
    // disk, which a throwaway cluster does not need.
    if (!runTool(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-U"), user(),
                  QStringLiteral("--pwfile=") + pwFile, QStringLiteral("-A"), QStringLiteral("scram-sha-256"),
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
                  QStringLiteral("--no-sync")}))
        return false;
    QFile::remove(pwFile);
    // A port that was free a moment ago; the server binds it at once.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        m_error = probe.errorString();
        return false;
    }
    // Kept for the object's lifetime, so a restarted server is found at the same address.
    m_port = probe.serverPort();
    probe.close();
    return start();
}

bool PostgresServer::start()
{
    if (m_server && m_server->state() != QProcess::NotRunning)
        return true;
    QString program;
    // The socket goes into the temporary folder because the default one may be closed to this
    // user. fsync=off gives up durability after a system crash for speed.
    const QStringList args = asServerUser(
        QStringLiteral("postgres"),
        {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-p"), QString::number(m_port),
         QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"),
         QStringLiteral("unix_socket_directories=") + m_dir.path(), QStringLiteral("-c"), QStringLiteral("fsync=off")},
        &program);
    m_server = std::make_unique<ChildProcess>();
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    m_server->setWorkingDirectory(m_dir.path());
    m_server->start(program, args);
    QByteArray log;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // The output is gathered because the message may arrive in pieces. A server that exits early
    // ends the wait at once, and what it printed goes into the error.
    while (!log.contains("ready to accept connections") && !deadline.hasExpired()) {
        if (!m_server->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        log += m_server->readAll();
    }
    if (!log.contains("ready to accept connections")) {
        m_error = QStringLiteral("postgres did not start: %1").arg(QString::fromLocal8Bit(log));
        return false;
    }
    return true;
}

bool PostgresServer::stop()
{
    if (!m_server || m_server->state() == QProcess::NotRunning)
        return true;
    // pg_ctl finds the server through its data folder, so it reaches the server itself even when
    // the direct child is runuser. With -w it returns once the shutdown is done or its own wait
    // runs out.
    const bool ok = runTool(QStringLiteral("pg_ctl"), {QStringLiteral("stop"), QStringLiteral("-D"),
                                                       m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"),
                                                       QStringLiteral("fast"), QStringLiteral("-w")});
    // Lets QProcess take note of the exit before the object is deleted.
    m_server->waitForFinished(kToolTimeoutMs);
    m_server.reset();
    return ok;
}
