// The journal seen from the program: the real program killed with SIGKILL while it
// samples the 5560 at interval 0, then restarted; every row its table showed is in the
// recovered run, and the recovery export is the workbook a normal export of those rows
// writes. The same with a PostgreSQL server; and a store that fails mid-run.

#include "journalstore.h"
#include "postgresserver.h"
#include "sampleworkbook.h"
#include "testenv.h"
#include "tst_sampling_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <csignal>

using namespace SingleMeter;
using namespace Sampling;

namespace {

constexpr int kWaitMs = 60000;
constexpr int kRowsBeforeKill = 40;

QString journalPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("journal.sqlite"));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstJournalRecovery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedProgramLosesNoShownRow_data();
    void killedProgramLosesNoShownRow();
    void failingStoreKeepsSampling();
    void cleanup();

private:
    void writeSettings(quint16 simPort, bool postgres);

    std::unique_ptr<PostgresServer> m_pg;
    QTemporaryDir m_dir;
};

void TstJournalRecovery::initTestCase()
{
    // The window under test keeps its journal where the program keeps it.
    QCoreApplication::setApplicationName(QStringLiteral("岚拓仪器上位机"));
    QFile::remove(journalPath());
}

void TstJournalRecovery::cleanup()
{
    UserPrompt::setSaveHandler({});
}

void TstJournalRecovery::writeSettings(quint16 simPort, bool postgres)
{
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    s.setValue(QStringLiteral("model"), QStringLiteral("5560"));
    s.setValue(QStringLiteral("linkMode"), QStringLiteral("net"));
    s.setValue(QStringLiteral("netHost"), QStringLiteral("127.0.0.1"));
    s.setValue(QStringLiteral("netPort"), simPort);
    s.beginGroup(QStringLiteral("journal"));
    s.setValue(QStringLiteral("enabled"), true);
    s.setValue(QStringLiteral("backend"), postgres ? QStringLiteral("postgres") : QStringLiteral("sqlite"));
    if (postgres) {
        s.setValue(QStringLiteral("host"), m_pg->host());
        s.setValue(QStringLiteral("port"), m_pg->port());
        s.setValue(QStringLiteral("database"), m_pg->database());
        s.setValue(QStringLiteral("user"), m_pg->user());
    }
    s.endGroup();
    s.sync();
}

void TstJournalRecovery::killedProgramLosesNoShownRow_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgres") << true;
}

