/*
 * Tests SerialTransport over a pseudo-terminal pair, with a ScriptedPeer answering on the far end.
 * The pair is started once, while peer and link are made anew for each test, with the link already
 * open when the test body starts. A LinkRecorder attached inside a test therefore sees only the
 * signals and log lines from then on. The tests cover replies, retransmission, spacing, and
 * opening, closing and losing the device.
 */
#include "linkrecorder.h"
#include "replyscenarios.h"
#include "rtuframe.h"
#include "scriptedpeer.h"
#include "serialtransport.h"
#include "socatptypair.h"

#include <QtTest>

// The link on one end of a socat pty pair; the test answers on the other end.
class TestSerialTransport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void replyExamination_data();
    void replyExamination();
    void replyInChunks();
    void unansweredRequestIsWrittenAndLoggedThreeTimes();
    void queuedRequestsAreSpaced();
    void openFailure();
    void endpointAndReopen();
    void lostDeviceClosesTheLink();

private:
    // Shared by the tests, so a test that has to break its device needs a pair of its own.
    SocatPtyPair m_pair;
    ScriptedPeer* m_peer = nullptr;
    SerialTransport* m_link = nullptr;
};

void TestSerialTransport::initTestCase()
{
    QVERIFY2(m_pair.start(), qPrintable(m_pair.errorString()));
}

void TestSerialTransport::init()
{
    m_peer = new ScriptedPeer(this);
    QVERIFY(m_peer->attachSerial(m_pair.secondDevice()));
    m_link = new SerialTransport(this);
    QVERIFY2(m_link->open(m_pair.firstDevice(), 9600), qPrintable(m_link->lastError()));
}

void TestSerialTransport::cleanup()
{
    delete m_link;
    delete m_peer;
}

void TestSerialTransport::replyExamination_data()
{
    // Rows and test body both come from ReplyScenarios; this class supplies the serial link and
    // the peer.
    ReplyScenarios::addRows();
}

void TestSerialTransport::replyExamination()
{
    ReplyScenarios::run(m_link, m_peer);
}

void TestSerialTransport::replyInChunks()
{
    LinkRecorder rec(m_link);
    // The reply arrives in parts with pauses between them. The link must join them into one frame
    // without giving up or asking again, hence the single request below.
    m_peer->enqueue(PeerReply::answer().split(4, 400));
    QVERIFY(rec.request(buildReadRequest(1, 2, 33), 1));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 10000);
    QVERIFY(rec.outcomes.first().ok);
    // 5 bytes of framing plus 2 for each of the 33 registers make 71.
    QCOMPARE(rec.outcomes.first().reply.size(), 71);
    QCOMPARE(m_peer->requests().size(), 1);
}

void TestSerialTransport::unansweredRequestIsWrittenAndLoggedThreeTimes()
{
    LinkRecorder rec(m_link);
    // The three silences are used up by the three writes of the first request. The second finds
    // the script empty and is answered all the same.
    m_peer->enqueue({PeerReply::silent(), PeerReply::silent(), PeerReply::silent()});
    const QByteArray silent = buildReadRequest(1, 0, 1);
    const QByteArray next = buildReadRequest(1, 5, 1);
    QVERIFY(rec.request(silent, 1));
    QVERIFY(rec.request(next, 2));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 2, 20000);
    QCOMPARE(rec.outcomes.at(0).reason, QStringLiteral("响应超时"));
    QVERIFY(rec.outcomes.at(1).ok);
    QCOMPARE(m_peer->requests(), (QList<QByteArray>{silent, silent, silent, next}));
    // Two waits lie between the first and the third write, so they must average at least 950 ms.
    QVERIFY(m_peer->requestTimes().at(2) - m_peer->requestTimes().at(0) >= 1900);
    const QString sentSilent = QStringLiteral("[发] %1").arg(frameToHex(silent));
    // Compares the complete log: each repeat is logged like the first write, the error appears
    // once after the third, and only then does the next request go out.
    QCOMPARE(rec.logs, (QStringList{sentSilent, sentSilent, sentSilent, QStringLiteral("[错误] 响应超时"),
                                    QStringLiteral("[发] %1").arg(frameToHex(next)),
                                    QStringLiteral("[收] %1").arg(frameToHex(rec.outcomes.at(1).reply))}));
}

