/*
 * Stores runs and their numbered rows in SQLite or PostgreSQL through one named Qt connection, and
 * marks runs in progress with locks that other programs can see. open() comes first: it connects,
 * replaces a damaged SQLite file with a new one holding its readable rows, and brings the tables
 * up to date. A run then goes through beginRun(), appendRows() and endRun(); one left without an
 * end and without a holder is listed by runs() as abandoned, and recoverRun() closes it.
 * m_heldRuns and m_lockFiles say which runs this store holds.
 */
#include "journalstore.h"

#include "journalruninfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QLockFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

constexpr int kSqliteBusyTimeoutMs = 5000;
// Below this size the full check is quick enough; above it, quick_check (no index
// cross-checks) still finds damaged pages.
constexpr qint64 kFullCheckMaxBytes = 64 * 1024 * 1024;
// SQLite's primary result codes for a damaged file and for one that is none at all.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;
constexpr int kPostgresConnectTimeoutS = 3;

using JournalText::decodeList;
using JournalText::encodeList;

// An invalid time gives a null string, which binds as NULL. That suits ended, which may be NULL;
// started must be valid or pass through notNull().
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

// Qt finds the connection by this name, so two stores alive together need different ones: opening
// the second would close the first one's connection.
JournalStore::JournalStore(const QString& connectionName) : m_connectionName(connectionName) {}

JournalStore::~JournalStore()
{
    releaseAll();
}

// The password to mask comes from m_config, which is why openConnection() sets that before it
// connects.
void JournalStore::setError(const QString& what, const QString& detail)
{
    m_lastError = detail.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, detail);
    // A driver may quote its connection options back; the password never goes out.
    if (!m_config.password.isEmpty())
        m_lastError.replace(m_config.password, QStringLiteral("***"));
    m_lastError = m_lastError.trimmed();
}

// openConnection() may return half way with the connection registered or even open. The close()
// here removes it, so the early returns there need no cleanup of their own.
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
    // The comparison needs the old m_config and the release the old m_postgres, so both come
    // before the new values are set. Reopening the same SQLite store skips the release: its lock
    // files stay held and runs in progress go on.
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
    // The check comes before the journal's own first write to the file. Unknown stops here and
    // leaves the store as it is; Damaged goes on with a new, empty file. The steps after it are
    // ordered too: createSchema() makes the tables that writeSalvage() fills.
    if (!m_postgres) {
        QString reason;
        switch (checkIntegrity(&reason)) {
        case Integrity::Unknown:
            return false;
        case Integrity::Damaged:
            if (!rescueDamaged(reason))
                return false;
            break;
        case Integrity::Sound:
            break;
        }
        // Write-ahead logging with a full sync at every commit: a committed row survives
        // a crash of the program and a power cut.
        return execText(QStringLiteral("PRAGMA journal_mode=WAL")) && execText(QStringLiteral("PRAGMA synchronous=FULL"))
               && createSchema() && writeSalvage();
    }
    // The server's notices ("already exists, skipping") are no news to anyone.
    if (!execText(QStringLiteral("SET client_min_messages TO WARNING")) || !db.transaction())
        return false;
    // This lock belongs to the transaction and goes with commit or rollback, so no unlock is
    // needed. A second station waits here and then finds the tables made.
    if (!execText(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kSchemaLockKey)) || !createSchema()
        || !db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

// The runs are released while the connection is still there, because on Postgres the unlock is a
// query. releaseRun() leaves m_heldRuns alone, which is what allows this loop over it.
void JournalStore::releaseAll()
{
    for (qint64 id : std::as_const(m_heldRuns))
        releaseRun(id);
    m_heldRuns.clear();
    m_lockFiles.clear();
    close();
}

