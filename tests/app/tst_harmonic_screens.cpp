#include "tst_harmonics_support.h"
#include "screenshot_support.h"

#include "startup.h"

#include <QApplication>
#include <QListWidget>
#include <QScreen>

using namespace SingleMeter;
using namespace HarmonicTest;

// Pictures of the harmonic page after a read, for the documents. Runs only when
// LANTUO_SCREENSHOT_DIR names the folder to write to, normally under Xvfb:
//   cd build/bin && LANTUO_BIN_DIR=$PWD LANTUO_SCREENSHOT_DIR=$PWD/../../docs
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x1000x24" ../test-bin/tst_harmonic_screens/tst_harmonic_screens
class TstHarmonicScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void harmonics_data();
    void harmonics();

private:
    QString m_dir;
};

void TstHarmonicScreens::initTestCase()
{
    m_dir = qEnvironmentVariable("LANTUO_SCREENSHOT_DIR");
    if (m_dir.isEmpty())
        QSKIP("LANTUO_SCREENSHOT_DIR not set");
    prepareApplication(*qApp);
}

void TstHarmonicScreens::harmonics_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("file");
    QTest::newRow("5340A") << "5340A" << -1 << "harmonics-5340a.png";
    QTest::newRow("5560 unit 2") << "5560" << 1 << "harmonics-5560.png";
}

void TstHarmonicScreens::harmonics()
{
    QFETCH(QString, model);
    QFETCH(int, unit);
    QFETCH(QString, file);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", model}));
    Window w;
    w.window->resize(1300, 980);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.connectTcp(model, sim.port());
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    w.child<QListWidget>("navList")->setCurrentRow(3);
    if (unit > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(pageStatus(w), kComplete, 20000);
        panel(w)->setStatus(QString());
        pageChild<QComboBox>(w, "harmUnitCombo")->setCurrentIndex(unit);
    } else {
        pageChild<QPushButton>(w, "primaryBtn")->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(pageStatus(w), kComplete, 20000);
    QTest::qWait(300);   // let the last repaint reach the screen
    const QPixmap shot = grabScreenshot(w.window.get());
    QVERIFY(shot.save(m_dir + QLatin1Char('/') + file));
}

QTEST_MAIN(TstHarmonicScreens)
#include "tst_harmonic_screens.moc"
