// The multi-meter page's rows and the journal when the program dies: the window runs in
// a child process (this test run again with the function childSampling), sampling two
// simulated meters in turn; another process holds the journal's database locked for
// 2.5 s, so rows taken meanwhile cannot be committed; the child is then killed with
// SIGKILL. Every row that its table showed must be in the journal.

#include "tst_multimeter_support.h"
#include "tst_multimeter_window.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QSettings>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>

namespace {

constexpr int kWaitMs = 60000;
constexpr int kRowsBeforeStall = 6;
constexpr int kRowsDuringStall = 4;
const char* const kChildVariable = "MULTI_JOURNALKILL_CHILD";   // read by this test only

// A compact JSON document holds no raw line break, so the newline added here ends exactly one
// record, which is what the parent splits on. The flush after each record matters because SIGKILL
// gives the process no chance to empty its stdio buffer: a row still sitting there would be lost
// to the parent.
void printLine(const QJsonObject& o)
{
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

class TstMultiMeterJournalKill : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedWhileStoreStalled();
    void childSampling();
};

void TstMultiMeterJournalKill::initTestCase()
{
    // The window keeps its journal where the program keeps it.
    QCoreApplication::setApplicationName(QStringLiteral("岚拓仪器上位机"));
}

void TstMultiMeterJournalKill::childSampling()
{
    // A plain run of this executable calls every private slot, so without this check the ordinary
    // run would sample here until the wait ran out and then fail. The variable is set only in the
    // environment that the parent slot builds.
    if (!qEnvironmentVariableIsSet(kChildVariable))
        QSKIP("the child of killedWhileStoreStalled");
    SingleMeter::Window w;
    MultiMeterPanel* page = MultiMeter::showPage(w);
    auto* table = page->findChild<QTableWidget*>(QStringLiteral("multTable"));
    const QList<QWidget*> bars = page->findChildren<QWidget*>(QStringLiteral("infoBar"));
    // The spy exists before the click, so a finish signalled during the click itself is still
    // counted.
    QSignalSpy finished(page, &MultiMeterPanel::connectFinished);
    bars.at(0)->findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
    QVERIFY(finished.wait(kWaitMs));
    int taken = 0;
    // Rows taken are counted apart from rows shown. While the database is locked the first count
    // goes on rising, and the parent needs that difference to know that rows are waiting.
    connect(page, &MultiMeterPanel::sampleRowTaken, this, [&taken] {
        QJsonObject o;
        o.insert(QStringLiteral("taken"), ++taken);
        printLine(o);
    });
    // What the table shows, row by row, as soon as a row is complete.
    int printed = 0;
    QTimer watch;
    // The scan resumes at the first row not yet printed. A missing cell leaves the whole scan with
    // the counter unchanged, so that row is tried again on the next timeout: with 3 rows printed
    // and a gap in the row at index 3, a complete row at index 4 waits too. Rows therefore go out
    // whole, once and in table order.
    connect(&watch, &QTimer::timeout, this, [&] {
        for (; printed < table->rowCount(); ++printed) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c) {
                const QTableWidgetItem* item = table->item(printed, c);
                if (!item)
                    return;
                cells << item->text();
            }
            QJsonObject o;
            o.insert(QStringLiteral("shown"), QJsonArray::fromStringList(cells));
            printLine(o);
        }
    });
    watch.start(5);
    bars.at(1)->findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
    // Runs until the parent kills it.
    QTest::qWait(kWaitMs);
    QFAIL("not killed");
}