// Postgres drops a session's advisory locks when the session ends, so the holds are forgotten with
// it. On SQLite the lock files live apart from the connection and stay held through a close, and
// m_heldRuns is kept to match.
void JournalStore::close()
{
    if (m_postgres)
        m_heldRuns.clear();
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            // This handle must be gone before removeDatabase(), which otherwise warns that the
            // connection is still in use; the inner block ends its life.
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

// Runs at every open, so each step does nothing where its table or column is there already.
// AUTOINCREMENT keeps SQLite from reusing the id of a deleted run and provides the sqlite_sequence
// table that beginRun() updates. The primary key on run_id and seq is what lets appendRows()
// notice a row already stored.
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
           // Stores made before multi-meter runs were journaled lack the column; their
           // rows are single-meter rows, which the default says.
           && addColumn(QStringLiteral("journal_rows"), QStringLiteral("meter"), QStringLiteral("INTEGER NOT NULL DEFAULT -1"))
           && addColumn(QStringLiteral("journal_runs"), QStringLiteral("lost"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"))
           && addInfoColumns();
}

bool JournalStore::addInfoColumns()
{
    // Runs of stores made before the operator could note what was measured have none.
    for (const QString& column : JournalRunInfo::columns()) {
        if (!addColumn(QStringLiteral("journal_runs"), column, QStringLiteral("TEXT NOT NULL DEFAULT ''")))
            return false;
    }
    return true;
}

// Looks the column up first, since SQLite's ALTER TABLE has no IF NOT EXISTS. The texts go into
// the SQL as they are, so pass only fixed names. A NOT NULL definition needs a default, or SQLite
// refuses to add the column.
bool JournalStore::addColumn(const QString& table, const QString& column, const QString& definition)
{
    const QSqlRecord columns = QSqlDatabase::database(m_connectionName, false).record(table);
    if (columns.contains(column))
        return true;
    return execText(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, definition));
}

// A missing or empty file is Sound, as it holds nothing that could be damaged. Otherwise each row
// other than "ok" is a problem, and so is a corruption error that ends the query. *reason gets the
// first three and is set only for Damaged.
JournalStore::Integrity JournalStore::checkIntegrity(QString* reason)
{
    const QFileInfo file(m_config.sqlitePath);
    if (!file.exists() || file.size() == 0)
        return Integrity::Sound;
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    const bool full = file.size() <= kFullCheckMaxBytes;
    QStringList problems;
    bool ok = q.exec(full ? QStringLiteral("PRAGMA integrity_check") : QStringLiteral("PRAGMA quick_check"));
    while (ok && q.next()) {
        const QString line = q.value(0).toString();
        if (line != QLatin1String("ok"))
            problems << line.simplified();
    }
    // The low byte of an extended SQLite code is its primary code: 267 & 0xff is 11, so variants
    // of the corrupt error count as damage too.
    const QSqlError error = q.lastError();
    if (error.isValid()) {
        // A store another program holds (busy, locked) is not a damaged one.
        const int code = error.nativeErrorCode().toInt() & 0xff;
        if (code != kSqliteCorrupt && code != kSqliteNotADatabase) {
            setError(QStringLiteral("journal check failed"), error.text());
            return Integrity::Unknown;
        }
        problems << error.text().simplified();
    }
    if (problems.isEmpty())
        return Integrity::Sound;
    *reason = problems.mid(0, 3).join(QStringLiteral("; "));
    return Integrity::Damaged;
}

// The order matters: read into m_salvage while the connection is open, close it, copy the file,
// and remove the original only once the copies are made. When copying or replacing fails,
// m_salvagePending goes back to false, so that the salvage is not written into the old file.
bool JournalStore::rescueDamaged(const QString& reason)
{
    m_salvage = JournalSalvage::read(m_connectionName);
    m_salvagePending = true;
    close();
    const QString path = m_config.sqlitePath;
    const QString copy = QStringLiteral("%1.damaged-%2")
                             .arg(path, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
    // The damaged file goes aside as it is, its write-ahead log with it, for a rescue by
    // other tools; read-only, so that nothing opens it for writing by mistake.
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        if (!QFile::exists(path + suffix))
            continue;
        if (!QFile::copy(path + suffix, copy + suffix)) {
            m_salvagePending = false;
            setError(QStringLiteral("the journal is damaged and cannot be copied aside"), copy + suffix);
            return false;
        }
        QFile::setPermissions(copy + suffix, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    // The -shm file is only an index of the log, which SQLite rebuilds, so it goes without a copy.
    // An old log must not be left beside the new database.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    if (QFile::exists(path)) {
        m_salvagePending = false;
        setError(QStringLiteral("the journal is damaged and cannot be replaced"), path);
        return false;
    }
    m_rescue = Rescue();
    m_rescue.copyPath = copy;
    m_rescue.reason = reason;
    m_rescue.runs = m_salvage.runs.size();
    m_rescue.rows = m_salvage.rows;
    m_rescue.lostRows = m_salvage.lostRows + m_salvage.unreadable;
    return reopenSqlite();
}

// Registers the connection again under the name close() freed; with the old file gone, SQLite
// starts an empty one.
bool JournalStore::reopenSqlite()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_config.sqlitePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs));
    if (!db.open()) {
        setError(QStringLiteral("cannot open the journal"), db.lastError().text());
        return false;
    }
    return true;
}

