#include "journalstore.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

constexpr int kSqliteBusyTimeoutMs = 5000;
constexpr int kPostgresConnectTimeoutS = 3;

QString encodeList(const QStringList& list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

QStringList decodeList(const QString& text)
{
    QStringList list;
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    list.reserve(array.size());
    for (const QJsonValue& v : array)
        list << v.toString();
    return list;
}

QString timeText(const QDateTime& t)
{
    return t.isValid() ? t.toString(Qt::ISODateWithMs) : QString();
}

// A null QString binds as SQL NULL; an empty text is a text.
QString notNull(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Held while the tables are created, so that stations starting together do not race.
constexpr qint64 kSchemaLockKey = 0x4a524e4c;

} // namespace

JournalStore::JournalStore(const QString& connectionName) : m_connectionName(connectionName) {}

JournalStore::~JournalStore()
{
    releaseAll();
}

void JournalStore::setError(const QString& what, const QString& detail)
{
    m_lastError = detail.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, detail);
    // A driver may quote its connection options back; the password never goes out.
    if (!m_config.password.isEmpty())
        m_lastError.replace(m_config.password, QStringLiteral("***"));
    m_lastError = m_lastError.trimmed();
}

bool JournalStore::open(const JournalConfig& config)
{
    if (openConnection(config))
        return true;
    close();
    return false;
}

bool JournalStore::openConnection(const JournalConfig& config)
{
    close();
    if (config.backend != m_config.backend || config.sqlitePath != m_config.sqlitePath
        || config.describe() != m_config.describe())
        releaseAll();
    m_config = config;
    m_postgres = config.backend == JournalConfig::Backend::Postgres;
    const QString driver = m_postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        setError(QStringLiteral("no database driver"), driver);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_connectionName);
    if (m_postgres) {
        db.setHostName(config.host);
        db.setPort(config.port);
        db.setDatabaseName(config.database);
        db.setUserName(config.user);
        db.setPassword(config.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(kPostgresConnectTimeoutS));
    } else {
        const QFileInfo file(config.sqlitePath);
        if (!QDir().mkpath(file.absolutePath())) {
            setError(QStringLiteral("cannot create the folder"), file.absolutePath());
            return false;
        }
        db.setDatabaseName(config.sqlitePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs));
    }
    if (!db.open()) {
        setError(QStringLiteral("cannot open the journal"), db.lastError().text());
        return false;
    }
    // Write-ahead logging with a full sync at every commit: a committed row survives a
    // crash of the program and a power cut, and the file never ends up corrupt.
    if (!m_postgres)
        return execText(QStringLiteral("PRAGMA journal_mode=WAL")) && execText(QStringLiteral("PRAGMA synchronous=FULL"))
               && createSchema();
    // The server's notices ("already exists, skipping") are no news to anyone.
    if (!execText(QStringLiteral("SET client_min_messages TO WARNING")) || !db.transaction())
        return false;
    if (!execText(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLockKey)) || !createSchema()
        || !db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

void JournalStore::releaseAll()
{
    for (qint64 id : std::as_const(m_heldRuns))
        releaseRun(id);
    m_heldRuns.clear();
    m_lockFiles.clear();
    close();
}

