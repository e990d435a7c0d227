// The test info of a journaled run: stored in four columns of journal_runs, read back,
// and added, empty, to a store written before them. Python's sqlite3 is the reader.

#include "journalstore.h"
#include "tst_journal_support.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace JournalTest;

namespace {

// Prints the column names and, for each run, its id followed by the four info texts, which is the
// shape infoRow() builds. A NULL would arrive as JSON null and so differ from an empty text.
const char kReadInfo[] =
    "import json, sqlite3, sys\n"
    "db = sqlite3.connect(sys.argv[1])\n"
    "cols = [r[1] for r in db.execute('PRAGMA table_info(journal_runs)')]\n"
    "runs = [list(r) for r in db.execute('SELECT id, info_device, info_serial, info_operator, info_note "
    "FROM journal_runs ORDER BY id')]\n"
    "print(json.dumps(dict(columns=cols, runs=runs)))\n";

// The values carry quotes, an SQL comment mark, a percent sign and characters outside ASCII, which
// would not survive careless quoting or a wrong encoding.
RunInfo someInfo()
{
    RunInfo info;
    info.device = QStringLiteral("电能表 PM-3");
    info.serial = QStringLiteral("SN'001\"; DROP TABLE journal_runs; --");
    info.operatorName = QStringLiteral("王五");
    info.note = QStringLiteral("温度 25 °C, 负载 50%");
    return info;
}

// Builds the array expected from kReadInfo for one run. It relies on values() giving device,
// serial, operator and note in the order of that SELECT. For run 2 without info the result is
// [2,"","","",""].
QJsonArray infoRow(qint64 id, const RunInfo& info)
{
    QJsonArray row{id};
    for (const QString& text : info.values())
        row.append(text);
    return row;
}

} // namespace

// Both tests write through a JournalStore in an inner block, so the store is destroyed before
// Python opens the file and compares what is really in it.
class TstJournalRunInfo : public QObject
{
    Q_OBJECT
private slots:
    void storedAndReadBack();
    void olderStoreGetsEmptyInfo();
};

void TstJournalRunInfo::storedAndReadBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    qint64 labelled = -1;
    qint64 plain = -1;
    {
        JournalStore store(QStringLiteral("writer"));
        QVERIFY2(store.open(sqliteConfig(path)), qPrintable(store.lastError()));
        JournalRun run = sampleRun(QStringLiteral("5560"));
        run.info = someInfo();
        labelled = store.beginRun(run);
        // A run without info beside the labelled one shows that the texts stay with their own run.
        plain = store.beginRun(sampleRun(QStringLiteral("5120A")));
        QVERIFY(labelled > 0 && plain > 0);
        QVERIFY(store.endRun(labelled, QDateTime::currentDateTime()));
        QVERIFY(store.endRun(plain, QDateTime::currentDateTime()));
        // The flag tells a failed read from a store that simply has no runs.
        bool ok = false;
        const QVector<JournalRun> runs = store.runs(&ok);
        QVERIFY(ok);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs.at(0).info, someInfo());
        QVERIFY(runs.at(1).info.isEmpty());
        store.releaseAll();
    }
    const QJsonObject got = python(QString::fromUtf8(kReadInfo), {path}).object();
    // Empty texts, never NULL, for a run without info.
    QCOMPARE(got.value("runs").toArray(), (QJsonArray{infoRow(labelled, someInfo()), infoRow(plain, RunInfo())}));
}

void TstJournalRunInfo::olderStoreGetsEmptyInfo()
{
    // A store of the schema before the info columns, as Python's sqlite3 makes it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    // The table of runs ends with the lost column and has no info columns. The INSERT names no
    // columns, so its ten values must match the ten of the CREATE. The printed [] is the sign of
    // success: a failed script gives a null document, which is not an array.
    const QString make = QStringLiteral(
        "import json, sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1])\n"
        "db.execute('CREATE TABLE journal_runs (id INTEGER PRIMARY KEY AUTOINCREMENT, station TEXT NOT NULL, "
        "model TEXT NOT NULL, endpoint TEXT NOT NULL, started TEXT NOT NULL, ended TEXT, dismissed INTEGER NOT NULL "
        "DEFAULT 0, columns TEXT NOT NULL, meters TEXT NOT NULL, lost INTEGER NOT NULL DEFAULT 0)')\n"
        "db.execute('CREATE TABLE journal_rows (run_id INTEGER NOT NULL, seq INTEGER NOT NULL, time_text TEXT NOT NULL, "
        "cells TEXT NOT NULL, meter INTEGER NOT NULL DEFAULT -1, PRIMARY KEY (run_id, seq))')\n"
        "db.execute('INSERT INTO journal_runs VALUES (1, ?, ?, ?, ?, ?, 0, ?, ?, 0)', ('s', '5340A', 'e', "
        "'2024-01-02T03:04:05.000', '2024-01-02T03:05:05.000', json.dumps(['时间', 'U']), '[]'))\n"
        "db.execute('INSERT INTO journal_rows VALUES (1, 0, ?, ?, -1)', ('2024-01-02 03:04:06', json.dumps(['230'])))\n"
        "db.commit()\n"
        "print('[]')\n");
    QVERIFY(python(make, {path}).isArray());

    qint64 id = -1;
    {
        JournalStore store(QStringLiteral("older"));
        // Opening has to bring the old tables up to date, since the calls below use the info
        // columns at once.
        QVERIFY2(store.open(sqliteConfig(path)), qPrintable(store.lastError()));
        bool ok = false;
        const QVector<JournalRun> runs = store.runs(&ok);
        QVERIFY(ok);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.at(0).model, QStringLiteral("5340A"));
        QCOMPARE(runs.at(0).rowCount, 1);
        QVERIFY(runs.at(0).info.isEmpty());
        // value(0) gives a default row when the list is empty, so a missing row fails the
        // comparison instead of reading past the end.
        QCOMPARE(store.rows(1).value(0).values, QStringList{QStringLiteral("230")});
        JournalRun run = sampleRun(QStringLiteral("5560"));
        run.info = someInfo();
        id = store.beginRun(run);
        // Id 1 belongs to the old run, so the new one must get a higher id.
        QVERIFY(id > 1);
        store.releaseAll();
    }
    const QJsonObject got = python(QString::fromUtf8(kReadInfo), {path}).object();
    const QJsonArray columns = got.value("columns").toArray();
    for (const char* column : {"info_device", "info_serial", "info_operator", "info_note"})
        QVERIFY2(columns.contains(QString::fromLatin1(column)), column);
    // The old run must show empty texts and not null, although it was inserted before the columns
    // existed; the new run in the same file carries its info.
    QCOMPARE(got.value("runs").toArray(), (QJsonArray{infoRow(1, RunInfo()), infoRow(id, someInfo())}));
}

QTEST_GUILESS_MAIN(TstJournalRunInfo)
#include "tst_journalruninfo.moc"
