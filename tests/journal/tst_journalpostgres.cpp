// The sampling journal on a PostgreSQL server started for this test on loopback: texts
// read back by psql, two writers keeping their runs apart, a password that no error
// text shows, and a server stopped mid-run.

#include "journalstore.h"
#include "postgresserver.h"
#include "testenv.h"
#include "samplejournal.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QtTest>

namespace {
// Upper limit for each wait. The polling macros go on as soon as their condition holds, so a
// generous value costs time only when something fails.
constexpr int kWaitMs = 60000;
}

// Most tests drive a SampleJournal, whose writes are awaited by polling committedRows() or its
// health; the abandoned-run test uses JournalStore directly, where each call gives its result at
// once. What was stored is checked through psql or through a second journal or store.
class TestJournalPostgres : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void textsReadBackByPsql();
    void twoWritersKeepTheirRunsApart();
    void wrongPasswordIsNeverShown();
    void closedSessionLeavesAbandonedRun();
    void serverStoppedMidRun();

private:
    JournalConfig config() const;
    QString psql(const QString& sql);

    // One server and one database serve all the tests, so runs of earlier tests are still there. A
    // test must therefore find its own run by model or id and not count on an empty table.
    PostgresServer m_server;
};

// Builds a fresh configuration from the server's current values at each call, so a test may change
// its copy, as the wrong password test does.
JournalConfig TestJournalPostgres::config() const
{
    JournalConfig c;
    c.backend = JournalConfig::Backend::Postgres;
    c.host = m_server.host();
    c.port = m_server.port();
    c.database = m_server.database();
    c.user = m_server.user();
    c.password = m_server.password();
    return c;
}

// Runs one statement in a separate psql process and returns its trimmed output, which makes the
// check independent of the Qt driver that wrote the data. On failure it logs the error text and
// returns whatever was printed, so the caller's comparison is what fails.
QString TestJournalPostgres::psql(const QString& sql)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The client library reads PGPASSWORD, so psql does not stop to prompt for a password and none
    // appears among its arguments.
    env.insert(QStringLiteral("PGPASSWORD"), m_server.password());
    p.setProcessEnvironment(env);
    // With -At psql prints bare values without headers, padding or a row count, so the output can
    // be compared directly with the stored text.
    p.start(QStringLiteral("psql"), {QStringLiteral("-h"), m_server.host(), QStringLiteral("-p"),
                                     QString::number(m_server.port()), QStringLiteral("-U"), m_server.user(),
                                     QStringLiteral("-d"), m_server.database(), QStringLiteral("-At"),
                                     QStringLiteral("-c"), sql});
    if (!p.waitForFinished(kWaitMs) || p.exitCode() != 0)
        qWarning() << p.readAllStandardError();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void TestJournalPostgres::initTestCase()
{
    // Two separate things are needed: Qt's driver for the client side and the server programs for
    // the other. Both are looked for before create() is tried.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        LANTUO_SKIP_MISSING_PEER("the Qt PostgreSQL driver (libqt5sql5-psql)");
    if (!PostgresServer::isAvailable())
        LANTUO_SKIP_MISSING_PEER("a PostgreSQL 15 server (postgresql)");
    // A failure here fails initTestCase, and Qt Test then runs none of the test functions.
    QVERIFY2(m_server.create(), qPrintable(m_server.errorString()));
}