void JournalStore::close()
{
    if (m_postgres)
        m_heldRuns.clear();
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

bool JournalStore::isOpen() const
{
    return QSqlDatabase::contains(m_connectionName) && QSqlDatabase::database(m_connectionName, false).isOpen();
}

bool JournalStore::exec(QSqlQuery& query)
{
    if (query.exec())
        return true;
    setError(QStringLiteral("journal write failed"), query.lastError().text());
    return false;
}

bool JournalStore::execText(const QString& sql)
{
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    if (q.exec(sql))
        return true;
    setError(QStringLiteral("journal write failed"), q.lastError().text());
    return false;
}

bool JournalStore::createSchema()
{
    const QString id = m_postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                  : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    const QString integer = m_postgres ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER");
    return execText(QStringLiteral("CREATE TABLE IF NOT EXISTS journal_runs (id %1, station TEXT NOT NULL, "
                                   "model TEXT NOT NULL, endpoint TEXT NOT NULL, started TEXT NOT NULL, "
                                   "ended TEXT, dismissed INTEGER NOT NULL DEFAULT 0, columns TEXT NOT NULL, "
                                   "meters TEXT NOT NULL)")
                        .arg(id))
           && execText(QStringLiteral("CREATE TABLE IF NOT EXISTS journal_rows (run_id %1 NOT NULL, "
                                      "seq %1 NOT NULL, time_text TEXT NOT NULL, cells TEXT NOT NULL, "
                                      "meter INTEGER NOT NULL DEFAULT -1, PRIMARY KEY (run_id, seq))")
                           .arg(integer))
           && addMeterColumn();
}

bool JournalStore::addMeterColumn()
{
    // Stores made before multi-meter runs were journaled lack the column; their rows
    // are single-meter rows, which the default says.
    const QSqlRecord columns = QSqlDatabase::database(m_connectionName, false).record(QStringLiteral("journal_rows"));
    if (columns.contains(QStringLiteral("meter")))
        return true;
    return execText(QStringLiteral("ALTER TABLE journal_rows ADD COLUMN meter INTEGER NOT NULL DEFAULT -1"));
}

QString JournalStore::lockPath(qint64 runId) const
{
    return QStringLiteral("%1.run-%2.lock").arg(m_config.sqlitePath).arg(runId);
}

bool JournalStore::holdRun(qint64 runId)
{
    if (m_postgres) {
        QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
        q.prepare(QStringLiteral("SELECT pg_advisory_lock(?)"));
        q.addBindValue(runId);
        if (!exec(q))
            return false;
    } else {
        auto lock = std::make_shared<QLockFile>(lockPath(runId));
        // Only a lock whose program is gone is stale, however long a run lasts.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            setError(QStringLiteral("cannot lock the run"), lockPath(runId));
            return false;
        }
        m_lockFiles.insert(runId, lock);
    }
    m_heldRuns.insert(runId);
    return true;
}

void JournalStore::releaseRun(qint64 runId)
{
    if (m_postgres) {
        QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
        q.prepare(QStringLiteral("SELECT pg_advisory_unlock(?)"));
        q.addBindValue(runId);
        q.exec();
    } else if (auto lock = m_lockFiles.take(runId)) {
        lock->unlock();
    }
}

bool JournalStore::isHeldElsewhere(qint64 runId)
{
    if (m_heldRuns.contains(runId))
        return false;
    if (m_postgres) {
        QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
        q.prepare(QStringLiteral("SELECT pg_try_advisory_lock(?)"));
        q.addBindValue(runId);
        if (!q.exec() || !q.next())
            return true;
        if (!q.value(0).toBool())
            return true;
        releaseRun(runId);
        return false;
    }
    QLockFile lock(lockPath(runId));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return true;
    lock.unlock();
    return false;
}

qint64 JournalStore::beginRun(const JournalRun& run)
{
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.prepare(QStringLiteral("INSERT INTO journal_runs (station, model, endpoint, started, columns, meters) "
                             "VALUES (?, ?, ?, ?, ?, ?) RETURNING id"));
    q.addBindValue(notNull(run.station.isEmpty() ? QSysInfo::machineHostName() : run.station));
    q.addBindValue(notNull(run.model));
    q.addBindValue(notNull(run.endpoint));
    q.addBindValue(timeText(run.started));
    q.addBindValue(encodeList(run.columns));
    q.addBindValue(encodeList(run.meters));
    if (!exec(q) || !q.next())
        return -1;
    const qint64 id = q.value(0).toLongLong();
    q.finish();
    if (!holdRun(id)) {
        // A run nobody holds would be offered as abandoned at the next start.
        const QString reason = m_lastError;
        QSqlQuery drop(QSqlDatabase::database(m_connectionName, false));
        drop.prepare(QStringLiteral("DELETE FROM journal_runs WHERE id = ?"));
        drop.addBindValue(id);
        drop.exec();
        m_lastError = reason;
        return -1;
    }
    return id;
}

