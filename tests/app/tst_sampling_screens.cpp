#include "tst_sampling_support.h"
#include "screenshot_support.h"

#include "startup.h"

#include <QApplication>
#include <QScreen>

using namespace SingleMeter;
using namespace Sampling;

// Pictures of the trend page during a run, for the documents. Runs only when
// LANTUO_SCREENSHOT_DIR names the folder to write to (see tst_singlemeter_screens).
class TstSamplingScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void trend_data();
    void trend();

private:
    QString m_dir;
};

void TstSamplingScreens::initTestCase()
{
    m_dir = qEnvironmentVariable("LANTUO_SCREENSHOT_DIR");
    if (m_dir.isEmpty())
        QSKIP("LANTUO_SCREENSHOT_DIR not set");
    prepareApplication(*qApp);
}

void TstSamplingScreens::trend_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("file");
    QTest::newRow("5340A") << "5340A" << "trend-5340a.png";
    QTest::newRow("5560") << "5560" << "trend-5560.png";
}

void TstSamplingScreens::trend()
{
    QFETCH(QString, model);
    QFETCH(QString, file);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", model}));
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    Page page(w);
    w.connectTcp(model, sim.port());
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    startSampling(w, page, 0);
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 60, 30000);
    QTest::qWait(300);   // let the last repaint reach the screen
    const QPixmap shot = grabScreenshot(w.window.get());
    QVERIFY(shot.save(m_dir + QLatin1Char('/') + file));
}

QTEST_MAIN(TstSamplingScreens)
#include "tst_sampling_screens.moc"