void TestJournalPostgres::textsReadBackByPsql()
{
    // The quote and bracket at the start would close a literal and a value list if the text were
    // pasted into a statement. Reading it back unchanged from the model, the device and a cell
    // shows that it travelled as data.
    const QString hostile = QStringLiteral("'); DROP TABLE journal_rows; -- 电能 \"q\"");
    SampleJournal journal;
    journal.start(config());
    JournalRun run;
    run.model = hostile;
    run.endpoint = QStringLiteral("/dev/ttyUSB0@115200");
    run.started = QDateTime::currentDateTime();
    run.columns = QStringList{QStringLiteral("时间"), hostile};
    run.info.device = hostile;
    run.info.note = QStringLiteral("备注 50%");
    // The token is the journal's own handle for the run, not the id in the database; that is why
    // the id is asked from psql further down.
    const int token = journal.beginRun(run);
    journal.appendRow(token, {QStringLiteral("2024-05-06 07:08:09"), {hostile, QStringLiteral("1.5")}});
    journal.endRun(token);
    // Appending returns before the row is known to be stored, so the count is polled before psql
    // looks.
    QTRY_COMPARE_WITH_TIMEOUT(journal.committedRows(token), qint64(1), kWaitMs);
    QVERIFY(journal.isHealthy());
    // The database is shared, so the newest ended run is taken.
    const QString id = psql(QStringLiteral("SELECT id FROM journal_runs WHERE ended IS NOT NULL ORDER BY id DESC LIMIT 1"));
    QCOMPARE(psql(QStringLiteral("SELECT model FROM journal_runs WHERE id = %1").arg(id)), hostile);
    // In SQL a NULL joined with || makes the whole result NULL. Getting the device, three bars and
    // the note therefore also proves that the unset serial and operator are stored as empty texts.
    QCOMPARE(psql(QStringLiteral("SELECT info_device || '|' || info_serial || '|' || info_operator || '|' || info_note "
                                 "FROM journal_runs WHERE id = %1").arg(id)),
             hostile + QStringLiteral("|||备注 50%"));
    // The server's own JSON parser takes the first element of the cells as text, so the escaping
    // is checked by something other than the code that wrote it.
    QCOMPARE(psql(QStringLiteral("SELECT cells::json->>0 FROM journal_rows WHERE run_id = %1").arg(id)), hostile);
    QCOMPARE(psql(QStringLiteral("SELECT time_text FROM journal_rows WHERE run_id = %1").arg(id)),
             QStringLiteral("2024-05-06 07:08:09"));
}