bool JournalStore::appendRows(qint64 runId, qint64 firstSeq, const QVector<JournalRow>& rows)
{
    if (rows.isEmpty())
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction()) {
        setError(QStringLiteral("journal write failed"), db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO journal_rows (run_id, seq, time_text, cells, meter) VALUES (?, ?, ?, ?, ?) "
                             "ON CONFLICT DO NOTHING"));
    for (int i = 0; i < rows.size(); ++i) {
        q.addBindValue(runId);
        q.addBindValue(firstSeq + i);
        q.addBindValue(notNull(rows[i].time));
        q.addBindValue(encodeList(rows[i].values));
        q.addBindValue(rows[i].meter);
        if (!exec(q)) {
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        setError(QStringLiteral("journal write failed"), db.lastError().text());
        db.rollback();
        return false;
    }
    return true;
}

bool JournalStore::endRun(qint64 runId, const QDateTime& ended)
{
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.prepare(QStringLiteral("UPDATE journal_runs SET ended = ? WHERE id = ?"));
    q.addBindValue(timeText(ended));
    q.addBindValue(runId);
    if (!exec(q))
        return false;
    releaseRun(runId);
    m_heldRuns.remove(runId);
    return true;
}

QVector<JournalRun> JournalStore::runs(bool* ok)
{
    QVector<JournalRun> list;
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    const bool done = q.exec(QStringLiteral(
        "SELECT r.id, r.station, r.model, r.endpoint, r.started, r.ended, r.dismissed, r.columns, r.meters, "
        "(SELECT COUNT(*) FROM journal_rows w WHERE w.run_id = r.id) FROM journal_runs r ORDER BY r.id"));
    if (!done)
        setError(QStringLiteral("journal read failed"), q.lastError().text());
    while (done && q.next()) {
        JournalRun r;
        r.id = q.value(0).toLongLong();
        r.station = q.value(1).toString();
        r.model = q.value(2).toString();
        r.endpoint = q.value(3).toString();
        r.started = QDateTime::fromString(q.value(4).toString(), Qt::ISODateWithMs);
        r.ended = QDateTime::fromString(q.value(5).toString(), Qt::ISODateWithMs);
        r.abandoned = !r.ended.isValid() && q.value(6).toInt() == 0;
        r.columns = decodeList(q.value(7).toString());
        r.meters = decodeList(q.value(8).toString());
        r.rowCount = q.value(9).toLongLong();
        list << r;
    }
    q.finish();
    for (JournalRun& r : list) {
        if (r.abandoned)
            r.abandoned = !isHeldElsewhere(r.id) && !m_heldRuns.contains(r.id);
    }
    if (ok)
        *ok = done;
    return list;
}

QVector<JournalRow> JournalStore::rows(qint64 runId, bool* ok)
{
    QVector<JournalRow> list;
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT time_text, cells, meter FROM journal_rows WHERE run_id = ? ORDER BY seq"));
    q.addBindValue(runId);
    const bool done = exec(q);
    while (done && q.next())
        list.append({q.value(0).toString(), decodeList(q.value(1).toString()), q.value(2).toInt()});
    if (ok)
        *ok = done;
    return list;
}

bool JournalStore::deleteRun(qint64 runId)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction())
        return false;
    QSqlQuery rowsQuery(db);
    rowsQuery.prepare(QStringLiteral("DELETE FROM journal_rows WHERE run_id = ?"));
    rowsQuery.addBindValue(runId);
    QSqlQuery runQuery(db);
    runQuery.prepare(QStringLiteral("DELETE FROM journal_runs WHERE id = ?"));
    runQuery.addBindValue(runId);
    if (!exec(rowsQuery) || !exec(runQuery) || !db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

bool JournalStore::dismissRun(qint64 runId)
{
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.prepare(QStringLiteral("UPDATE journal_runs SET dismissed = 1 WHERE id = ?"));
    q.addBindValue(runId);
    return exec(q);
}
