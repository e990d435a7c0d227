// The journal seen from the program: a window killed with SIGKILL while it samples the
// 5560 at interval 0, then restarted; every row its table showed is in the recovered
// run, and the recovery export is the workbook a normal export of those rows writes.
// The same with a PostgreSQL server; a window ended with SIGTERM; and a store that
// fails mid-run. The sampling window is this test's own executable started again with
// kChildArg: a real main window in a process of its own, driven through its widgets.

#include "journalstore.h"
#include "../journal/tst_journal_support.h"
#include "postgresserver.h"
#include "quitsignals.h"
#include "sampletablemodel.h"
#include "sampleworkbook.h"
#include "testenv.h"
#include "tst_sampling_support.h"

#include <QDialog>
#include <QJsonArray>
#include <QListWidget>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>

using namespace SingleMeter;
using namespace Sampling;
using JournalTest::startLocker;

namespace {

constexpr int kWaitMs = 60000;
constexpr int kRowsBeforeKill = 40;
const char* const kChildArg = "--sampling-window";

QString journalPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("journal.sqlite"));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The child: a main window set up as the program's main() sets it up, connected to the
// simulator on argv's port and sampling at interval 0. Prints the headers and every row
// its table shows as JSON lines, until it is closed or killed.
void printLine(const char* key, const QStringList& texts)
{
    QJsonObject o;
    o.insert(QLatin1String(key), QJsonArray::fromStringList(texts));
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

int samplingWindow(quint16 simPort)
{
    QCoreApplication::setApplicationName(QStringLiteral("岚拓仪器上位机"));
    Window w;
    Page page(w);
    QuitSignals quit;
    QObject::connect(&quit, &QuitSignals::quitRequested, w.window.get(), &MainWindow::closeUnattended);
    if (!quit.install())
        return 2;
    QObject::connect(page.rows(), &QAbstractItemModel::rowsInserted, w.window.get(),
                     [&page](const QModelIndex&, int first, int last) {
                         if (first == 0)
                             printLine("headers", page.headers());
                         for (int r = first; r <= last; ++r)
                             printLine("row", page.exactRow(r));
                     });
    w.connectTcp(QStringLiteral("5560"), simPort);
    if (!w.waitForStatus(translate("设备信息读取完成")))
        return 3;
    startSampling(w, page, 0);
    QApplication::exec();
    printLine("closed", {});
    return 0;
}

// Reads the child's JSON lines as they come.
struct ChildRows
{
    QStringList headers;
    QList<QStringList> shown;
    bool closed = false;
    QByteArray pending;

    void read(QProcess& child)
    {
        pending += child.readAllStandardOutput();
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
            else if (o.contains("closed"))
                closed = true;
        }
    }
};

bool startChild(ChildProcess& child, quint16 simPort)
{
    child.setWorkingDirectory(TestEnv::binDir());
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kChildArg), QString::number(simPort)});
    return child.waitForStarted(kWaitMs);
}

} // namespace

class TstJournalRecovery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedProgramLosesNoShownRow_data();
    void killedProgramLosesNoShownRow();
    void terminatedWindowEndsItsRun();
    void failingStoreKeepsSampling();
    void cleanup();

private:
    void writeSettings(quint16 simPort, bool postgres);
    void deleteFromDialog(const QString& state, QStringList* promptsBefore = nullptr);
    // Starts the sampling window, lets it show kRowsBeforeKill rows, sends the signal and
    // waits for the child to end.
    void sampleThenSignal(ChildProcess& program, quint16 simPort, int signalNumber, ChildRows* child);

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
    ChildRows child;
    sampleThenSignal(program, sim.port(), SIGKILL, &child);
    if (QTest::currentTestFailed())
        return;
    const QList<QStringList>& shown = child.shown;
    const QStringList& headers = child.headers;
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

    // Exported, the run is no longer offered: it ended at its last row, as recovered.
    JournalStore again(QStringLiteral("again"));
    QVERIFY(again.open(store));
    const JournalRun after = again.runs().value(0);
    QVERIFY(!after.abandoned);
    QVERIFY(after.recovered);
    QCOMPARE(after.ended.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), recovered.last().first());
    again.releaseAll();
    deleteFromDialog(translate("已恢复"));
    QVERIFY(again.open(store));
    QCOMPARE(again.runs().size(), 0);
    again.releaseAll();
    m_pg.reset();
    qunsetenv("PGPASSFILE");
}

void TstJournalRecovery::sampleThenSignal(ChildProcess& program, quint16 simPort, int signalNumber, ChildRows* child)
{
    QVERIFY(startChild(program, simPort));
    QTRY_VERIFY_WITH_TIMEOUT(
        (child->read(program), child->shown.size() >= kRowsBeforeKill || program.state() == QProcess::NotRunning),
        kWaitMs);
    ::kill(pid_t(program.processId()), signalNumber);
    QVERIFY(program.waitForFinished(kWaitMs));
    child->read(program);
}