void TestJournalPostgres::twoWritersKeepTheirRunsApart()
{
    SampleJournal a;
    SampleJournal b;
    a.start(config());
    b.start(config());
    JournalRun ra;
    ra.model = QStringLiteral("station-a");
    ra.started = QDateTime::currentDateTime();
    // A copy, so both runs share one start time and differ in their model alone, by which they are
    // found again below.
    JournalRun rb = ra;
    rb.model = QStringLiteral("station-b");
    const int ta = a.beginRun(ra);
    const int tb = b.beginRun(rb);
    constexpr int kRows = 300;
    for (int i = 0; i < kRows; ++i) {
        // Each row tells whose it is: for i = 7 one journal writes "a7" with 7 and the other "b7"
        // with -7. A row that landed in the wrong run would show by its time text.
        a.appendRow(ta, {QStringLiteral("a%1").arg(i), {QString::number(i)}});
        b.appendRow(tb, {QStringLiteral("b%1").arg(i), {QString::number(-i)}});
    }
    QTRY_COMPARE_WITH_TIMEOUT(a.committedRows(ta), qint64(kRows), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(b.committedRows(tb), qint64(kRows), kWaitMs);

    // Both runs go on: neither is offered as abandoned to the other station.
    const QVector<JournalRun> seen = a.runs();
    qint64 idA = -1, idB = -1;
    for (const JournalRun& r : seen) {
        if (r.model == ra.model)
            idA = r.id;
        if (r.model == rb.model)
            idB = r.id;
        // Only the two runs of this test must not be abandoned; runs left in the shared database
        // by others may have either flag.
        QVERIFY2(!r.abandoned || (r.model != ra.model && r.model != rb.model), qPrintable(r.model));
    }
    QVERIFY(idA > 0 && idB > 0 && idA != idB);
    // Each run is read through the other journal, so the rows come from the server and not from
    // anything the writer might keep.
    const QVector<JournalRow> rowsA = b.rows(idA);
    const QVector<JournalRow> rowsB = a.rows(idB);
    QCOMPARE(rowsA.size(), kRows);
    QCOMPARE(rowsB.size(), kRows);
    for (int i = 0; i < kRows; ++i) {
        QCOMPARE(rowsA[i].time, QStringLiteral("a%1").arg(i));
        QCOMPARE(rowsB[i].values, QStringList{QString::number(-i)});
    }
    // The runs are ended last because the check above is about runs still going on.
    a.endRun(ta);
    b.endRun(tb);
}

void TestJournalPostgres::wrongPasswordIsNeverShown()
{
    JournalConfig wrong = config();
    // The port makes the wrong password a distinctive text, so finding it in a message could not
    // be chance.
    wrong.password = QStringLiteral("not-the-password-%1").arg(m_server.port());
    SampleJournal journal;
    // The spy is attached before start(), so even an early health change is recorded.
    QSignalSpy health(&journal, &SampleJournal::healthChanged);
    journal.start(wrong);
    QVERIFY(health.wait(kWaitMs));
    QCOMPARE(health.last().at(0).toBool(), false);
    const QString reason = health.last().at(1).toString();
    // The server's own reason has to be present. Without this check an empty or unrelated message
    // would pass the test for the password below.
    QVERIFY2(reason.contains(QStringLiteral("password authentication failed")), qPrintable(reason));
    QVERIFY(!reason.contains(wrong.password));
    QVERIFY(!journal.problem().contains(wrong.password));
    QVERIFY(!wrong.describe().contains(wrong.password));
    QVERIFY(!config().describe().contains(m_server.password()));
}

void TestJournalPostgres::closedSessionLeavesAbandonedRun()
{
    JournalStore writer(QStringLiteral("writer"));
    QVERIFY2(writer.open(config()), qPrintable(writer.lastError()));
    JournalRun run;
    run.model = QStringLiteral("left-behind");
    run.started = QDateTime::currentDateTime();
    const qint64 id = writer.beginRun(run);
    QVERIFY(id > 0);
    QVERIFY(writer.appendRows(id, 0, {{"t", {"1"}}}));

    JournalStore reader(QStringLiteral("reader"));
    QVERIFY(reader.open(config()));
    // Lists the runs anew on each call, so the polling below sees the server's current state and
    // not an earlier copy. An id that is not listed gives a default JournalRun.
    auto find = [&] {
        const QVector<JournalRun> runs = reader.runs();
        for (const JournalRun& r : runs) {
            if (r.id == id)
                return r;
        }
        return JournalRun();
    };
    QVERIFY(!find().abandoned);
    // The program's session ends without an end of the run: the server drops its lock.
    writer.close();
    // The server ends the session in its own time after the client has gone, so the flag may turn
    // true a little later and is polled.
    QTRY_VERIFY_WITH_TIMEOUT(find().abandoned, kWaitMs);
    QCOMPARE(find().rowCount, qint64(1));
}

void TestJournalPostgres::serverStoppedMidRun()
{
    SampleJournal journal;
    QSignalSpy health(&journal, &SampleJournal::healthChanged);
    journal.start(config());
    JournalRun run;
    run.model = QStringLiteral("through-outage");
    run.started = QDateTime::currentDateTime();
    const int token = journal.beginRun(run);
    QStringList sent;
    // Names rows by the number sent so far, so the names run on across calls: r0 to r9, then r10
    // to r19, and so on. The list sent is the expected content in order.
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const QString t = QStringLiteral("r%1").arg(sent.size());
            sent << t;
            journal.appendRow(token, {t, {t}});
        }
    };
    add(10);
    // Waiting here fixes the state before the outage: the run exists on the server with ten rows.
    QTRY_COMPARE_WITH_TIMEOUT(journal.committedRows(token), qint64(10), kWaitMs);

    QVERIFY(m_server.stop());
    // These rows give the journal something to write while the server is down; the next ten arrive
    // when it already knows of the failure. Both groups must be kept.
    add(10);
    QTRY_VERIFY_WITH_TIMEOUT(!journal.isHealthy(), kWaitMs);
    QCOMPARE(health.last().at(0).toBool(), false);
    QVERIFY(!health.last().at(1).toString().isEmpty());
    QVERIFY(!health.last().at(1).toString().contains(m_server.password()));
    add(10);
    // Twenty rows are waiting by now, but the count covers stored rows only and must stay at ten.
    QCOMPARE(journal.committedRows(token), qint64(10));

    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(journal.isHealthy(), kWaitMs);
    QCOMPARE(health.last().at(0).toBool(), true);
    add(5);
    journal.endRun(token);
    // 10 before the outage, 10 + 10 during it and 5 after it make 35.
    QTRY_COMPARE_WITH_TIMEOUT(journal.committedRows(token), qint64(35), kWaitMs);

    const QString id = psql(QStringLiteral("SELECT id FROM journal_runs WHERE model = 'through-outage'"));
    // One string in seq order, compared with the sent names, catches a lost, repeated or misplaced
    // row at once; a matching count alone would not.
    QCOMPARE(psql(QStringLiteral("SELECT string_agg(time_text, ',' ORDER BY seq) FROM journal_rows WHERE run_id = %1").arg(id)),
             sent.join(QLatin1Char(',')));
    QVERIFY(!psql(QStringLiteral("SELECT ended FROM journal_runs WHERE id = %1").arg(id)).isEmpty());
}

QTEST_GUILESS_MAIN(TestJournalPostgres)

#include "tst_journalpostgres.moc"
