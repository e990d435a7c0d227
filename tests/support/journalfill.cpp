/*
 * Fills a SQLite journal in two stages. JournalStore first opens the journal and records a
 * finished run, then a second connection inserts that run's rows with plain SQL, bypassing the
 * store. The rows come from a recursive query joined to a small table of ready-made cell texts, so
 * the costly formatting is done once per period. The run's id links the stages, and the gap's
 * place and length go into both the SQL and the returned Run.
 */
#include "journalfill.h"

#include "journalstore.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace JournalFill {

namespace {
constexpr qint64 kGapMs = 60000;
const char* const kConnection = "journal-fill";

bool run(QSqlQuery& q, QString* error)
{
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
}
} // namespace

Run fill(const QString& sqlitePath, const QStringList& headers, qint64 rows, qint64 stepMs, QString* error)
{
    Run result;
    JournalConfig config;
    config.backend = JournalConfig::Backend::Sqlite;
    config.sqlitePath = sqlitePath;
    {
        // The store makes its tables and the run as it would for a real one.
        JournalStore store(QStringLiteral("journal-fill-store"));
        if (!store.open(config)) {
            *error = store.lastError();
            return result;
        }
        JournalRun info;
        info.model = QStringLiteral("5560");
        info.endpoint = QStringLiteral("127.0.0.1:502");
        info.started = QDateTime(QDate(2026, 3, 2), QTime(8, 0));
        info.columns = headers;
        result.id = store.beginRun(info);
        // The end lies one step after the last row. With 10 rows 1000 ms apart, row 4 is at +4 s,
        // row 5 after the gap at +65 s, row 9 at +69 s and the end at +70 s.
        if (result.id < 0 || !store.endRun(result.id, info.started.addMSecs(rows * stepMs + kGapMs))) {
            *error = store.lastError();
            return result;
        }
        result.startMs = info.started.toMSecsSinceEpoch();
    }
    result.rows = rows;
    result.stepMs = stepMs;
    result.gapAt = rows / 2;
    result.gapMs = kGapMs;

    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QString::fromLatin1(kConnection));
        db.setDatabaseName(sqlitePath);
        if (!db.open()) {
            *error = db.lastError().text();
        } else {
            // The value texts after the first, one set per row of the period: SQLite's
            // printf once per cell of a period, not of the run.
            QString rest = QStringLiteral("''");
            // Column 0 is the time and column 1 the row number, so the repeating values start at
            // 2. For c = 2 and k = 1 the text is 20 + 5 / 10.0, "20.50"; with three headers, row
            // 998 gets the cells ["998","20.50"].
            for (int c = 2; c < headers.size(); ++c)
                rest += QStringLiteral(" || ',\"' || printf('%.2f', %1 + ((k * %2) % 997) / 10.0) || '\"'").arg(c * 10).arg(c + 3);
            QSqlQuery q(db);
            ok = db.transaction();
            q.prepare(QStringLiteral("CREATE TEMP TABLE fill_cells (k INTEGER PRIMARY KEY, rest TEXT)"));
            ok = ok && run(q, error);
            q.prepare(QStringLiteral("WITH RECURSIVE p(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM p WHERE k + 1 < %1) "
                                     "INSERT INTO fill_cells SELECT k, %2 || ']' FROM p")
                          .arg(Period)
                          .arg(rest));
            ok = ok && run(q, error);
            // The 997 in the join must equal Period: a remainder with no row in fill_cells would
            // drop its journal row. The milliseconds are appended separately because t / 1000 is
            // an integer division.
            q.prepare(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                "INSERT INTO journal_rows (run_id, seq, time_text, cells, meter) "
                "SELECT ?, i, strftime('%Y-%m-%d %H:%M:%S', t / 1000, 'unixepoch', 'localtime') || printf('.%03d', t % 1000), "
                "'[\"' || i || '\"' || rest, -1 "
                "FROM (SELECT i, ? + i * ? + (CASE WHEN i >= ? THEN ? ELSE 0 END) AS t FROM n) "
                "JOIN fill_cells ON k = i % 997"));
            // The values bind by position, so this order must follow the question marks in the
            // statement.
            for (const QVariant& v : {QVariant(rows), QVariant(result.id), QVariant(result.startMs), QVariant(stepMs),
                                      QVariant(result.gapAt), QVariant(result.gapMs)})
                q.addBindValue(v);
            ok = ok && run(q, error);
            ok = ok && db.commit();
            if (!ok && error->isEmpty())
                *error = db.lastError().text();
            q.finish();
        }
        db.close();
    }
    // The query and the database handle must be gone before the connection is removed, hence the
    // block above.
    QSqlDatabase::removeDatabase(QString::fromLatin1(kConnection));
    if (!ok)
        result.id = -1;
    return result;
}

} // namespace JournalFill
