// The window and a journal that does not take its rows: another process holds the
// store's lock (Python's sqlite3 in BEGIN EXCLUSIVE), or its file system is full (a
// 400 KB tmpfs, when the test may mount one). Closing then says how many rows wait and
// offers to wait, to export them or to keep them in a rescue file; whatever is chosen,
// every sampled row ends up somewhere a reader other than ours finds it. A damaged
// store is reported at start-up. The window's event loop never stalls meanwhile.

#include "journalstore.h"
#include "../journal/tst_journal_support.h"
#include "tst_sampling_support.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QSettings>
#include <QStandardPaths>
#include <sys/mount.h>

using namespace SingleMeter;
using namespace Sampling;
using JournalTest::python;
using JournalTest::startLocker;

namespace {

constexpr int kWaitMs = 60000;
constexpr int kRowsBeforeClose = 30;
// Far below the store's own 5 s wait for a lock, which any journal work on the window's
// thread would show in full; above what building a dialog costs under the sanitizers.
constexpr qint64 kMaxStallMs = 1000;
constexpr int kProbeMs = 20;

QString journalFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString journalPath()
{
    return QDir(journalFolder()).filePath(QStringLiteral("journal.sqlite"));
}

void removeJournal()
{
    QDir dir(journalFolder());
    const QStringList files = dir.entryList(QDir::Files);
    for (const QString& f : files)
        dir.remove(f);
}

// The longest time the event loop did not come round to a 20 ms timer.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setInterval(kProbeMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_worst = qMax(m_worst, m_clock.restart() - kProbeMs);
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 worstMs() const { return m_worst; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_worst = 0;
};

// Every line of a rescue file, by Python's csv module.
QJsonArray csvRows(const QString& path)
{
    return python(QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f))))\n"),
                  {path})
        .array();
}

// Every row of a workbook's first sheet as texts, by openpyxl.
QJsonArray workbookRows(const QString& path)
{
    // Cells back to the texts the table keeps: a date-time with its milliseconds, a whole
    // number without ".0", any other number as the shortest text of the value.
    return python(QStringLiteral("import datetime, json, sys, openpyxl\n"
                                 "def text(c):\n"
                                 "    if c is None: return ''\n"
                                 "    if isinstance(c, datetime.datetime):\n"
                                 "        return c.strftime('%Y-%m-%d %H:%M:%S.') + '%03d' % round(c.microsecond / 1000)\n"
                                 "    if isinstance(c, float) and c.is_integer(): return str(int(c))\n"
                                 "    return str(c)\n"
                                 "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                 "print(json.dumps([[text(c) for c in r] for r in ws.iter_rows(values_only=True)]))\n"),
                  {path})
        .array();
}

QJsonArray asJson(const QStringList& texts)
{
    return QJsonArray::fromStringList(texts);
}

} // namespace

class TstJournalClose : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void closingKeepsWaitingRows_data();
    void closingKeepsWaitingRows();
    void damagedJournalIsReported();
    void cleanup();

private:
    QTemporaryDir m_dir;
    QString m_mount;
};

void TstJournalClose::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("岚拓仪器上位机"));
    QDir().mkpath(journalFolder());
}

void TstJournalClose::cleanup()
{
    UserPrompt::setSaveHandler({});
    if (!m_mount.isEmpty()) {
        ::umount2(m_mount.toLocal8Bit().constData(), MNT_DETACH);
        m_mount.clear();
    }
    removeJournal();
}

void TstJournalClose::closingKeepsWaitingRows_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<int>("answer");   // 0 wait, 1 export, 2 rescue file
    QTest::newRow("locked, wait") << false << 0;
    QTest::newRow("locked, export") << false << 1;
    QTest::newRow("locked, rescue file") << false << 2;
    QTest::newRow("full disk, rescue file") << true << 2;
}