// The journal dialog of a new window lists the one run in the given state; deleting it
// is confirmed and done.
void TstJournalRecovery::deleteFromDialog(const QString& state, QStringList* promptsBefore)
{
    Window w;
    Page page(w);
    // The start-up look for abandoned runs goes to the journal before the dialog does.
    QCoreApplication::processEvents();
    w.child<QListWidget>("navList")->setCurrentRow(2);
    page.panel->findChild<QPushButton*>(QStringLiteral("journalBtn"))->click();
    auto* dialog = w.window->findChild<QDialog*>();
    QVERIFY(dialog);
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("journalRunsTable"));
    auto* stateLine = dialog->findChild<QLabel*>(QStringLiteral("journalRunsState"));
    QCOMPARE(stateLine->text(), translate("读取中"));
    QTRY_VERIFY_WITH_TIMEOUT(stateLine->isHidden(), kWaitMs);
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 4)->text(), state);
    if (promptsBefore) {
        for (const UserPrompt::Prompt& p : std::as_const(w.prompts))
            *promptsBefore << p.title;
    }
    table->selectRow(0);
    UserPrompt::setPromptHandler([](QWidget*, const UserPrompt::Prompt& p) {
        return p.title == translate("删除") ? 1 : 0;
    });
    dialog->findChild<QPushButton*>(QStringLiteral("journalDeleteBtn"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 0, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(stateLine->isHidden(), kWaitMs);
    QCOMPARE(table->rowCount(), 0);
}

void TstJournalRecovery::terminatedWindowEndsItsRun()
{
    QFile::remove(journalPath());
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560"}));
    writeSettings(sim.port(), false);
    ChildProcess program;
    ChildRows child;
    sampleThenSignal(program, sim.port(), SIGTERM, &child);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(child.closed, program.readAllStandardError().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    const JournalConfig store = JournalTest::sqliteConfig(journalPath());
    JournalStore reader(QStringLiteral("reader"));
    QVERIFY(reader.open(store));
    const QVector<JournalRun> runs = reader.runs();
    QCOMPARE(runs.size(), 1);
    QVERIFY(!runs[0].abandoned);
    QVERIFY(runs[0].ended.isValid());
    const QVector<JournalRow> rows = reader.rows(runs[0].id);
    QVERIFY(rows.size() >= child.shown.size());
    for (int i = 0; i < child.shown.size(); ++i)
        QCOMPARE(QStringList{rows[i].time} + rows[i].values, child.shown[i]);
    reader.releaseAll();

    // The next start offers nothing; the run is there as an ended one.
    QStringList offers;
    deleteFromDialog(translate("已结束"), &offers);
    QCOMPARE(offers, QStringList());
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
    // While the journal works, the page holds no row of its own: it reads them back.
    auto* model = qobject_cast<SampleTableModel*>(page.rows());
    QVERIFY(model->isJournalAttached());
    QCOMPARE(model->memoryRows(), 0);

    // Another program holds the journal's write lock.
    ChildProcess locker;
    startLocker(locker, journalPath());
    QTRY_VERIFY_WITH_TIMEOUT(locker.canReadLine(), kWaitMs);
    auto* label = w.child<QLabel>("journalStateLabel");
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), kWaitMs);
    QCOMPARE(label->text(), translate("采集日志已停用"));
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(w.statuses.begin(), w.statuses.end(), [](const QString& s) {
        return s.startsWith(translate("采集日志已停用: %1").arg(QString())) && s.contains(QStringLiteral("locked"));
    }), kWaitMs);
    // Sampling goes on, and the table shows the rows at once, held in memory meanwhile.
    const int rowsWhileOff = page.rowCount();
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= rowsWhileOff + 5, kWaitMs);
    auto* notice = page.panel->findChild<QLabel*>(QStringLiteral("storeNotice"));
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), translate("采集日志不可用, 新的召测数据暂存在内存中"));
    QVERIFY(model->memoryRows() > 0);

    locker.write("\n");
    locker.closeWriteChannel();
    QVERIFY(locker.waitForFinished(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(w.statuses.contains(translate("采集日志已恢复")), kWaitMs);
    QVERIFY(!label->isVisible());
    QVERIFY(!notice->isVisible());
    page.startStop->click();
    // Once the journal has every row, the page reads them all from it again.
    QTRY_COMPARE_WITH_TIMEOUT(model->memoryRows(), 0, kWaitMs);
    QCOMPARE(model->journalRows(), qint64(page.rowCount()));

    // The run is complete: every row the table holds, in order.
    const JournalConfig store = JournalTest::sqliteConfig(journalPath());
    JournalStore reader(QStringLiteral("reader"));
    QVERIFY(reader.open(store));
    const qint64 id = reader.runs().value(reader.runs().size() - 1).id;
    QTRY_COMPARE_WITH_TIMEOUT(int(reader.rows(id).size()), page.rowCount(), kWaitMs);
    const QVector<JournalRow> rows = reader.rows(id);
    for (int i = 0; i < page.rowCount(); ++i) {
        QStringList exact;
        for (int c = 0; c < page.rows()->columnCount(); ++c)
            exact << page.rows()->index(i, c).data(Qt::UserRole).toString();
        QCOMPARE(QStringList{rows[i].time} + rows[i].values, exact);
    }
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kChildArg) == 0)
        return samplingWindow(quint16(QByteArray(argv[2]).toUInt()));
    TstJournalRecovery test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journalrecovery.moc"
