// The sampling journal on SQLite: what goes in is read back by Python's own sqlite3
// module, a run whose program was killed is found abandoned, and a store that fails
// for a while loses nothing.

#include "childprocess.h"
#include "journalstore.h"
#include "tst_journal_support.h"
#include "samplejournal.h"
#include "testenv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <iostream>

using namespace JournalTest;

namespace {

// The argument that makes this test program act as its own child process, see main().
const char* const kHoldArg = "--hold-run";

// The child: holds a run with three rows until its stdin closes or it is killed.
int holdRun(const QString& path)
{
    // The run is deliberately left without an end. The exit codes tell the failures apart: 2 when
    // the store does not open, 3 when the run or its rows cannot be written.
    JournalStore store(QStringLiteral("child"));
    if (!store.open(sqliteConfig(path)))
        return 2;
    const qint64 id = store.beginRun(sampleRun(QStringLiteral("5560")));
    if (id < 0 || !store.appendRows(id, 0, {{"t0", {"1"}}, {"t1", {"2"}}, {"t2", {"3"}}}))
        return 3;
    // endl flushes the line. Output to a pipe is buffered, and the parent would otherwise wait in
    // vain for the id while this process blocks below.
    std::cout << id << std::endl;
    std::string line;
    // Blocks until a line or the end of input, so the child does not outlive a parent that goes
    // away and closes the pipe.
    std::getline(std::cin, line);
    return 0;
}

} // namespace

// Tests that write through SampleJournal poll for the result, because rows are stored after
// appendRow() has returned; those on JournalStore check each call directly. The killed-program
// test needs a real second process and starts this same executable in its holding mode.
class TestJournalStore : public QObject
{
    Q_OBJECT
private slots:
    void roundTripReadByPython_data();
    void roundTripReadByPython();
    void killedProgramLeavesAbandonedRun();
    void endedAndDismissedRunsAreNotOffered();
    void lockedStoreWaitsAndResumes();
    void olderStoreTakesMeterRows();
};

// Each row gives a model, stored as plain text, and a cell, which also serves as a column title
// and a meter name and so passes through the JSON lists.
void TestJournalStore::roundTripReadByPython_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("cell");
    QTest::newRow("quotes") << QStringLiteral("55'60\"") << QStringLiteral("it's \"quoted\"");
    QTest::newRow("injection") << QStringLiteral("x'); DROP TABLE journal_rows; --")
                               << QStringLiteral("'); DROP TABLE journal_runs; --");
    QTest::newRow("chinese") << QStringLiteral("三相表") << QStringLiteral("电压 ∑ 功率因数");
    // The model is valid JSON by itself and must still come back as text. The cell is a backslash,
    // a quote, a comma, a bracket, a newline and a tab, which would break out of a JSON string if
    // left unescaped.
    QTest::newRow("json-ish") << QStringLiteral("[\"a\"]") << QStringLiteral("\\\",]\n\t");
    // The number must come back digit for digit as text, with no conversion to a floating value on
    // the way.
    QTest::newRow("number") << QStringLiteral("5560") << QStringLiteral("-0.000123457");
}