// All salvaged runs go in as one transaction. If a step fails, none of them is stored and
// m_salvagePending stays true, so a later open() can try again without meeting its own ids.
bool JournalStore::writeSalvage()
{
    if (!m_salvagePending)
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction()) {
        setError(QStringLiteral("journal write failed"), db.lastError().text());
        return false;
    }
    // The runs keep their ids, so that no later run takes one of them.
    QSqlQuery run(db);
    run.prepare(QStringLiteral("INSERT INTO journal_runs (id, station, model, endpoint, started, ended, dismissed, "
                               "columns, meters, lost, %1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                    .arg(JournalRunInfo::columnList()));
    QSqlQuery row(db);
    row.prepare(QStringLiteral("INSERT INTO journal_rows (run_id, seq, time_text, cells, meter) VALUES (?, ?, ?, ?, ?)"));
    // Ten values and then the four info fields fill the fourteen placeholders in column order. A
    // run without an end gets NULL, so it can still be listed as abandoned. After exec() binding
    // starts at the first placeholder again, so one prepared query serves all runs.
    for (const SalvagedRun& s : std::as_const(m_salvage.runs)) {
        const JournalRun& r = s.run;
        for (const QVariant& v : {QVariant(r.id), QVariant(notNull(r.station)), QVariant(notNull(r.model)),
                                  QVariant(notNull(r.endpoint)), QVariant(notNull(timeText(r.started))),
                                  r.ended.isValid() ? QVariant(timeText(r.ended)) : QVariant(),
                                  QVariant(r.recovered ? 1 : 0), QVariant(encodeList(r.columns)),
                                  QVariant(encodeList(r.meters)), QVariant(r.lostRows)})
            run.addBindValue(v);
        JournalRunInfo::bind(run, r.info);
        if (!exec(run)) {
            db.rollback();
            return false;
        }
        for (int i = 0; i < s.rows.size(); ++i) {
            if (!insertRow(row, r.id, s.seqs[i], s.rows[i])) {
                db.rollback();
                return false;
            }
        }
    }
    if (!commit(db))
        return false;
    m_salvagePending = false;
    m_salvage = JournalSalvage::Result();
    return true;
}

JournalStore::Rescue JournalStore::takeRescue()
{
    Rescue r = m_rescue;
    m_rescue = Rescue();
    return r;
}

// Run 7 of a store a.db gets a.db.run-7.lock, so programs sharing the file agree on the name.
QString JournalStore::lockPath(qint64 runId) const
{
    return QStringLiteral("%1.run-%2.lock").arg(m_config.sqlitePath).arg(runId);
}

// pg_advisory_lock waits until the lock is free, whereas tryLock(0) gives up at once. The
// QLockFile is kept in m_lockFiles because destroying it would unlock the run.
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

// Leaves m_heldRuns to the caller, since isHeldElsewhere() also comes here to give back a lock it
// took only as a test.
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

// Tests the lock by trying to take it and giving it back at once. Own runs are answered first: a
// second QLockFile on the same path would fail in this program too and look like another holder. A
// failed attempt counts as held, so that in doubt a run is not offered as abandoned.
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

// The return value says whether the query worked; *isFree is set only then.
bool JournalStore::freeRunId(qint64 runId, bool* isFree)
{
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM journal_rows WHERE run_id = ?"));
    q.addBindValue(runId);
    if (!exec(q) || !q.next())
        return false;
    *isFree = q.value(0).toLongLong() == 0;
    return true;
}

// Returns the new id, already held, or -1. run.started must be valid, as its column takes no NULL.
// An empty station becomes the host name.
qint64 JournalStore::beginRun(const JournalRun& run)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    qint64 id = -1;
    // A damaged or edited id sequence could hand out the id of an earlier run whose rows
    // are still there; the new run's rows would then mix with them. Such an id is skipped.
    for (int attempt = 0; attempt < 2 && id < 0; ++attempt) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO journal_runs (station, model, endpoint, started, columns, meters, %1) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id")
                      .arg(JournalRunInfo::columnList()));
        q.addBindValue(notNull(run.station.isEmpty() ? QSysInfo::machineHostName() : run.station));
        q.addBindValue(notNull(run.model));
        q.addBindValue(notNull(run.endpoint));
        q.addBindValue(timeText(run.started));
        q.addBindValue(encodeList(run.columns));
        q.addBindValue(encodeList(run.meters));
        JournalRunInfo::bind(q, run.info);
        if (!exec(q) || !q.next())
            return -1;
        const qint64 candidate = q.value(0).toLongLong();
        // Ends the RETURNING statement; on SQLite an unfinished one would keep its transaction
        // open under the statements that follow.
        q.finish();
        bool isFree = false;
        if (!freeRunId(candidate, &isFree))
            return -1;
        if (isFree) {
            id = candidate;
            break;
        }
        // Say the sequence yields 5 while rows exist for runs 5 to 9: record 5 is dropped, the
        // sequence is set to 9, and the second attempt gets 10, above every stored run_id.
        QSqlQuery drop(db);
        drop.prepare(QStringLiteral("DELETE FROM journal_runs WHERE id = ?"));
        drop.addBindValue(candidate);
        const QString skip = m_postgres
            ? QStringLiteral("SELECT setval(pg_get_serial_sequence('journal_runs', 'id'), "
                             "(SELECT MAX(run_id) FROM journal_rows))")
            : QStringLiteral("UPDATE sqlite_sequence SET seq = (SELECT MAX(run_id) FROM journal_rows) "
                             "WHERE name = 'journal_runs'");
        if (!exec(drop) || !execText(skip))
            return -1;
    }
    if (id < 0) {
        setError(QStringLiteral("no free run id"), QString());
        return -1;
    }
    if (!holdRun(id)) {
        // A run nobody holds would be offered as abandoned at the next start.
        const QString reason = m_lastError;
        QSqlQuery drop(db);
        drop.prepare(QStringLiteral("DELETE FROM journal_runs WHERE id = ?"));
        drop.addBindValue(id);
        drop.exec();
        m_lastError = reason;
        return -1;
    }
    return id;
}

