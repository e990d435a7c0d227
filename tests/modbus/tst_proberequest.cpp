/*
 * Sends probes over a loopback TCP link to a peer whose replies are scripted in advance. Each test
 * queues the replies in the order the peer will use them up, sends requests whose results a
 * LinkRecorder collects under a tag, waits for the expected number of outcomes, and then checks
 * what the peer received and what the link counted or logged.
 */
#include "linkrecorder.h"
#include "rtuframe.h"
#include "scriptedpeer.h"
#include "tcptransport.h"

#include <QtTest>

namespace {
// An upper bound only: the waiting macro returns as soon as its condition holds.
constexpr int kWaitMs = 10000;
constexpr int kProbeMs = 150;
} // namespace

// A probe of the scan: written once with its own time-out, no wait for late replies, and
// a late reply of one probe never taken for the next, on a TCP link to a scripted peer.
class TestProbeRequest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void unansweredProbeIsWrittenOnce();
    void lateReplyOfAnotherSlaveIsRejected();
    void garbledReplyIsNotRetransmitted();
    void ordinaryRequestsKeepTheirRetransmissions();

private:
    ScriptedPeer* m_peer = nullptr;
    TcpTransport* m_link = nullptr;
};

void TestProbeRequest::init()
{
    m_peer = new ScriptedPeer(this);
    const quint16 port = m_peer->listen();
    QVERIFY(port);
    m_link = new TcpTransport(this);
    QVERIFY(m_link->connectTo(QStringLiteral("127.0.0.1"), port));
}

void TestProbeRequest::cleanup()
{
    // Both have the test object as parent and would otherwise live as long as it does. Deleting
    // them after each test gives the next one fresh counters and an empty request list; a deleted
    // child leaves its parent's list, so nothing is deleted twice.
    delete m_link;
    delete m_peer;
}

void TestProbeRequest::unansweredProbeIsWrittenOnce()
{
    LinkRecorder rec(m_link);
    // Each write uses up one scripted reply: slave 5 gets the silence, slave 6 the answer. A
    // repeated first probe would take the answer itself and the first outcome would no longer be a
    // time-out.
    m_peer->enqueue({PeerReply::silent(), PeerReply::answer()});
    QVERIFY(m_link->probe(buildReadRequest(5, 2, 33), kProbeMs, rec.onResponse(1), rec.onError(1)));
    QVERIFY(m_link->probe(buildReadRequest(6, 2, 33), kProbeMs, rec.onResponse(2), rec.onError(2)));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 2, kWaitMs);
    QCOMPARE(rec.outcomes[0].reason, QStringLiteral("响应超时"));
    QVERIFY(rec.outcomes[1].ok);
    QCOMPARE(m_peer->requests(), (QList<QByteArray>{buildReadRequest(5, 2, 33), buildReadRequest(6, 2, 33)}));
    QCOMPARE(m_link->counters().retransmissions, 0);
}

void TestProbeRequest::lateReplyOfAnotherSlaveIsRejected()
{
    LinkRecorder rec(m_link);
    // Slave 5 answers after its probe gave up, while the probe of slave 6 waits.
    m_peer->enqueue({PeerReply::answer().delayed(kProbeMs + 100), PeerReply::answer().delayed(400)});
    QVERIFY(m_link->probe(buildReadRequest(5, 2, 33), kProbeMs, rec.onResponse(1), rec.onError(1)));
    // Slave 5's reply is held for 250 ms and so misses its 150 ms time-out. This probe waits up to
    // 2000 ms for an answer held for 400 ms, which leaves room for the stray frame to arrive
    // first.
    QVERIFY(m_link->probe(buildReadRequest(6, 2, 33), 2000, rec.onResponse(2), rec.onError(2)));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 2, kWaitMs);
    QCOMPARE(rec.outcomes[0].reason, QStringLiteral("响应超时"));
    QVERIFY(rec.outcomes[1].ok);
    // Byte 0 of an RTU frame is the slave address, so this shows whose reply was delivered.
    QCOMPARE(quint8(rec.outcomes[1].reply.at(0)), quint8(6));
    QCOMPARE(rec.logsStartingWith(QStringLiteral("[拒收] 05 03")), 1);
}

void TestProbeRequest::garbledReplyIsNotRetransmitted()
{
    LinkRecorder rec(m_link);
    m_peer->enqueue(PeerReply::answer().badCrc());
    // The long time-out makes sure the damaged reply arrives in time, so the failure comes from
    // the CRC and not from waiting.
    QVERIFY(m_link->probe(buildReadRequest(5, 2, 33), 2000, rec.onResponse(1), rec.onError(1)));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, kWaitMs);
    QCOMPARE(rec.outcomes[0].reason, QStringLiteral("CRC 校验失败"));
    QCOMPARE(m_peer->requests().size(), 1);
}

void TestProbeRequest::ordinaryRequestsKeepTheirRetransmissions()
{
    LinkRecorder rec(m_link);
    // The first silence is for the probe, the second for the first write of the ordinary request,
    // and the answer for its repeat.
    m_peer->enqueue({PeerReply::silent(), PeerReply::silent(), PeerReply::answer()});
    QVERIFY(m_link->probe(buildReadRequest(5, 2, 33), kProbeMs, rec.onResponse(1), rec.onError(1)));
    QVERIFY(rec.request(buildReadRequest(7, 2, 1), 2));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 2, kWaitMs);
    QVERIFY(rec.outcomes[1].ok);
    // The probe once; the ordinary request twice (its first write went unanswered).
    QCOMPARE(m_peer->requests().size(), 3);
    QCOMPARE(m_link->counters().retransmissions, 1);
}

QTEST_GUILESS_MAIN(TestProbeRequest)
#include "tst_proberequest.moc"