void TstMultiMeterJournalKill::killedWhileStoreStalled()
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        QSKIP("the parent's part");
    // The check for exactly one run further down relies on starting without a journal.
    QFile::remove(MultiMeter::journalPath());
    SimProcess sim;
    QVERIFY(sim.start({"--meters", "2", "--port", "0", "--model", "5120A"}, 2));
    // The child receives only a function name and its environment, so meters, acquisition and page
    // choices reach it through the stored settings. They must be saved before it starts.
    DeviceSettings::saveDevices({MultiMeter::meter(QStringLiteral("甲"), 1, QStringLiteral("127.0.0.1"), sim.ports().at(0)),
                                 MultiMeter::meter(QStringLiteral("乙"), 1, QStringLiteral("127.0.0.1"), sim.ports().at(1))});
    DeviceSettings::saveAcquisition(9600, 0);
    DeviceSettings::savePageChoices({QStringLiteral("5120A/5128A"), QString(), true});
    {
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        s.beginGroup(QStringLiteral("journal"));
        s.setValue(QStringLiteral("enabled"), true);
        s.setValue(QStringLiteral("backend"), QStringLiteral("sqlite"));
    }

    ChildProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childSampling")});
    QVERIFY(child.waitForStarted(kWaitMs));

    QList<QStringList> shown;
    int taken = 0;
    QByteArray pending;
    // The pipe may deliver part of a line, so the remainder stays in the buffer for the next call:
    // after {"taken":7}, a newline and {"sho, the count becomes 7 and {"sho waits for its end.
    // Lines that are not JSON, such as the test framework's own output, parse to an empty object
    // and change nothing. The result tells whether the child still runs.
    auto readLines = [&] {
        pending += child.readAllStandardOutput();
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(pending.left(nl)).object();
            pending.remove(0, nl + 1);
            if (o.contains(QStringLiteral("taken")))
                taken = o.value(QStringLiteral("taken")).toInt();
            QStringList cells;
            for (const QJsonValue& v : o.value(QStringLiteral("shown")).toArray())
                cells << v.toString();
            if (!cells.isEmpty())
                shown << cells;
        }
        return child.state() == QProcess::Running;
    };
    // A child that has exited also ends the wait, so an early failure does not cost the full
    // minute. The check after it tells the two cases apart and reports the child's error output.
    QTRY_VERIFY_WITH_TIMEOUT(!readLines() || shown.size() >= kRowsBeforeStall, kWaitMs);
    QVERIFY2(shown.size() >= kRowsBeforeStall, child.readAllStandardError().constData());

    // Another process takes the database for 2.5 s: no commit gets through meanwhile.
    ChildProcess locker;
    // With isolation_level=None the Python module opens no transactions of its own, so the
    // explicit BEGIN and COMMIT bound the lock. The word is printed only once the lock is held,
    // which makes it a reliable starting signal.
    locker.start(TestEnv::debianPython(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys, time\n"
                                 "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                 "db.execute('BEGIN EXCLUSIVE')\n"
                                 "print('locked', flush=True)\n"
                                 "time.sleep(2.5)\n"
                                 "db.execute('COMMIT')\n"),
                  MultiMeter::journalPath()});
    QVERIFY(locker.waitForReadyRead(kWaitMs));
    QVERIFY(locker.readAllStandardOutput().startsWith("locked"));
    // Output already waiting in the pipe is counted first, so that it does not pass for rows taken
    // under the lock. With 8 taken at this point, the kill waits for 12.
    readLines();
    const int takenAtLock = taken;
    QTRY_VERIFY_WITH_TIMEOUT(!readLines() || taken >= takenAtLock + kRowsDuringStall, kWaitMs);
    // The kill has to fall inside the stall. Had the locker already ended, the waiting rows could
    // have been committed and the test would prove nothing.
    QVERIFY(locker.state() == QProcess::Running);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(kWaitMs));
    // What the child wrote before it died is still in the pipe, and those shown rows must be
    // checked as well.
    readLines();
    QVERIFY(locker.waitForFinished(kWaitMs));

    JournalStore reader(QStringLiteral("reader"));
    QVERIFY2(MultiMeter::openJournal(reader), qPrintable(reader.lastError()));
    const QVector<JournalRun> runs = reader.runs();
    QCOMPARE(runs.size(), 1);
    QVERIFY(runs.at(0).abandoned);
    const QVector<JournalRow> rows = reader.rows(runs.at(0).id);
    // Every shown row is in the journal, as the row of that meter.
    QVERIFY(rows.size() >= shown.size());
    for (int i = 0; i < shown.size(); ++i) {
        const QStringList& s = shown.at(i);
        bool found = false;
        // The journal keeps name and address as two values where the table has one label: 甲 and 1
        // become 甲(地址1). The readings start at index 2 on both sides, after time and label in the
        // table. Both meters have address 1, so the name is what tells them apart.
        for (const JournalRow& r : rows) {
            const QString label = QStringLiteral("%1(地址%2)").arg(r.values.value(0), r.values.value(1));
            if (r.time == s.at(0) && label == s.at(1) && r.values.mid(2) == s.mid(2)) {
                found = true;
                break;
            }
        }
        QVERIFY2(found, qPrintable(QStringLiteral("shown row %1 of %2 is not in the journal (%3 rows, %4 taken): %5")
                                       .arg(i + 1)
                                       .arg(shown.size())
                                       .arg(rows.size())
                                       .arg(taken)
                                       .arg(s.mid(0, 3).join(QLatin1Char(' ')))));
    }
    // Rows were taken that the table never showed: the ones the lock held back.
    QVERIFY2(taken > shown.size(), qPrintable(QStringLiteral("%1 taken, %2 shown").arg(taken).arg(shown.size())));
    reader.releaseAll();
}

QTEST_MAIN(TstMultiMeterJournalKill)
#include "tst_multimeter_journalkill.moc"