void TstJournalRecovery::killedProgramLosesNoShownRow()
{
    QFETCH(bool, postgres);
    JournalConfig store;
    if (postgres) {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")) || !PostgresServer::isAvailable())
            LANTUO_SKIP_MISSING_PEER("a PostgreSQL server or the Qt driver");
        m_pg = std::make_unique<PostgresServer>();
        QVERIFY2(m_pg->create(), qPrintable(m_pg->errorString()));
        // The password reaches the program only through libpq's password file.
        const QString pgpass = m_dir.filePath(QStringLiteral("pgpass"));
        QFile f(pgpass);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QString escaped = m_pg->password();
        escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral(":"), QStringLiteral("\\:"));
        f.write(QStringLiteral("%1:%2:*:%3:%4\n").arg(m_pg->host()).arg(m_pg->port()).arg(m_pg->user(), escaped).toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", pgpass.toLocal8Bit());
        store.backend = JournalConfig::Backend::Postgres;
        store.host = m_pg->host();
        store.port = m_pg->port();
        store.database = m_pg->database();
        store.user = m_pg->user();
        store.password = m_pg->password();
    } else {
        store.sqlitePath = journalPath();
        QFile::remove(journalPath());
    }

    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560"}));
    writeSettings(sim.port(), postgres);

    ChildProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANTUO_TEST_AUTOSAMPLE"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(TestEnv::binDir());
    program.start(QDir(TestEnv::binDir()).filePath(QStringLiteral("LantuoHMI")), QStringList());
    QVERIFY(program.waitForStarted(kWaitMs));

    QStringList headers;
    QList<QStringList> shown;
    QByteArray pending;
    auto readLines = [&] {
        pending += program.readAllStandardOutput();
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(pending.left(nl)).object();
            pending.remove(0, nl + 1);
            QStringList texts;
            const QJsonArray a = o.value(o.contains("row") ? "row" : "headers").toArray();
            for (const QJsonValue& v : a)
                texts << v.toString();
            if (o.contains("row"))
                shown << texts;
            else if (o.contains("headers"))
                headers = texts;
        }
    };
    QTRY_VERIFY_WITH_TIMEOUT((readLines(), shown.size() >= kRowsBeforeKill || program.state() == QProcess::NotRunning),
                             kWaitMs);
    ::kill(pid_t(program.processId()), SIGKILL);
    QVERIFY(program.waitForFinished(kWaitMs));
    readLines();
    QVERIFY2(shown.size() >= kRowsBeforeKill, program.readAllStandardError().constData());
    QCOMPARE(headers.size(), 84);   // the time and 83 values of the 5560

    // What the journal holds, read on a connection of our own.
    JournalStore reader(QStringLiteral("reader"));
    QVERIFY2(reader.open(store), qPrintable(reader.lastError()));
    const QVector<JournalRun> runs = reader.runs();
    QCOMPARE(runs.size(), 1);
    QVERIFY(runs[0].abandoned);
    QCOMPARE(runs[0].model, QStringLiteral("5560"));
    QCOMPARE(runs[0].endpoint, QStringLiteral("127.0.0.1:%1").arg(sim.port()));
    QCOMPARE(runs[0].columns, headers);
    const QVector<JournalRow> journaled = reader.rows(runs[0].id);
    // Every row shown is there; the journal may hold a row or two more that the
    // program committed but had not shown yet.
    QVERIFY(journaled.size() >= shown.size());
    QList<QStringList> recovered;
    for (const JournalRow& r : journaled)
        recovered << (QStringList{r.time} + r.values);
    QCOMPARE(recovered.mid(0, shown.size()), shown);
    reader.releaseAll();

    // The restart offers the run; the export is taken.
    const QString exported = m_dir.filePath(QStringLiteral("recovered-%1.xlsx").arg(postgres));
    UserPrompt::setSaveHandler([&](QWidget*, const UserPrompt::SaveRequest&) { return exported; });
    QStringList offers;
    {
        Window w;
        UserPrompt::setPromptHandler([&](QWidget*, const UserPrompt::Prompt& p) {
            offers << p.title;
            return p.title == translate("恢复采集数据") ? 1 : 0;
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(exported), kWaitMs);
    }
    QCOMPARE(offers, QStringList{translate("恢复采集数据")});
    const QString reference = m_dir.filePath(QStringLiteral("reference.xlsx"));
    QVERIFY(writeSampleWorkbook(reference, headers, recovered.size(), [&](int i) { return recovered[i]; }));
    QCOMPARE(fileBytes(exported), fileBytes(reference));

    // Exported, the run is no longer offered.
    JournalStore again(QStringLiteral("again"));
    QVERIFY(again.open(store));
    QVERIFY(!again.runs().value(0).abandoned);
    again.deleteRun(again.runs().value(0).id);
    again.releaseAll();
    m_pg.reset();
    qunsetenv("PGPASSFILE");
}

void TstJournalRecovery::failingStoreKeepsSampling()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560"}));
    {
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        s.setValue(QStringLiteral("journal/backend"), QStringLiteral("sqlite"));
        s.sync();
    }
    Window w;
    Page page(w);
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitForStatus(translate("设备信息读取完成")));
    startSampling(w, page, 0);
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 5, kWaitMs);

    // Another program holds the journal's write lock.
    ChildProcess locker;
    locker.start(TestEnv::debianPython(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys\n"
                                 "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                 "db.execute('BEGIN EXCLUSIVE')\n"
                                 "print('locked', flush=True)\n"
                                 "sys.stdin.readline()\n"
                                 "db.execute('ROLLBACK')\n"),
                  journalPath()});
    QTRY_VERIFY_WITH_TIMEOUT(locker.canReadLine(), kWaitMs);
    auto* label = w.child<QLabel>("journalStateLabel");
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), kWaitMs);
    QCOMPARE(label->text(), translate("采集日志已停用"));
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(w.statuses.begin(), w.statuses.end(), [](const QString& s) {
        return s.startsWith(translate("采集日志已停用: %1").arg(QString())) && s.contains(QStringLiteral("locked"));
    }), kWaitMs);
    // Sampling goes on, and the table shows the rows at once.
    const int rowsWhileOff = page.rowCount();
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= rowsWhileOff + 5, kWaitMs);

    locker.write("\n");
    locker.closeWriteChannel();
    QVERIFY(locker.waitForFinished(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(w.statuses.contains(translate("采集日志已恢复")), kWaitMs);
    QVERIFY(!label->isVisible());
    page.startStop->click();

    // The run is complete: every row the table holds, in order.
    JournalConfig store;
    store.sqlitePath = journalPath();
    JournalStore reader(QStringLiteral("reader"));
    QVERIFY(reader.open(store));
    const qint64 id = reader.runs().value(reader.runs().size() - 1).id;
    QTRY_COMPARE_WITH_TIMEOUT(int(reader.rows(id).size()), page.rowCount(), kWaitMs);
    const QVector<JournalRow> rows = reader.rows(id);
    for (int i = 0; i < page.rowCount(); ++i)
        QCOMPARE(QStringList{rows[i].time} + rows[i].values, page.row(i));
}

QTEST_MAIN(TstJournalRecovery)

#include "tst_journalrecovery.moc"