void TstJournalClose::closingKeepsWaitingRows()
{
    QFETCH(bool, fullDisk);
    QFETCH(int, answer);
    removeJournal();
    ChildProcess locker;
    if (fullDisk) {
        if (::mount("tmpfs", journalFolder().toLocal8Bit().constData(), "tmpfs", 0, "size=400k") != 0)
            QSKIP("no tmpfs can be mounted here (needs root); the full file system is not tried");
        m_mount = journalFolder();
    } else {
        // Locked for writing and reading alike.
        startLocker(locker, journalPath(), true);
        QTRY_VERIFY_WITH_TIMEOUT(locker.canReadLine(), kWaitMs);
    }

    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560"}));
    Window w;
    StallProbe probe;
    Page page(w);
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitForStatus(translate("设备信息读取完成")));
    startSampling(w, page, 0);

    if (!fullDisk) {
        // The journal dialog loads without holding the window, and says why it cannot.
        page.panel->findChild<QPushButton*>(QStringLiteral("journalBtn"))->click();
        auto* dialog = w.window->findChild<QDialog*>();
        auto* state = dialog->findChild<QLabel*>(QStringLiteral("journalRunsState"));
        QCOMPARE(state->text(), translate("读取中"));
        QTRY_VERIFY_WITH_TIMEOUT(state->text().startsWith(translate("采集日志不可用: %1").arg(QString())), kWaitMs);
        dialog->close();
    }
    auto* label = w.child<QLabel>("journalStateLabel");
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= kRowsBeforeClose, kWaitMs);

    const QString exported = m_dir.filePath(QStringLiteral("waiting-%1.xlsx").arg(QTest::currentDataTag()));
    UserPrompt::setSaveHandler([&](QWidget*, const UserPrompt::SaveRequest&) { return exported; });
    QList<UserPrompt::Prompt> asked;
    UserPrompt::setPromptHandler([&](QWidget*, const UserPrompt::Prompt& p) {
        asked << p;
        return p.text.startsWith(translate("还有 %1 组采集数据没有写入采集日志。").section(QLatin1Char('%'), 0, 0)) ? answer : 0;
    });
    w.window->close();
    QVERIFY(!asked.isEmpty());
    const UserPrompt::Prompt question = asked.first();
    QCOMPARE(question.title, translate("采集日志"));
    QCOMPARE(question.buttons.size(), 4);
    const int sampled = page.rowCount();
    QVERIFY(sampled >= kRowsBeforeClose);
    QVERIFY(!page.isSampling());

    // Rows the journal took, read on a connection of our own once it can be read.
    QList<QStringList> journaled;
    if (answer == 0) {
        QCOMPARE(question.text, translate("还有 %1 组采集数据没有写入采集日志。").arg(sampled));
        QVERIFY(w.window->isVisible());
        locker.write("\n");
        locker.closeWriteChannel();
        QVERIFY(locker.waitForFinished(kWaitMs));
        // The window closes by itself once the journal has taken every row.
        QTRY_VERIFY_WITH_TIMEOUT(!w.window->isVisible(), kWaitMs);
        const JournalConfig store = JournalTest::sqliteConfig(journalPath());
        JournalStore reader(QStringLiteral("reader"));
        QVERIFY(reader.open(store));
        const QVector<JournalRun> runs = reader.runs();
        QCOMPARE(runs.size(), 1);
        for (const JournalRow& r : reader.rows(runs[0].id))
            journaled << (QStringList{r.time} + r.values);
        QCOMPARE(journaled.size(), sampled);
        reader.releaseAll();
    }
    QVERIFY(!w.window->isVisible());
    QVERIFY2(probe.worstMs() <= kMaxStallMs, qPrintable(QString::number(probe.worstMs())));

    QJsonArray kept;
    if (answer == 1) {
        kept = workbookRows(exported);
        QCOMPARE(kept.first().toArray(), asJson(page.headers()));
    } else if (answer == 2) {
        QCOMPARE(asked.size(), 2);
        const QString paths = asked.last().text.section(QLatin1Char('\n'), 1);
        QVERIFY2(QFileInfo(paths).isFile(), qPrintable(asked.last().text));
        kept = csvRows(paths);
        QFile::remove(paths);
        QVERIFY2(!kept.isEmpty(), qPrintable(paths));
        QCOMPARE(kept.first().toArray(), asJson(page.headers()));
    }
    if (!kept.isEmpty())
        kept.removeFirst();
    if (fullDisk) {
        // The full store took the first rows; the rescue file holds the others.
        const JournalConfig store = JournalTest::sqliteConfig(journalPath());
        JournalStore reader(QStringLiteral("reader"));
        QVERIFY2(reader.open(store), qPrintable(reader.lastError()));
        const QVector<JournalRun> runs = reader.runs();
        if (!runs.isEmpty()) {
            for (const JournalRow& r : reader.rows(runs.last().id))
                journaled << (QStringList{r.time} + r.values);
        }
        reader.releaseAll();
    }
    // Nothing sampled is lost: journal and file together hold every row, in order.
    QCOMPARE(journaled.size() + kept.size(), sampled);
    for (int i = 0; i < journaled.size(); ++i)
        QCOMPARE(journaled[i], page.exactRow(i));
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(kept[i].toArray(), asJson(page.exactRow(journaled.size() + i)));
    if (locker.state() != QProcess::NotRunning) {
        locker.write("\n");
        locker.closeWriteChannel();
        QVERIFY(locker.waitForFinished(kWaitMs));
    }
}