void TestSerialTransport::queuedRequestsAreSpaced()
{
    LinkRecorder rec(m_link);
    // All three are queued at once. The index serves as register address and as tag, and index +
    // 100 as the value, so order and content can both be checked.
    for (int i = 0; i < 3; ++i)
        QVERIFY(rec.request(buildWriteRequest(1, quint16(i), {quint16(i + 100)}), i));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 3, 10000);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rec.outcomes.at(i).tag, i);
        QVERIFY(rec.outcomes.at(i).ok);
        QCOMPARE(m_peer->registerValue(quint16(i)), quint16(i + 100));
    }
    // Measured at the peer, from its reply to the arrival of the following request. The first
    // request has no reply before it, so the loop starts at 1.
    for (int i = 1; i < 3; ++i)
        QVERIFY(m_peer->requestTimes().at(i) - m_peer->replyTimes().at(i - 1) >= 30);
}

void TestSerialTransport::openFailure()
{
    LinkRecorder rec(m_link);
    const QString missing = QStringLiteral("/dev/lantuo-no-such-port");
    QVERIFY(!m_link->open(missing, 9600));
    QVERIFY(!m_link->isOpen());
    const QString prefix = QStringLiteral("串口 %1 打开失败: ").arg(missing);
    QVERIFY2(m_link->lastError().startsWith(prefix), qPrintable(m_link->lastError()));
    // Something must follow the prefix, so that the message also tells why opening failed.
    QVERIFY(m_link->lastError().size() > prefix.size());
    QCOMPARE(rec.logs.last(), QStringLiteral("[错误] %1").arg(m_link->lastError()));
    // open closes first, so the link that was open reports that once; the failure adds nothing.
    QCOMPARE(rec.connectedChanges, QList<bool>{false});
    // A closed link refuses the request at once instead of queuing it.
    QVERIFY(!rec.request(buildReadRequest(1, 0, 1), 1));

    // A failed open must not spoil the link: it can be opened again, and success clears the old
    // error.
    QVERIFY(m_link->open(m_pair.firstDevice(), 9600));
    QVERIFY(m_link->lastError().isEmpty());
}

void TestSerialTransport::endpointAndReopen()
{
    LinkRecorder rec(m_link);
    QVERIFY(m_link->open(m_pair.firstDevice(), 19200));
    // The link was open before the recorder was attached, so reopening shows up as a close
    // followed by an open.
    QCOMPARE(rec.connectedChanges, (QList<bool>{false, true}));
    // This port is never opened. It only turns the device path into the name QSerialPort reports,
    // which on Unix lacks the leading /dev/.
    QSerialPort probe;
    probe.setPortName(m_pair.firstDevice());
    QCOMPARE(m_link->endpoint(), QStringLiteral("%1@19200").arg(probe.portName()));
    m_link->close();
    // The second close finds the link closed already and must not report another change.
    m_link->close();
    QCOMPARE(rec.connectedChanges, (QList<bool>{false, true, false}));
    // The endpoint text outlives the closing.
    QCOMPARE(m_link->endpoint(), QStringLiteral("%1@19200").arg(probe.portName()));
}

void TestSerialTransport::lostDeviceClosesTheLink()
{
    // This pair is stopped in the middle of the test; stopping the shared one would take the
    // device from the tests that follow.
    SocatPtyPair pair;
    QVERIFY2(pair.start(), qPrintable(pair.errorString()));
    SerialTransport link;
    // Declared after the link it observes, so it is destroyed first.
    LinkRecorder rec(&link);
    QVERIFY(link.open(pair.firstDevice(), 9600));
    // Nobody answers on the other end: both requests are still pending when the device goes.
    QVERIFY(rec.request(buildReadRequest(1, 0, 1), 1));
    QVERIFY(rec.request(buildReadRequest(1, 1, 1), 2));
    pair.stop();
    QTRY_COMPARE_WITH_TIMEOUT(rec.connectedChanges, (QList<bool>{true, false}), 5000);
    QVERIFY(!link.isOpen());
    QCOMPARE(link.pendingCount(), 0);
    // Losing the device drops pending requests without calling either of their handlers, so a
    // caller learns of it from the connection change.
    QVERIFY(rec.outcomes.isEmpty());
    // The loss is logged once, however many requests were waiting.
    QCOMPARE(rec.logsStartingWith(QStringLiteral("[串口错误] ")), 1);
}

QTEST_GUILESS_MAIN(TestSerialTransport)
#include "tst_serialtransport.moc"