void TestJournalStore::roundTripReadByPython()
{
    QFETCH(QString, model);
    QFETCH(QString, cell);
    QTemporaryDir dir;
    // The directory sub does not exist in the fresh temporary directory, so the test passes only
    // if it gets created on the way to the file.
    const QString path = dir.filePath(QStringLiteral("sub/journal.sqlite"));
    qint64 runCount = 0;
    {
        SampleJournal journal;
        QSignalSpy committed(&journal, &SampleJournal::rowsCommitted);
        journal.start(sqliteConfig(path));
        JournalRun run = sampleRun(model);
        // The cell goes in as the last column and the last meter, which is where the checks on
        // Python's output look for it.
        run.columns << cell;
        run.meters = QStringList{QStringLiteral("1#"), cell};
        const int token = journal.beginRun(run);
        // The seconds are padded to two digits, so row 7 reads 03:04:07. The third value is a null
        // string, to see what becomes of a cell without text.
        for (int i = 0; i < 50; ++i)
            journal.appendRow(token, {QStringLiteral("2024-01-02 03:04:%1").arg(i, 2, 10, QLatin1Char('0')),
                                      {QString::number(i), cell, QString()}});
        journal.endRun(token);
        QTRY_COMPARE_WITH_TIMEOUT(journal.committedRows(token), qint64(50), kWaitMs);
        QVERIFY(journal.isHealthy());
        // Taken while the journal is alive and compared after the block, when the journal has been
        // destroyed and the file is Python's to read.
        runCount = journal.runs().size();
    }
    QCOMPARE(runCount, qint64(1));

    // Each row becomes one list, the time followed by the decoded cells. Python's JSON parser does
    // the decoding, so an encoding that only our own code understands would fail here.
    const QString script = QStringLiteral(
        "import sqlite3, json, sys\n"
        "db = sqlite3.connect(sys.argv[1])\n"
        "mode = db.execute('PRAGMA journal_mode').fetchone()[0]\n"
        "runs = [dict(model=r[0], columns=json.loads(r[1]), meters=json.loads(r[2]), ended=r[3])\n"
        "        for r in db.execute('SELECT model, columns, meters, ended FROM journal_runs')]\n"
        "rows = [[r[0]] + json.loads(r[1]) for r in db.execute('SELECT time_text, cells FROM journal_rows ORDER BY seq')]\n"
        "print(json.dumps(dict(mode=mode, runs=runs, rows=rows)))\n");
    const QJsonObject got = python(script, {path}).object();
    // Write-ahead mode is recorded in the database file, so a new connection reports what the
    // journal has set.
    QCOMPARE(got.value("mode").toString(), QStringLiteral("wal"));
    const QJsonArray runs = got.value("runs").toArray();
    QCOMPARE(runs.size(), 1);
    const QJsonObject run = runs.at(0).toObject();
    QCOMPARE(run.value("model").toString(), model);
    QCOMPARE(run.value("columns").toArray().last().toString(), cell);
    QCOMPARE(run.value("meters").toArray().last().toString(), cell);
    QVERIFY(!run.value("ended").toString().isEmpty());
    const QJsonArray rows = got.value("rows").toArray();
    QCOMPARE(rows.size(), 50);
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonArray r = rows.at(i).toArray();
        // The time and three cells: the empty third cell must be kept, not dropped from the end of
        // the list.
        QCOMPARE(r.size(), 4);
        QCOMPARE(r.at(0).toString(), QStringLiteral("2024-01-02 03:04:%1").arg(i, 2, 10, QLatin1Char('0')));
        QCOMPARE(r.at(1).toString(), QString::number(i));
        QCOMPARE(r.at(2).toString(), cell);
        QCOMPARE(r.at(3).toString(), QString());
    }
}

void TestJournalStore::killedProgramLeavesAbandonedRun()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    ChildProcess child;
    // Starts this very executable with the holding argument; main() sends it to holdRun() instead
    // of the tests.
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kHoldArg), path});
    QVERIFY(child.waitForStarted(kWaitMs));
    // Also stops waiting when the child has exited, so a child that fails early is reported at
    // once and not after the full time limit.
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, kWaitMs);
    const qint64 id = child.readLine().trimmed().toLongLong();
    // An empty line converts to 0, so a child that printed no id fails here, and its error output
    // becomes the message.
    QVERIFY2(id > 0, child.readAllStandardError().constData());

    JournalStore store(QStringLiteral("reader"));
    QVERIFY2(store.open(sqliteConfig(path)), qPrintable(store.lastError()));
    QVector<JournalRun> runs = store.runs();
    QCOMPARE(runs.size(), 1);
    // The child has stored its rows and is blocked on its input, so its run is open but held.
    QVERIFY2(!runs[0].abandoned, "a run of a running program is not abandoned");

    ::kill(pid_t(child.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the child had no chance to end its run or release its lock;
    // CrashExit confirms that it did not leave by itself.
    QVERIFY(child.waitForFinished(kWaitMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // The dead program's lock file is still there: staleness, not absence, frees the run.
    QVERIFY(!QDir(dir.path()).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden).isEmpty());

    // The same store is asked again without being reopened: whether a run is abandoned is found
    // out at each listing.
    runs = store.runs();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].id, id);
    QVERIFY(runs[0].abandoned);
    // All three rows were stored before the child printed its id, so its death must not cost any
    // of them.
    QCOMPARE(runs[0].rowCount, qint64(3));
    QCOMPARE(runs[0].model, QStringLiteral("5560"));
    QVERIFY(!runs[0].ended.isValid());
    const QVector<JournalRow> rows = store.rows(id);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[2].time, QStringLiteral("t2"));
    QCOMPARE(rows[2].values, QStringList{QStringLiteral("3")});
}

