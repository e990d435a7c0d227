#include "tst_records_support.h"
#include "screenshot_support.h"

#include "startup.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QScreen>
#include <QStackedWidget>

using namespace SingleMeter;
using namespace Records;

// Pictures of the record page after a read, for the documents. Runs only when
// LANTUO_SCREENSHOT_DIR names the folder to write to, as the other screenshot test:
//   cd build/bin && LANTUO_BIN_DIR=$PWD LANTUO_SCREENSHOT_DIR=$PWD/../../docs
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24" ./tst_records_screens
class TstRecordsScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void afterRead_data();
    void afterRead();

private:
    QString m_dir;
};

void TstRecordsScreens::initTestCase()
{
    m_dir = qEnvironmentVariable("LANTUO_SCREENSHOT_DIR");
    if (m_dir.isEmpty())
        QSKIP("LANTUO_SCREENSHOT_DIR not set");
    prepareApplication(*qApp);
}

void TstRecordsScreens::afterRead_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<QString>("file");
    QTest::newRow("key fields") << 0 << "records-key.png";
    QTest::newRow("all fields") << 1 << "records-all.png";
}

void TstRecordsScreens::afterRead()
{
    QFETCH(int, view);
    QFETCH(QString, file);
    SimProcess sim;
    QVERIFY(sim.start({"--port", "0", "--records", "120", "--empty-records", "3", "--log-interval", "60"}));
    RecordWindow w;
    w.window->resize(1360, 820);
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitConnected());
    auto* stack = w.child<QStackedWidget>("pageStack");
    w.child<QListWidget>("navList")->setCurrentRow(stack->indexOf(w.panel()));
    w.panel()->findChild<QComboBox*>(QStringLiteral("recViewCombo"))->setCurrentIndex(view);
    if (view == 1)
        w.panel()->findChild<QCheckBox*>(QStringLiteral("recUnitBox2"))->setChecked(false);
    QVERIFY(w.startRead(true));
    QCOMPARE(w.waitReadEnd(), QStringLiteral("读取完成: 共 120 条"));
    QTest::qWait(300);   // let the last repaint reach the screen
    const QPixmap shot = grabScreenshot(w.window.get());
    QVERIFY(shot.save(m_dir + QLatin1Char('/') + file));
}

QTEST_MAIN(TstRecordsScreens)
#include "tst_records_screens.moc"
