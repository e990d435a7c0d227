/*
 * Connects a whole window to a ScriptedPeer over TCP or a pty pair and checks the frames it sends,
 * its poll timer, its log file and what it shows of the replies. The peer has to listen, and hold
 * its registers or scripted replies, before the window connects, because the window reads the
 * device information straight away. Each test then waits for InfoDone or InfoFailed, which mark
 * the end of that sequence, before it tests its own rule.
 */
#include "commlog.h"
#include "modelregistry.h"
#include "multimeterpanel.h"
#include "scriptedpeer.h"
#include "socatptypair.h"
#include "tst_singlemeter_support.h"

#include <QFile>
#include <QTimer>

using namespace SingleMeter;

// Rules of the shell that the single-meter flows rely on, each against a scripted peer.
class TestShellRules : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void requestsUseTheAddressCapturedAtConnect();
    void multiMeterConnectStopsPollingAndClosesTheLink();
    void serialLinkMessagesReachTheLog();
    void parameterFloatHasSixSignificantDigits();
    void shortInformationReplyIsRefused();
};

namespace {

const QString InfoDone = QStringLiteral("设备信息读取完成");
const QString InfoFailed = QStringLiteral("设备信息读取失败, 继续轮询实时数据");
// Must equal the window's polling interval, since pollTimerRuns knows the timer by nothing else.
constexpr int PollIntervalMs = 1000;

// Looks for an active, repeating timer with the polling interval among the window's children. No
// other repeating timer of 1000 ms may run there, or it would be taken for the poll timer.
bool pollTimerRuns(MainWindow* w)
{
    const QList<QTimer*> timers = w->findChildren<QTimer*>();
    for (QTimer* t : timers) {
        if (t->isActive() && t->interval() == PollIntervalMs && !t->isSingleShot())
            return true;
    }
    return false;
}

QString logText()
{
    // Lines still held in memory would be missing from the file, so they are written out first. A
    // file that cannot be opened gives an empty text, on which the callers' checks fail.
    flushLog();
    QFile f(logPath());
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

} // namespace

void TestShellRules::init()
{
    // Without this, an address saved by one test would be loaded by the next; the tests that do
    // not set one expect requests to address 1.
    QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).clear();
}

void TestShellRules::requestsUseTheAddressCapturedAtConnect()
{
    ScriptedPeer peer;
    const quint16 port = peer.listen();
    QVERIFY(port);
    Window w;
    w.child<QSpinBox>("addrSpin")->setValue(3);
    w.connectTcp(QStringLiteral("5340A"), port);
    QVERIFY(w.waitForStatus(InfoDone));
    // Changed while connected: the requests that follow must still carry 3.
    w.child<QSpinBox>("addrSpin")->setValue(9);
    QByteArray reply;
    w.window->enqueueRead(0x0042, 2, [&](const QByteArray& r) { reply = r; }, {});
    QTRY_VERIFY_WITH_TIMEOUT(!reply.isEmpty(), kSequenceTimeoutMs);
    QCOMPARE(int(quint8(reply.at(0))), 3);
    for (const QByteArray& request : peer.requests())
        QCOMPARE(int(quint8(request.at(0))), 3);
    // Shows that the read queued after the change went out with address 3, not merely the requests
    // of the connection sequence.
    QVERIFY(peer.requests().contains(buildReadRequest(3, 0x0042, 2)));
}

void TestShellRules::multiMeterConnectStopsPollingAndClosesTheLink()
{
    ScriptedPeer peer;
    const quint16 port = peer.listen();
    QVERIFY(port);
    Window w;
    w.connectTcp(QStringLiteral("5340A"), port);
    QVERIFY(w.waitForStatus(InfoDone));
    QTRY_VERIFY_WITH_TIMEOUT(pollTimerRuns(w.window.get()), kSequenceTimeoutMs);
    // Set up before the signal is emitted, so that a close that happens at once is counted.
    QSignalSpy closed(&peer, &ScriptedPeer::connectionClosed);

    // Emitted by hand, so the panel does not open a connection itself. The checks below follow
    // without a wait: the window must have let go of the link by the time emit returns.
    emit w.window->findChild<MultiMeterPanel*>()->aboutToConnect();

    QVERIFY(!w.link()->isOpen());
    QCOMPARE(w.tcpLog->connectedChanges.last(), false);
    QVERIFY(!pollTimerRuns(w.window.get()));
    QCOMPARE(w.connectButton()->text(), QStringLiteral("连 接"));
    // wait() only notices signals sent after it starts, so the count is looked at first.
    QVERIFY(closed.count() > 0 || closed.wait(kSequenceTimeoutMs));
}