void TstJournalClose::damagedJournalIsReported()
{
    removeJournal();
    constexpr int kRows = 400;
    {
        const JournalConfig config = JournalTest::sqliteConfig(journalPath());
        JournalStore writer(QStringLiteral("writer"));
        QVERIFY(writer.open(config));
        JournalRun run;
        run.model = QStringLiteral("5560");
        run.started = QDateTime::currentDateTime();
        run.columns = QStringList{QStringLiteral("时间"), QStringLiteral("电压")};
        const qint64 id = writer.beginRun(run);
        for (int i = 0; i < kRows; ++i)
            QVERIFY(writer.appendRows(id, i, {{QStringLiteral("2024-01-02 03:04:05"), {QString::number(i)}}}));
        // The program dies: the run stays open.
        writer.releaseAll();
    }
    // Bytes in the middle of the file overwritten, a page's worth.
    QFile file(journalPath());
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 page = 4096;
    QVERIFY(file.seek((file.size() / page / 2) * page + 16));
    file.write(QByteArray(int(page - 32), char(0x5a)));
    file.close();

    Window w;
    StallProbe probe;
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(w.prompts.begin(), w.prompts.end(),
                                         [](const UserPrompt::Prompt& p) { return p.title == translate("恢复采集数据"); }),
                             kWaitMs);
    const UserPrompt::Prompt report = w.prompts.first();
    QCOMPARE(report.title, translate("采集日志"));
    QVERIFY(report.text.startsWith(translate("采集日志文件已损坏 (%1), 已另存为只读文件 %2, 并新建了采集日志。")
                                       .section(QLatin1Char('('), 0, 0)));
    const QStringList copies = QDir(journalFolder()).entryList({QStringLiteral("journal.sqlite.damaged-*")});
    QCOMPARE(copies.size(), 1);
    QVERIFY(report.text.contains(QDir(journalFolder()).filePath(copies.first())));
    QVERIFY2(w.statuses.contains(QString(report.text).replace(QLatin1Char('\n'), QLatin1Char(' '))),
             qPrintable(w.statuses.join(QLatin1Char('|')) + QStringLiteral(" <> ") + report.text));
    QVERIFY2(probe.worstMs() <= kMaxStallMs, qPrintable(QString::number(probe.worstMs())));

    // The run is offered with what could be read; nothing else went missing unsaid.
    const JournalConfig config = JournalTest::sqliteConfig(journalPath());
    JournalStore reader(QStringLiteral("reader"));
    QVERIFY(reader.open(config));
    const QVector<JournalRun> runs = reader.runs();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].rowCount + runs[0].lostRows, qint64(kRows));
    reader.releaseAll();
    const auto offer = std::find_if(w.prompts.begin(), w.prompts.end(), [](const UserPrompt::Prompt& p) {
        return p.title == translate("恢复采集数据");
    });
    QVERIFY(offer->text.contains(QStringLiteral("已记录 %1 组。").arg(runs[0].rowCount)));
    QCOMPARE(offer->text.contains(QStringLiteral("另有 %1 组因采集日志损坏已无法读取。").arg(runs[0].lostRows)),
             runs[0].lostRows > 0);
}

QTEST_MAIN(TstJournalClose)

#include "tst_journalclose.moc"
