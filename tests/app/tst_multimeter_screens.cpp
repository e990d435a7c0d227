/*
 * Drives the main window through a whole session against four simulated meters and saves three
 * pictures: the page with sampled rows, then the device setup dialog in its TCP and serial forms.
 * The settings are stored before the window is built, and the page is connected, sampled and
 * stopped before it is grabbed. The TCP dialog is filled from the meters the page itself reports,
 * while the serial one uses fixed entries.
 */
#include "tst_multimeter_support.h"
#include "screenshot_support.h"
#include "tst_singlemeter_support.h"

#include "devicesetupdialog.h"
#include "startup.h"

#include <QApplication>
#include <QListWidget>
#include <QScreen>

// Pictures of the multi-meter page with four simulated meters online and of the device
// setup dialog, for the documents. Runs only when LANTUO_SCREENSHOT_DIR is set, like
// tst_singlemeter_screens:
//   cd build/bin && LANTUO_BIN_DIR=$PWD LANTUO_SCREENSHOT_DIR=$PWD/../../docs
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24" ../test-bin/tst_multimeter_screens/tst_multimeter_screens
class TstMultiMeterScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pageAndDialog();

private:
    QString m_dir;
};

void TstMultiMeterScreens::initTestCase()
{
    m_dir = qEnvironmentVariable("LANTUO_SCREENSHOT_DIR");
    // A skip in initTestCase also skips the test functions, so the picture code never runs with an
    // empty directory.
    if (m_dir.isEmpty())
        QSKIP("LANTUO_SCREENSHOT_DIR not set");
    prepareApplication(*qApp);
}

void TstMultiMeterScreens::pageAndDialog()
{
    SimProcess sim;
    QVERIFY(sim.start({"--meters", "4", "--port", "0", "--model", "5340A"}, 4));
    QVector<MeterDevice> meters;
    // One name is left empty so that the picture also shows an unnamed meter.
    const QStringList names{"进线柜", "", "照明回路", "空调回路"};
    for (int i = 0; i < 4; ++i)
        meters << MultiMeter::meter(names.at(i), 1, "127.0.0.1", sim.ports().at(i));
    DeviceSettings::saveDevices(meters);
    DeviceSettings::saveAcquisition(9600, 1);
    DeviceSettings::savePageChoices({"5340A", QString(), true});
    SingleMeter::Window w;
    w.window->resize(1280, 760);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.child<QListWidget>("navList")->setCurrentRow(4);
    auto* page = w.window->findChild<MultiMeterPanel*>();
    QSignalSpy finished(page, &MultiMeterPanel::connectFinished);
    page->onConnectClicked();
    QVERIFY(finished.wait(15000));
    // The end of connecting is not taken as proof that the meters answer, so the online count is
    // awaited separately.
    QTRY_COMPARE_WITH_TIMEOUT(page->session()->onlineCount(), 4, 15000);
    page->onSampling(true);
    QTRY_VERIFY_WITH_TIMEOUT(page->session()->rowCount() >= 12, 30000);
    // Sampling stops before the grab so that no new rows are being requested while the picture is
    // taken.
    page->onSampling(false);
    auto grab = [](QWidget* widget) {
        QTest::qWait(300);   // let the last repaint reach the screen
        return grabScreenshot(widget);
    };
    // Saving returns false when the file cannot be written, for example because the directory does
    // not exist, and that fails the test.
    QVERIFY(grab(w.window.get()).save(m_dir + "/multimeter.png"));

    QVector<DeviceEntry> entries;
    for (const MeterDevice& m : page->configuredMeters())
        entries.append({m.name, m.addr, m.host, m.port});
    DeviceSetupDialog tcpDialog(entries, 9600, 1, true, w.window.get());
    tcpDialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tcpDialog));
    QVERIFY(grab(&tcpDialog).save(m_dir + "/device-setup-tcp.png"));
    tcpDialog.hide();
    DeviceSetupDialog serialDialog({{"进线柜", 1, {}, 2000}, {"", 2, {}, 2000}, {"", 3, {}, 2000}}, 9600, 5, false,
                                   w.window.get());
    serialDialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&serialDialog));
    QVERIFY(grab(&serialDialog).save(m_dir + "/device-setup-serial.png"));
}

QTEST_MAIN(TstMultiMeterScreens)
#include "tst_multimeter_screens.moc"