void TestShellRules::serialLinkMessagesReachTheLog()
{
    SocatPtyPair pair;
    QVERIFY2(pair.start(), qPrintable(pair.errorString()));
    ScriptedPeer peer;
    QVERIFY(peer.attachSerial(pair.secondDevice(), 115200));
    peer.setRegisters(0x0042, {0x0000, 0x0005});
    Window w;
    w.connectSerial(QStringLiteral("5340A"), pair.firstDevice());
    QVERIFY(w.waitForStatus(InfoDone));
    QByteArray reply;
    w.window->enqueueRead(0x0042, 2, [&](const QByteArray& r) { reply = r; }, {});
    QTRY_VERIFY_WITH_TIMEOUT(!reply.isEmpty(), kSequenceTimeoutMs);
    const QString text = logText();
    // The request byte by byte: address 1, function 3, start register 0x0042, 2 registers, then
    // the two CRC bytes. The leading space and the newline tie the match to the end of a log line.
    QVERIFY2(text.contains(QStringLiteral(" [发] 01 03 00 42 00 02 64 1F\n")), qPrintable(text.right(2000)));
    QVERIFY(text.contains(QStringLiteral(" [收] %1\n").arg(frameToHex(reply))));
}

void TestShellRules::parameterFloatHasSixSignificantDigits()
{
    ScriptedPeer peer;
    const quint16 port = peer.listen();
    QVERIFY(port);
    // 1234.5678 as an IEEE 754 single, high word first.
    peer.setRegisters(0x0200, {0x449A, 0x522B});
    Window w;
    w.connectTcp(QStringLiteral("5560"), port);
    QVERIFY(w.waitForStatus(InfoDone));
    const QVector<RegisterDef> regs = createProfile(QStringLiteral("5560"))->paramRegisters();
    // The table has its rows in the order of paramRegisters, so the register's index there is also
    // its table row.
    int row = -1;
    for (int i = 0; i < regs.size(); ++i) {
        if (regs.at(i).address == 0x0200)
            row = i;
    }
    QVERIFY(row >= 0);
    QCOMPARE(regs.at(row).type, QStringLiteral("float"));
    emit w.params()->readRequested(0x0200);
    QTRY_COMPARE_WITH_TIMEOUT(w.paramTable()->item(row, 1)->text(), QStringLiteral("1234.57"), kSequenceTimeoutMs);
}

void TestShellRules::shortInformationReplyIsRefused()
{
    ScriptedPeer peer;
    const quint16 port = peer.listen();
    QVERIFY(port);
    // 32 registers of text where 33 were asked, three times over.
    QByteArray payload(1, char(64));
    payload += QByteArray(64, 'A');
    const QByteArray shortInfo = buildRtuFrame(1, 3, payload);
    // A retransmission is the same request again. Without the flag, each one would queue three
    // more short replies.
    bool armed = true;
    QObject::connect(&peer, &ScriptedPeer::requestReceived, &peer, [&](int index) {
        if (armed && peer.requests().at(index) == buildReadRequest(1, 2, 33)) {
            armed = false;
            // Scripted before the peer answers this request: the first write and both retransmissions.
            peer.enqueue({PeerReply::rawBytes(shortInfo), PeerReply::rawBytes(shortInfo), PeerReply::rawBytes(shortInfo)});
        }
    });
    peer.enqueue(PeerReply::answer());   // the page initialisation write
    Window w;
    w.connectTcp(QStringLiteral("5340A"), port);
    QVERIFY(w.waitForStatus(InfoFailed));
    QVERIFY(!w.statuses.contains(InfoDone));
    // The text of the refused reply must not show up in the information either.
    QVERIFY(!w.infoText().contains(QStringLiteral("AAAA")));
    // Polling starts all the same.
    QTRY_VERIFY_WITH_TIMEOUT(pollTimerRuns(w.window.get()), kSequenceTimeoutMs);
}

QTEST_MAIN(TestShellRules)
#include "tst_shellrules.moc"