void TestJournalStore::endedAndDismissedRunsAreNotOffered()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    JournalStore writer(QStringLiteral("writer"));
    QVERIFY(writer.open(sqliteConfig(path)));
    const qint64 ended = writer.beginRun(sampleRun(QStringLiteral("5120A")));
    QVERIFY(writer.endRun(ended, QDateTime::currentDateTime()));
    // The ids rise in the order of beginRun(), so the list below is ended, left, gone.
    const qint64 left = writer.beginRun(sampleRun(QStringLiteral("5340A")));
    const qint64 gone = writer.beginRun(sampleRun(QStringLiteral("5128A")));
    QVERIFY(left > 0 && gone > 0);
    // The program ends without ending its runs.
    writer.releaseAll();

    JournalStore reader(QStringLiteral("reader"));
    QVERIFY(reader.open(sqliteConfig(path)));
    QVector<JournalRun> runs = reader.runs();
    QCOMPARE(runs.size(), 3);
    QVERIFY(!runs[0].abandoned);
    QVERIFY(runs[1].abandoned);
    QVERIFY(runs[2].abandoned);
    // The two ways to deal with an abandoned run differ: recoverRun() keeps it in the list but no
    // longer offers it, deleteRun() takes it out. Three runs thus become two, and the kept one
    // stays at index 1.
    QVERIFY(reader.recoverRun(left));
    QVERIFY(reader.deleteRun(gone));
    runs = reader.runs();
    QCOMPARE(runs.size(), 2);
    QVERIFY(!runs[1].abandoned);
    QCOMPARE(runs[1].id, left);
}