// Stores the batch as a whole or not at all. Row i gets firstSeq + i, so three rows from 500 on
// become 500, 501 and 502.
bool JournalStore::appendRows(qint64 runId, qint64 firstSeq, const QVector<JournalRow>& rows)
{
    if (rows.isEmpty())
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.transaction()) {
        setError(QStringLiteral("journal write failed"), db.lastError().text());
        return false;
    }
    // Writing first: a read before the first write would make SQLite refuse the write at
    // once, without waiting, while another program holds the lock. A batch written again
    // after a commit that was reported failed finds its rows there; the same rows are
    // skipped, and another row where one is stored is an error, never ignored.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO journal_rows (run_id, seq, time_text, cells, meter) VALUES (?, ?, ?, ?, ?) "
                             "ON CONFLICT DO NOTHING"));
    for (int i = 0; i < rows.size(); ++i) {
        if (!insertRow(q, runId, firstSeq + i, rows[i])) {
            db.rollback();
            return false;
        }
        // No affected row means the key was taken. DO NOTHING keeps that from being an error,
        // which on Postgres would abort the transaction before the stored row could be compared.
        if (q.numRowsAffected() == 0 && !sameRowStored(runId, firstSeq + i, rows[i])) {
            db.rollback();
            return false;
        }
    }
    return commit(db);
}

// Runs inside the transaction of appendRows(), so it also sees rows of the same batch. Cells are
// compared as decoded lists, not as stored text.
bool JournalStore::sameRowStored(qint64 runId, qint64 seq, const JournalRow& row)
{
    QSqlQuery there(QSqlDatabase::database(m_connectionName, false));
    there.prepare(QStringLiteral("SELECT time_text, cells, meter FROM journal_rows WHERE run_id = ? AND seq = ?"));
    there.addBindValue(runId);
    there.addBindValue(seq);
    if (!there.exec() || !there.next()) {
        setError(QStringLiteral("journal read failed"), there.lastError().text());
        return false;
    }
    if (there.value(0).toString() == notNull(row.time) && decodeList(there.value(1).toString()) == row.values
        && there.value(2).toInt() == row.meter)
        return true;
    setError(QStringLiteral("journal write failed"), QStringLiteral("run %1 already holds another row %2").arg(runId).arg(seq));
    return false;
}

