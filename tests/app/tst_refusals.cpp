#include "tst_harmonics_support.h"
#include "screenshot_support.h"

#include "recordpanel.h"
#include "startup.h"

#include <QApplication>
#include <QListWidget>
#include <QStatusBar>

using namespace SingleMeter;
using namespace HarmonicTest;

// A start that cannot run now is refused where the operator looks: the page's own status
// and the status bar name what runs. With LANTUO_SCREENSHOT_DIR set the two pages are
// also saved as pictures for the documents (see tst_harmonic_screens for the command).
class TstRefusals : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void refusedStart_data();
    void refusedStart();
};

void TstRefusals::initTestCase()
{
    prepareApplication(*qApp);
}

void TstRefusals::refusedStart_data()
{
    QTest::addColumn<bool>("harmonicsFirst");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("file");
    QTest::newRow("harmonic read during a record read")
        << false << QStringLiteral("存储数据读取中, 请稍后再读取谐波") << "refused-harmonics.png";
    QTest::newRow("record read during a harmonic read")
        << true << QStringLiteral("谐波读取中, 请稍后再读取存储数据") << "refused-records.png";
}

void TstRefusals::refusedStart()
{
    QFETCH(bool, harmonicsFirst);
    QFETCH(QString, refusal);
    QFETCH(QString, file);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560", "--records", "20"}));
    Window w;
    w.window->resize(1300, 980);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    QVERIFY(w.waitForIdle());
    auto* records = w.window->findChild<RecordPanel*>();
    auto* recordStatus = records->findChild<QLabel*>(QStringLiteral("recStatusLabel"));
    auto readHarmonics = [&] { pageChild<QPushButton>(w, "primaryBtn")->click(); };
    auto readRecords = [&] { QMetaObject::invokeMethod(records, "readRequested", Q_ARG(bool, false)); };

    if (harmonicsFirst) {
        readHarmonics();
        readRecords();
        w.child<QListWidget>("navList")->setCurrentRow(5);
        QCOMPARE(recordStatus->text(), refusal);
    } else {
        readRecords();
        readHarmonics();
        w.child<QListWidget>("navList")->setCurrentRow(3);
        QCOMPARE(pageStatus(w), refusal);
    }
    QCOMPARE(w.window->statusBar()->currentMessage(), refusal);
    QVERIFY(w.statuses.contains(refusal));

    const QString dir = qEnvironmentVariable("LANTUO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QTest::qWait(300);   // let the last repaint reach the screen
        QVERIFY(grabScreenshot(w.window.get()).save(dir + QLatin1Char('/') + file));
    }
    // The procedure that ran goes on to its end, and the page refused may start then.
    QVERIFY(w.waitForIdle(60000));
    if (harmonicsFirst) {
        readRecords();
        QTRY_VERIFY_WITH_TIMEOUT(recordStatus->text().startsWith(QStringLiteral("读取完成")), 60000);
    } else {
        readHarmonics();
        QTRY_COMPARE_WITH_TIMEOUT(pageStatus(w), kComplete, 20000);
    }
}

QTEST_MAIN(TstRefusals)
#include "tst_refusals.moc"
