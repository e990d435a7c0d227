#include "journalsalvage.h"

#include "journalruninfo.h"

#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <functional>

namespace {

constexpr int kChunkRows = 256;
// Records in a row that fail before the rest of a table counts as unreachable: a bad
// interior page can hide everything behind it, and probing that costs time for nothing.
constexpr qint64 kMaxFailuresInRow = 65536;

using RowSink = std::function<void(const QSqlQuery&)>;

// Walks a table in rowid order. Where a chunk fails, the records are tried one rowid at
// a time until a chunk reads again; every rowid that fails counts as unreadable.
qint64 scanTable(const QSqlDatabase& db, const QString& select, const RowSink& sink)
{
    qint64 last = 0;
    qint64 unreadable = 0;
    qint64 failuresInRow = 0;
    while (failuresInRow < kMaxFailuresInRow) {
        QSqlQuery chunk(db);
        chunk.setForwardOnly(true);
        chunk.prepare(select + QStringLiteral(" WHERE rowid > ? ORDER BY rowid LIMIT %1").arg(kChunkRows));
        chunk.addBindValue(last);
        int got = 0;
        bool ok = chunk.exec();
        while (ok && chunk.next()) {
            last = chunk.value(0).toLongLong();
            sink(chunk);
            ++got;
        }
        ok = ok && !chunk.lastError().isValid();
        if (ok) {
            if (got == 0)
                break;
            failuresInRow = 0;
            continue;
        }
        if (got > 0)
            continue;
        QSqlQuery one(db);
        one.prepare(select + QStringLiteral(" WHERE rowid = ?"));
        one.addBindValue(++last);
        if (one.exec() && one.next() && !one.lastError().isValid()) {
            sink(one);
            failuresInRow = 0;
        } else if (one.lastError().isValid()) {
            ++unreadable;
            ++failuresInRow;
        }
    }
    return unreadable;
}

} // namespace

JournalRun JournalSalvage::runFromRecord(const QSqlQuery& q)
{
    JournalRun r;
    r.id = q.value(0).toLongLong();
    r.station = q.value(1).toString();
    r.model = q.value(2).toString();
    r.endpoint = q.value(3).toString();
    r.started = QDateTime::fromString(q.value(4).toString(), Qt::ISODateWithMs);
    r.ended = QDateTime::fromString(q.value(5).toString(), Qt::ISODateWithMs);
    r.recovered = q.value(6).toInt() != 0;
    r.columns = JournalText::decodeList(q.value(7).toString());
    r.meters = JournalText::decodeList(q.value(8).toString());
    return r;
}

JournalSalvage::Result JournalSalvage::read(const QString& connectionName)
{
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    Result result;
    QMap<qint64, SalvagedRun> runs;
    result.unreadable += scanTable(
        db,
        QStringLiteral("SELECT rowid, station, model, endpoint, started, ended, dismissed, columns, meters "
                       "FROM journal_runs"),
        [&runs](const QSqlQuery& q) {
            SalvagedRun s;
            s.run = runFromRecord(q);
            runs.insert(s.run.id, s);
        });
    // Apart from the runs' own columns: a store from before the info columns has none.
    if (JournalRunInfo::present(db.record(QStringLiteral("journal_runs")))) {
        scanTable(db, QStringLiteral("SELECT rowid, %1 FROM journal_runs").arg(JournalRunInfo::columnList()),
                  [&runs](const QSqlQuery& q) {
                      const auto it = runs.find(q.value(0).toLongLong());
                      if (it != runs.end())
                          it->run.info = JournalRunInfo::read(q, 1);
                  });
    }
    result.unreadable += scanTable(
        db, QStringLiteral("SELECT rowid, run_id, seq, time_text, cells, meter FROM journal_rows"),
        [&runs](const QSqlQuery& q) {
            const qint64 runId = q.value(1).toLongLong();
            SalvagedRun& s = runs[runId];
            JournalRow row{q.value(3).toString(), JournalText::decodeList(q.value(4).toString()), q.value(5).toInt()};
            if (s.run.id < 0) {
                // The run's own record is lost: its rows still say when and what.
                s.run.id = runId;
                s.run.started = JournalText::rowTime(row.time);
            }
            s.rows.append(row);
            s.seqs.append(q.value(2).toLongLong());
        });
    for (SalvagedRun& s : runs) {
        if (s.run.columns.isEmpty()) {
            int width = 0;
            for (const JournalRow& r : s.rows)
                width = qMax(width, r.values.size());
            s.run.columns << QStringLiteral("时间");
            for (int i = 1; i <= width; ++i)
                s.run.columns << QString::number(i);
        }
        // Rows are numbered 0, 1, ... in the order they were taken; a gap is a lost row.
        qint64 maxSeq = -1;
        for (qint64 seq : std::as_const(s.seqs))
            maxSeq = qMax(maxSeq, seq);
        s.run.rowCount = s.rows.size();
        s.run.lostRows = qMax<qint64>(0, maxSeq + 1 - s.rows.size());
        result.rows += s.rows.size();
        result.lostRows += s.run.lostRows;
        result.runs.append(s);
    }
    return result;
}
