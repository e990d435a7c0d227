/*
 * Drives the real window against a simulator process and stores three pictures of it as PNG files.
 * The folder comes from the environment in initTestCase(), and without it the cases are skipped.
 * Each case first brings the window into the wanted state, waiting on what it shows, logs or
 * counts, and then hands the widget to save(). The reconnecting state is reached by killing the
 * simulator under a running connection.
 */
#include "tst_singlemeter_support.h"
#include "screenshot_support.h"

#include "linkcountersdialog.h"
#include "reconnector.h"
#include "startup.h"

#include <QApplication>
#include <QScreen>
#include <QToolButton>
#include <csignal>
#include <sys/types.h>

using namespace SingleMeter;

// Pictures of the reconnecting state, the counters window and the frames pane, for the
// documents. Runs only when LANTUO_SCREENSHOT_DIR names the folder to write to:
//   cd build/bin && LANTUO_BIN_DIR=$PWD LANTUO_SCREENSHOT_DIR=$PWD/../../docs
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24" ../test-bin/tst_linkhealth_screens/tst_linkhealth_screens
class TstLinkHealthScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void framesAndCounters();
    void reconnecting();

private:
    void save(QWidget* widget, const QString& file);
    QString m_dir;
};

void TstLinkHealthScreens::initTestCase()
{
    m_dir = qEnvironmentVariable("LANTUO_SCREENSHOT_DIR");
    // QSKIP in initTestCase() skips the other cases too, so m_dir is not empty when save() builds
    // its path.
    if (m_dir.isEmpty())
        QSKIP("LANTUO_SCREENSHOT_DIR not set");
    prepareApplication(*qApp);
}

void TstLinkHealthScreens::save(QWidget* widget, const QString& file)
{
    QTest::qWait(300);   // let the last repaint reach the screen
    const QPixmap shot = grabScreenshot(widget);
    // A failed QVERIFY leaves only save(); the case is marked as failed, but its later steps still
    // run.
    QVERIFY(shot.save(m_dir + QLatin1Char('/') + file));
}

void TstLinkHealthScreens::framesAndCounters()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5340A", "--seed", "3", "--exception-rate", "0.1", "--corrupt",
                       "0.1", "--delay", "8"}));
    Window w;
    w.window->resize(1280, 820);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.child<QToolButton>("framesBtn")->click();
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    // Both kinds of line must be in the pane before the picture is taken: at least 3 rejected
    // frames and 12 answers. The simulator is told to spoil only part of its answers, so this
    // takes a while.
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->logsStartingWith(QStringLiteral("[拒收]")) >= 3, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->logsStartingWith(QStringLiteral("[收] 01 03")) >= 12, 30000);
    save(w.window.get(), QStringLiteral("frames-pane.png"));
    QTest::mouseClick(w.stateLabel(), Qt::LeftButton);
    auto* dialog = w.window->findChild<LinkCountersDialog*>();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    save(dialog, QStringLiteral("link-counters.png"));
}

void TstLinkHealthScreens::reconnecting()
{
    // Held by pointer so that it can be ended in the middle of the case.
    auto sim = std::make_unique<Simulator>();
    QVERIFY(sim->start({"--port", "0", "--model", "5340A"}));
    Window w;
    w.window->resize(1024, 768);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.connectTcp(QStringLiteral("5340A"), sim->port());
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    QTRY_VERIFY_WITH_TIMEOUT(tileValue(w.tiles().first()) != QLatin1String("--"), kSequenceTimeoutMs);
    ::kill(pid_t(sim->pid()), SIGKILL);
    sim.reset();
    // A second attempt means that the first one has failed, so the window is still reconnecting
    // when the picture is taken.
    QTRY_VERIFY_WITH_TIMEOUT(w.window->findChild<Reconnector*>()->attempts() >= 2, 20000);
    save(w.window.get(), QStringLiteral("reconnecting.png"));
}

QTEST_MAIN(TstLinkHealthScreens)
#include "tst_linkhealth_screens.moc"
