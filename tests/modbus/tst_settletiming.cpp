#include "linkrecorder.h"
#include "queuedtransport.h"
#include "rtuframe.h"
#include "scriptedpeer.h"
#include "tcptransport.h"

#include <QSignalSpy>
#include <QtTest>

// The wait after a request that ended with a reply still owed, seen from the peer: from
// the reply that ended the request to the next request's arrival. The bounds are the
// rule's values written out here, and a generous upper limit for a loaded machine.
class TestSettleTiming : public QObject
{
    Q_OBJECT
private slots:
    void waitAfterOwedReply_data();
    void waitAfterOwedReply();
};

void TestSettleTiming::waitAfterOwedReply_data()
{
    QTest::addColumn<int>("promptExchanges");
    QTest::addColumn<int>("firstWriteDelayMs");   // -1: the first write is never answered
    QTest::addColumn<int>("ruleMs");
    // Nothing known of the line yet: the longest wait.
    QTest::newRow("new line, dropped reply") << 0 << -1 << 4000;
    // A line that answered promptly and drops one reply: the shortest.
    QTest::newRow("prompt line, dropped reply") << 3 << -1 << 100;
    // The first write answered 1.5 s late, after the second went out: 1.5 × 1.5 s.
    QTest::newRow("prompt line, late reply") << 3 << 1500 << 2250;
}

void TestSettleTiming::waitAfterOwedReply()
{
    QFETCH(int, promptExchanges);
    QFETCH(int, firstWriteDelayMs);
    QFETCH(int, ruleMs);
    ScriptedPeer peer;
    peer.setRegisters(0x10, {0x1111, 0x2222});
    const quint16 port = peer.listen();
    QVERIFY(port != 0);
    TcpTransport link;
    QVERIFY(link.connectTo(QStringLiteral("127.0.0.1"), port));
    QSignalSpy settleChanges(&link, &QueuedTransport::settleTimeChanged);
    LinkRecorder rec(&link);
    const QByteArray read = buildReadRequest(1, 0x10, 2);
    for (int i = 0; i < promptExchanges; ++i) {
        QVERIFY(rec.request(read, i));
        QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), i + 1, 10000);
    }
    // The owed request: its first write answered late or never, the second one (a
    // retransmission after the time-out) answered at once or, with a late first reply, never.
    if (firstWriteDelayMs < 0)
        peer.enqueue({PeerReply::silent(), PeerReply::answer()});
    else
        peer.enqueue({PeerReply::answer().delayed(firstWriteDelayMs), PeerReply::silent()});
    const int owedIndex = promptExchanges;
    QVERIFY(rec.request(read, owedIndex));
    QVERIFY(rec.request(read, owedIndex + 1));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), owedIndex + 2, 20000);
    for (const auto& outcome : rec.outcomes)
        QVERIFY(outcome.ok);

    const int answered = firstWriteDelayMs < 0 ? owedIndex + 1 : owedIndex;
    const int next = owedIndex + 2;
    QCOMPARE(peer.requests().size(), next + 1);
    const qint64 waited = peer.requestTimes().at(next) - peer.replyTimes().at(answered);
    QVERIFY2(waited >= ruleMs && waited <= 2 * ruleMs + 500,
             qPrintable(QStringLiteral("waited %1 ms, the rule says %2 ms").arg(waited).arg(ruleMs)));
    // The lateness is measured where the reply arrives, a little after the peer wrote it.
    QVERIFY2(link.counters().settleMs >= ruleMs && link.counters().settleMs <= ruleMs + 150,
             qPrintable(QString::number(link.counters().settleMs)));
    if (ruleMs != 4000)
        QVERIFY(!settleChanges.isEmpty());
}

QTEST_GUILESS_MAIN(TestSettleTiming)
#include "tst_settletiming.moc"