void TestJournalStore::lockedStoreWaitsAndResumes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    SampleJournal journal;
    QSignalSpy health(&journal, &SampleJournal::healthChanged);
    journal.start(sqliteConfig(path));
    const int token = journal.beginRun(sampleRun(QStringLiteral("5560")));
    journal.appendRow(token, {QStringLiteral("a"), {QStringLiteral("1")}});
    // The first row is waited for, so the store is open and the run is in it before the lock is
    // taken. The failure that follows is then one of writing, not of opening.
    QTRY_COMPARE_WITH_TIMEOUT(journal.committedRows(token), qint64(1), kWaitMs);

    // Another program takes the write lock and keeps it until told to let go.
    ChildProcess locker;
    startLocker(locker, path);
    // The locker prints its line only once it holds the exclusive transaction; rows appended
    // earlier might still slip through.
    QTRY_VERIFY_WITH_TIMEOUT(locker.canReadLine(), kWaitMs);
    for (int i = 0; i < 20; ++i)
        journal.appendRow(token, {QStringLiteral("b%1").arg(i), {QString::number(i)}});
    QVERIFY(health.wait(kWaitMs));
    QCOMPARE(health.last().at(0).toBool(), false);
    // SQLite's own reason must reach the user of the signal, not just the fact of a failure.
    QVERIFY(health.last().at(1).toString().contains(QStringLiteral("locked")));
    QVERIFY(!journal.isHealthy());
    // Rows keep coming while the store is off.
    for (int i = 20; i < 40; ++i)
        journal.appendRow(token, {QStringLiteral("b%1").arg(i), {QString::number(i)}});
    // The locker waits for one line on its input and then rolls back, which frees the database
    // without changing it.
    locker.write("\n");
    locker.closeWriteChannel();
    QVERIFY(locker.waitForFinished(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(journal.isHealthy(), kWaitMs);
    QCOMPARE(health.last().at(0).toBool(), true);
    journal.endRun(token);
    // One row before the lock, 20 before the failure was reported and 20 after it make 41.
    QTRY_COMPARE_WITH_TIMEOUT(journal.committedRows(token), qint64(41), kWaitMs);
    const QVector<JournalRow> rows = journal.rows(journal.runs().value(0).id);
    QCOMPARE(rows.size(), 41);
    // Row 0 is "a", so b0 is at index 1 and b39 at index 40. The order must hold across the
    // outage, not only the count.
    for (int i = 0; i < 40; ++i)
        QCOMPARE(rows[i + 1].time, QStringLiteral("b%1").arg(i));
}

void TestJournalStore::olderStoreTakesMeterRows()
{
    // A store written before rows knew their meter, as Python's sqlite3 makes it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    // The table of rows ends with cells and has no meter column, and the table of runs has neither
    // the lost count nor the info columns. The nine values of the first INSERT match its nine
    // columns by position.
    const QString make = QStringLiteral(
        "import sqlite3, sys\n"
        "db = sqlite3.connect(sys.argv[1])\n"
        "db.execute('CREATE TABLE journal_runs (id INTEGER PRIMARY KEY AUTOINCREMENT, station TEXT NOT NULL, "
        "model TEXT NOT NULL, endpoint TEXT NOT NULL, started TEXT NOT NULL, ended TEXT, dismissed INTEGER NOT NULL "
        "DEFAULT 0, columns TEXT NOT NULL, meters TEXT NOT NULL)')\n"
        "db.execute('CREATE TABLE journal_rows (run_id INTEGER NOT NULL, seq INTEGER NOT NULL, time_text TEXT NOT NULL, "
        "cells TEXT NOT NULL, PRIMARY KEY (run_id, seq))')\n"
        "db.execute('INSERT INTO journal_runs VALUES (1, ?, ?, ?, ?, ?, 0, ?, ?)', ('s', '5340A', 'e', "
        "'2024-01-02T03:04:05.000', '2024-01-02T03:05:05.000', json.dumps(['U']), '[]'))\n"
        "db.execute('INSERT INTO journal_rows VALUES (1, 0, ?, ?)', ('t0', json.dumps(['230'])))\n"
        "db.commit()\n"
        "print('[]')\n");
    // The script uses json.dumps() but does not import the module itself, so the import is put in
    // front of it.
    QVERIFY(python(QStringLiteral("import json\n") + make, {path}).isArray());

    JournalStore store(QStringLiteral("older"));
    QVERIFY2(store.open(sqliteConfig(path)), qPrintable(store.lastError()));
    const QVector<JournalRow> old = store.rows(1);
    QCOMPARE(old.size(), 1);
    QCOMPARE(old.at(0).time, QStringLiteral("t0"));
    QCOMPARE(old.at(0).values, QStringList{QStringLiteral("230")});
    // A row stored without a meter reads as -1.
    QCOMPARE(old.at(0).meter, -1);

    JournalRun run = sampleRun(QStringLiteral("5560"));
    run.meters = QStringList{QStringLiteral("A(地址1)"), QStringLiteral("B(地址2)")};
    const qint64 id = store.beginRun(run);
    QVERIFY(id > 1);
    // The meter numbers run against the row order, 1 for row 0 and 0 for row 1, so a meter mixed
    // up with the position would be noticed.
    QVERIFY(store.appendRows(id, 0, {{"t0", {"A", "1", "5"}, 1}, {"t1", {"B", "2", "6"}, 0}}));
    const QVector<JournalRow> rows = store.rows(id);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).meter, 1);
    QCOMPARE(rows.at(1).meter, 0);
    QCOMPARE(rows.at(1).values, (QStringList{"B", "2", "6"}));
    store.releaseAll();

    const QString read = QStringLiteral(
        "import sqlite3, json, sys\n"
        "db = sqlite3.connect(sys.argv[1])\n"
        "print(json.dumps([list(r) for r in db.execute('SELECT run_id, seq, meter FROM journal_rows ORDER BY run_id, seq')]))\n");
    const QJsonArray got = python(read, {path}).array();
    // The compact text fixes values and order together. With id 2 it is
    // [[1,0,-1],[2,0,1],[2,1,0]]: the old row has -1 in the file too, not just when read through
    // the store.
    QCOMPARE(QJsonDocument(got).toJson(QJsonDocument::Compact),
             QStringLiteral("[[1,0,-1],[%1,0,1],[%1,1,0]]").arg(id).toUtf8());
}

// A main() of its own is needed because the program has two roles. The holding mode is recognised
// before Qt Test sees the arguments, which would not know that option.
int main(int argc, char* argv[])
{
    if (argc == 3 && qstrcmp(argv[1], kHoldArg) == 0) {
        // The child needs an application object as well, since Qt loads its SQL drivers as plugins
        // with its help.
        QCoreApplication app(argc, argv);
        return holdRun(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestJournalStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journalstore.moc"
