#include "tst_harmonics_support.h"

#include "modelregistry.h"
#include "socatptypair.h"

using namespace SingleMeter;
using namespace HarmonicTest;

namespace {
constexpr int kReads = 14;
constexpr int kStaggerStepMs = 2;
// Every reply of the simulator waits this long, so that a poll is in flight for a while
// after it was written and a read started then meets its late reply.
const char* const kReplyDelayMs = "12";
constexpr int kReadTimeoutMs = 20000;
} // namespace

// The harmonic read over a serial line while polling runs: it abandons whatever is in
// flight, so it is started at many moments of the poll exchange, from the write of the
// poll request until after its reply.
class TstHarmonicSerial : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readsWhilePolling();
};

void TstHarmonicSerial::initTestCase()
{
    QVERIFY(!loadCatalog(QCoreApplication::applicationDirPath()).isEmpty());
}

void TstHarmonicSerial::readsWhilePolling()
{
    SocatPtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    Simulator sim;
    QVERIFY(sim.start({"--model", "5120A", "--serial", pty.secondDevice(), "--baud", "115200", "--delay",
                       kReplyDelayMs}));
    Window w;
    w.connectSerial(QStringLiteral("5120A/5128A"), pty.firstDevice());
    QVERIFY2(w.link()->isOpen(), qPrintable(w.link()->lastError()));
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    const HarmonicLayout h = createProfile(QStringLiteral("5120A/5128A"))->harmonicRegisters().value(0);
    auto* readBtn = pageChild<QPushButton>(w, "primaryBtn");

    const QString pollSent = QStringLiteral("[发] ") + frameToHex(buildReadRequest(1, 0x0100, 52));
    int armedDelay = -1;
    int started = 0;
    int duringPoll = 0;   // reads started while the poll was still in flight
    QObject::connect(w.link(), &Transport::logMessage, w.window.get(), [&](const QString& line) {
        if (armedDelay < 0 || line != pollSent)
            return;
        QTimer::singleShot(armedDelay, w.window.get(), [&, readBtn] {
            ++started;
            duringPoll += w.link()->pendingCount() > 0 ? 1 : 0;
            readBtn->click();
        });
        armedDelay = -1;
    });

    for (int k = 0; k < kReads; ++k) {
        panel(w)->setStatus(QString());
        const int logFrom = w.serialLog->logs.size();
        armedDelay = k * kStaggerStepMs;
        QTRY_COMPARE_WITH_TIMEOUT(started, k + 1, kReadTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!pageStatus(w).isEmpty() && pageStatus(w) != QStringLiteral("读取中..."),
                                 kReadTimeoutMs);
        QVERIFY2(pageStatus(w) == kComplete,
                 qPrintable(QStringLiteral("read %1, started %2 ms after a poll: %3")
                                .arg(k)
                                .arg(k * kStaggerStepMs)
                                .arg(pageStatus(w))));
        QTRY_VERIFY_WITH_TIMEOUT(sentFrames(w.serialLog->logs, logFrom).contains(kReleaseFrame), kReadTimeoutMs);
        const QList<Exchange> list = exchanges(w.serialLog->logs, logFrom);
        verifyRead(w, h, list);
        if (QTest::currentTestFailed())
            qWarning("read %d, started %d ms after a poll", k, k * kStaggerStepMs);
        QVERIFY(!QTest::currentTestFailed());
    }
    qInfo("%d of %d reads started with a poll in flight", duringPoll, kReads);
    QVERIFY(duringPoll >= kReads / 4);
}

QTEST_MAIN(TstHarmonicSerial)
#include "tst_harmonicserial.moc"
