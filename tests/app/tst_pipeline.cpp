/*
 * Sends reads and writes from a real MainWindow to simulated meters, and checks the replies, the
 * frames in the log and where errors are shown. Two simulators are started once for the whole run:
 * one answers normally, the other with an exception each time. Errors are followed to the caller's
 * handler, to the status bar when there is none, or to silence for reads during polling. Most
 * tests connect through connectNet; the polling test presses the window's own button, because it
 * needs the start-up sequence.
 */
#include "catalog.h"
#include "childprocess.h"
#include "commlog.h"
#include "mainwindow.h"
#include "rtuframe.h"
#include "serialtransport.h"
#include "tcptransport.h"
#include "testenv.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QtTest>

namespace {

constexpr int StartTimeoutMs = 15000;
constexpr int ReplyTimeoutMs = 15000;

// The meter simulator on a free port; the port comes back on its "listening" line.
struct Simulator
{
    ChildProcess process;
    quint16 port = 0;

    // Blocks until the simulator reports its port. Returns false if the process does not start or
    // no such line arrives in time.
    bool start(const QStringList& extra)
    {
        process.setProgram(TestEnv::binDir() + QStringLiteral("/meter-sim"));
        // Port 0 lets the system choose a free port, which is why the number must be read from the
        // output.
        process.setArguments(QStringList{"--model", "5340A", "--port", "0"} + extra);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted(StartTimeoutMs))
            return false;
        const QRegularExpression listening(QStringLiteral("^listening 127\\.0\\.0\\.1:(\\d+)"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < StartTimeoutMs) {
            // Takes complete lines only, so a line that has arrived in part stays buffered until
            // the rest is there.
            while (process.canReadLine()) {
                const auto m = listening.match(QString::fromUtf8(process.readLine()));
                if (m.hasMatch()) {
                    port = quint16(m.captured(1).toUInt());
                    return true;
                }
            }
            // Waits in slices of at most a second so that the overall limit is checked again.
            process.waitForReadyRead(1000);
        }
        return false;
    }
};

// Flushes first, so that lines still buffered by the logger are in the file when it is read.
QStringList logLines()
{
    flushLog();
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The link mode is switched first because currentLink follows it. Connecting the transport
// directly avoids the button that starts the device read and polling. True means connected and in
// use by the window.
bool connectNet(MainWindow& w, quint16 port)
{
    w.findChild<QComboBox*>(QStringLiteral("linkModeCombo"))->setCurrentIndex(1);
    auto* tcp = w.findChild<TcpTransport*>();
    return tcp && tcp->connectTo(QStringLiteral("127.0.0.1"), port) && w.currentLink() == tcp;
}

} // namespace

// Qt Test runs initTestCase once, but init and cleanup around each test function and each of its
// data rows, so every row gets cleared settings.
class TestPipeline : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void linkFollowsLinkMode();
    void readReachesTheMeterAndEveryFrameIsLogged();
    void writeReachesTheMeter();
    void defaultErrorTexts_data();
    void defaultErrorTexts();
    void callerErrorHandlerReplacesTheDefault_data();
    void callerErrorHandlerReplacesTheDefault();
    void readFailuresSilentWhilePolling();
    void refusedRequestCallsNoHandler();

private:
    Simulator m_meter;
    Simulator m_faulty;   // answers every request with exception 04
};

void TestPipeline::initTestCase()
{
    // Stops the run at once if no translations load, instead of letting the English rows fail
    // later.
    QVERIFY(!loadCatalog(QCoreApplication::applicationDirPath()).isEmpty());
    QVERIFY(m_meter.start({}));
    QVERIFY(m_faulty.start({"--exception-rate", "1"}));
}

void TestPipeline::init()
{
    // A window saves the link mode as soon as it changes; every case starts from serial.
    QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).clear();
}

void TestPipeline::cleanup()
{
    // Runs after a failed check too, so an English row cannot change the language of the next one.
    setEnglish(false);
}

void TestPipeline::linkFollowsLinkMode()
{
    MainWindow w;
    auto* mode = w.findChild<QComboBox*>(QStringLiteral("linkModeCombo"));
    // QCOMPARE needs the same type on both sides, hence the casts to the base class.
    QCOMPARE(w.currentLink(), static_cast<Transport*>(w.findChild<SerialTransport*>()));
    mode->setCurrentIndex(1);
    QCOMPARE(w.currentLink(), static_cast<Transport*>(w.findChild<TcpTransport*>()));
    mode->setCurrentIndex(0);
    QCOMPARE(w.currentLink(), static_cast<Transport*>(w.findChild<SerialTransport*>()));
}