// Expects a query prepared with run_id, seq, time_text, cells, meter in this order. The caller
// owns the transaction and rolls back on false.
bool JournalStore::insertRow(QSqlQuery& insert, qint64 runId, qint64 seq, const JournalRow& row)
{
    insert.addBindValue(runId);
    insert.addBindValue(seq);
    insert.addBindValue(notNull(row.time));
    insert.addBindValue(encodeList(row.values));
    insert.addBindValue(row.meter);
    return exec(insert);
}

// The error text is taken before the rollback, which may replace the driver's last error.
bool JournalStore::commit(QSqlDatabase& db)
{
    if (db.commit())
        return true;
    setError(QStringLiteral("journal write failed"), db.lastError().text());
    db.rollback();
    return false;
}

// The end is stored before the lock is released: the other way round, another program could find
// the run without end or holder and take it for abandoned. If the update fails, the run stays held
// and the call can be repeated.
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

// Columns 0 to 8 are those runFromRecord() expects; the row count is at 9, the lost rows at 10 and
// the info from 11 on. A read that breaks off midway returns an empty list, not the part already
// read.
QVector<JournalRun> JournalStore::runs(bool* ok)
{
    QVector<JournalRun> list;
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    const bool done = q.exec(QStringLiteral(
        "SELECT r.id, r.station, r.model, r.endpoint, r.started, r.ended, r.dismissed, r.columns, r.meters, "
        "(SELECT COUNT(*) FROM journal_rows w WHERE w.run_id = r.id), r.lost, %1 FROM journal_runs r ORDER BY r.id")
                                 .arg(JournalRunInfo::columnList()));
    if (!done)
        setError(QStringLiteral("journal read failed"), q.lastError().text());
    while (done && q.next()) {
        JournalRun r = JournalSalvage::runFromRecord(q);
        r.abandoned = !r.ended.isValid() && !r.recovered;
        r.rowCount = q.value(9).toLongLong();
        r.lostRows = q.value(10).toLongLong();
        r.info = JournalRunInfo::read(q, 11);
        list << r;
    }
    if (done && q.lastError().isValid()) {
        setError(QStringLiteral("journal read failed"), q.lastError().text());
        if (ok)
            *ok = false;
        return {};
    }
    // The lock checks wait until the list is read, because on Postgres they run queries on this
    // same connection. Until then abandoned is only a first guess, which a run in progress meets
    // as well.
    q.finish();
    for (JournalRun& r : list) {
        if (r.abandoned)
            r.abandoned = !isHeldElsewhere(r.id) && !m_heldRuns.contains(r.id);
    }
    if (ok)
        *ok = done;
    return list;
}

// A run that does not exist gives an empty list with *ok true; only *ok tells a failure from a run
// without rows.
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
    if (done && q.lastError().isValid()) {
        setError(QStringLiteral("journal read failed"), q.lastError().text());
        if (ok)
            *ok = false;
        return {};
    }
    if (ok)
        *ok = done;
    return list;
}

// Both deletes share a transaction, so no rows stay behind without their run record. An id that
// matches nothing also returns true, and a lock held on the run is not released here.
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

// Gives the run an end and sets dismissed, after which runs() reports it as recovered. Nothing
// here looks for a holder, so call it only for runs listed as abandoned.
bool JournalStore::recoverRun(qint64 runId)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT r.started, r.ended, (SELECT w.time_text FROM journal_rows w WHERE w.run_id = r.id "
                             "ORDER BY w.seq DESC LIMIT 1) FROM journal_runs r WHERE r.id = ?"));
    q.addBindValue(runId);
    if (!exec(q))
        return false;
    if (!q.next()) {
        setError(QStringLiteral("no such run"), QString::number(runId));
        return false;
    }
    // The run ends when its last row was taken; a run without rows when it began.
    QDateTime ended = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
    // With a start at 09:00, a last row from 09:42 and no end, the run ends at 09:42; without rows
    // it ends at 09:00. An end already stored is kept.
    if (!ended.isValid())
        ended = JournalText::rowTime(q.value(2).toString());
    if (!ended.isValid())
        ended = QDateTime::fromString(q.value(0).toString(), Qt::ISODateWithMs);
    q.finish();
    QSqlQuery set(db);
    set.prepare(QStringLiteral("UPDATE journal_runs SET dismissed = 1, ended = ? WHERE id = ?"));
    set.addBindValue(timeText(ended));
    set.addBindValue(runId);
    return exec(set);
}