void TestPipeline::readReachesTheMeterAndEveryFrameIsLogged()
{
    MainWindow w;
    QVERIFY(connectNet(w, m_meter.port));
    QByteArray reply;
    bool failed = false;
    w.enqueueRead(2, 33, [&](const QByteArray& r) { reply = r; },
                  [&](const QString&) { failed = true; });
    // Waits for either outcome, so an error ends the test at once instead of running into the
    // timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!reply.isEmpty() || failed, ReplyTimeoutMs);
    QVERIFY(!failed);
    QCOMPARE(decodeRegisters(reply).size(), 33);

    const QString sent = QStringLiteral("[发] ") + frameToHex(buildReadRequest(1, 2, 33));
    const QString received = QStringLiteral("[收] ") + frameToHex(reply);
    // Pins the frame builder with a literal, since the expected text above comes from the same
    // builder: slave 01, function 03, start 0002, quantity 0021 (33), then the checksum.
    QCOMPARE(sent, QStringLiteral("[发] 01 03 00 02 00 21 24 12"));
    const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (.*)$"));
    QStringList messages;
    for (const QString& l : logLines()) {
        const auto m = line.match(l);
        // Holds for each line in the log, not just the two this test looks for.
        QVERIFY2(m.hasMatch(), qPrintable(l));
        messages << m.captured(1);
    }
    const int at = messages.indexOf(sent);
    QVERIFY2(at >= 0, qPrintable(messages.join('\n')));
    // The reply must be the very next message. value gives an empty string past the end, so a
    // missing reply fails the comparison instead of asserting.
    QCOMPARE(messages.value(at + 1), received);
}

void TestPipeline::writeReachesTheMeter()
{
    MainWindow w;
    QVERIFY(connectNet(w, m_meter.port));
    QByteArray reply;
    w.enqueueWrite(0, {0, 0}, [&](const QByteArray& r) { reply = r; }, {});
    QTRY_VERIFY_WITH_TIMEOUT(!reply.isEmpty(), ReplyTimeoutMs);
    // The reply of a write echoes address and quantity.
    QCOMPARE(reply.left(6), QByteArray::fromHex("011000000002"));
    const QString sent = QStringLiteral("[发] ") + frameToHex(buildWriteRequest(1, 0, {0, 0}));
    // The filter matches inside the line, behind the time stamp. One hit means the write was sent
    // once.
    QVERIFY(logLines().filter(sent).size() == 1);
}

void TestPipeline::defaultErrorTexts_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("format");
    // Only the start of the reason, because the code follows it.
    QTest::addColumn<QString>("exception");
    // The read format is never translated; the link's reason is in the interface's language.
    QTest::newRow("read 中文") << false << false << "[%1] %2" << "仪表返回异常码 0x";
    QTest::newRow("read English") << true << false << "[%1] %2" << "The meter returned exception code 0x";
    QTest::newRow("write 中文") << false << true << "[%1] 写入失败: %2" << "仪表返回异常码 0x";
    QTest::newRow("write English") << true << true << "[%1] Write failed: %2" << "The meter returned exception code 0x";
}

void TestPipeline::defaultErrorTexts()
{
    QFETCH(bool, english);
    QFETCH(bool, write);
    QFETCH(QString, format);
    QFETCH(QString, exception);
    setEnglish(english);
    MainWindow w;
    QVERIFY(connectNet(w, m_faulty.port));
    QString reason;
    // A first request with its own handler fetches the exact reason, which the later request
    // without one must then show in the status bar.
    w.enqueueRead(2, 1, {}, [&](const QString& r) { reason = r; });
    QTRY_VERIFY_WITH_TIMEOUT(!reason.isEmpty(), ReplyTimeoutMs);
    QVERIFY2(reason.startsWith(exception), qPrintable(reason));

    const QString expected = format.arg(QStringLiteral("127.0.0.1:%1").arg(m_faulty.port), reason);
    bool answered = false;
    if (write)
        w.enqueueWrite(0x4C, {1, 2}, [&](const QByteArray&) { answered = true; }, {});
    else
        w.enqueueRead(2, 33, [&](const QByteArray&) { answered = true; }, {});
    QTRY_COMPARE_WITH_TIMEOUT(w.statusBar()->currentMessage(), expected, ReplyTimeoutMs);
    QVERIFY(!answered);
}

void TestPipeline::callerErrorHandlerReplacesTheDefault_data()
{
    QTest::addColumn<bool>("write");
    QTest::newRow("read") << false;
    QTest::newRow("write") << true;
}

void TestPipeline::callerErrorHandlerReplacesTheDefault()
{
    QFETCH(bool, write);
    MainWindow w;
    QVERIFY(connectNet(w, m_faulty.port));
    // A marker text: if the default handler ran as well, it would overwrite it.
    w.statusBar()->showMessage(QStringLiteral("before"));
    QString reason;
    const auto onError = [&](const QString& r) { reason = r; };
    if (write)
        w.enqueueWrite(0, {0, 0}, {}, onError);
    else
        w.enqueueRead(2, 33, {}, onError);
    QTRY_VERIFY_WITH_TIMEOUT(!reason.isEmpty(), ReplyTimeoutMs);
    QVERIFY2(reason.startsWith(QStringLiteral("仪表返回异常码 0x")), qPrintable(reason));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("before"));
}

void TestPipeline::readFailuresSilentWhilePolling()
{
    MainWindow w;
    w.findChild<QComboBox*>(QStringLiteral("linkModeCombo"))->setCurrentIndex(1);
    w.findChild<QLineEdit*>(QStringLiteral("ipEdit"))->setText(QStringLiteral("127.0.0.1"));
    w.findChild<QSpinBox*>(QStringLiteral("netPortSpin"))->setValue(m_faulty.port);
    w.findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
    // Every request of the start-up fails; polling starts all the same.
    QTRY_COMPARE_WITH_TIMEOUT(w.statusBar()->currentMessage(),
                              translate("设备信息读取失败, 继续轮询实时数据"), ReplyTimeoutMs);

    QString reason;
    // Has no handler, so a failure here would reach the status bar if polling did not silence it.
    w.enqueueRead(0x100, 2, {}, {});
    // Served after the one above: when it has failed, so has the silent one.
    w.enqueueRead(0x100, 2, {}, [&](const QString& r) { reason = r; });
    QTRY_VERIFY_WITH_TIMEOUT(!reason.isEmpty(), ReplyTimeoutMs);
    // Looks for the reason rather than a fixed text, since polling may change the message
    // meanwhile.
    QVERIFY2(!w.statusBar()->currentMessage().contains(reason), qPrintable(w.statusBar()->currentMessage()));
    // An exception reply is not logged, but both requests went out.
    QCOMPARE(logLines().filter(QStringLiteral("[发] ") + frameToHex(buildReadRequest(1, 0x100, 2))).size(), 2);

    // The write wrapper does not look at the polling flag.
    w.enqueueWrite(0, {0, 0}, {}, {});
    QTRY_COMPARE_WITH_TIMEOUT(w.statusBar()->currentMessage(),
                              translate("[%1] 写入失败: %2")
                                  .arg(QStringLiteral("127.0.0.1:%1").arg(m_faulty.port), reason),
                              ReplyTimeoutMs);
    w.findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
}

// With no link open, both handlers stay uncalled, even the error handler; the status bar message
// is the only sign of the refusal.
void TestPipeline::refusedRequestCallsNoHandler()
{
    MainWindow w;
    int calls = 0;
    w.enqueueRead(2, 33, [&](const QByteArray&) { ++calls; }, [&](const QString&) { ++calls; });
    w.enqueueWrite(0, {0, 0}, [&](const QByteArray&) { ++calls; }, [&](const QString&) { ++calls; });
    w.enqueueRead(2, 33, {}, {});
    // Gives a callback that was queued rather than called directly the chance to be counted.
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0);
    QCOMPARE(w.statusBar()->currentMessage(), translate("未连接"));
    // Confirms that nothing was sent, not merely that no answer came.
    QVERIFY(logLines().filter(QStringLiteral("[发]")).isEmpty());
}

QTEST_MAIN(TestPipeline)
#include "tst_pipeline.moc"
