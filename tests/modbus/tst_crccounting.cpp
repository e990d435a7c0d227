/*
 * Sends one read request over TCP for each data row and compares its outcome and the link's
 * counters with that row. The rows vary how a garbled reply reaches the link and what the peer
 * does on the writes that follow. The peer must listen before the link connects, and the script is
 * queued before the request goes out.
 */
#include "linkrecorder.h"
#include "replyscenarios.h"
#include "rtuframe.h"
#include "scriptedpeer.h"
#include "tcptransport.h"

#include <QtTest>

// Each garbled reply counts once as a CRC failure, however it arrives, and as nothing
// else; the peer's script is the reference for what it sent.
class TestCrcCounting : public QObject
{
    Q_OBJECT
private slots:
    void countedOnce_data();
    void countedOnce();
};

void TestCrcCounting::countedOnce_data()
{
    QTest::addColumn<QList<PeerReply>>("script");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("crcFailures");
    QTest::addColumn<int>("timeouts");
    QTest::addColumn<int>("exceptions");
    const PeerReply bad = PeerReply::answer().badCrc();
    // The script holds only the bad reply, so the repeated write gets a normal answer and the
    // request still succeeds.
    QTest::newRow("one, in one piece") << QList<PeerReply>{bad} << true << 1 << 0 << 0;
    QTest::newRow("one, in three pieces") << QList<PeerReply>{bad.split(3, 30)} << true << 1 << 0 << 0;
    QTest::newRow("one, pieces far apart") << QList<PeerReply>{bad.split(2, 400)} << true << 1 << 0 << 0;
    QTest::newRow("one, bytes after it")
        << QList<PeerReply>{bad.withExtra(QByteArray::fromHex("0103deadbeef"))} << true << 1 << 0 << 0;
    QTest::newRow("a garbled exception") << QList<PeerReply>{PeerReply::exception(2).badCrc()} << true << 1 << 0 << 0;
    QTest::newRow("one, then silence") << QList<PeerReply>{bad, PeerReply::silent()} << true << 1 << 1 << 0;
    // The exception ends the request, so one CRC failure and one exception leave no successful
    // reply.
    QTest::newRow("one, then an exception") << QList<PeerReply>{bad, PeerReply::exception(4)} << false << 1 << 0 << 1;
    // The third bad reply uses up the last write: three failures, two retransmissions, no reply.
    QTest::newRow("three: the request fails") << QList<PeerReply>{bad, bad, bad} << false << 3 << 0 << 0;
}

void TestCrcCounting::countedOnce()
{
    QFETCH(QList<PeerReply>, script);
    QFETCH(bool, ok);
    QFETCH(int, crcFailures);
    QFETCH(int, timeouts);
    QFETCH(int, exceptions);
    ScriptedPeer peer;
    const quint16 port = peer.listen();
    QVERIFY(port != 0);
    TcpTransport link;
    QVERIFY(link.connectTo(QStringLiteral("127.0.0.1"), port));
    LinkRecorder rec(&link);
    peer.enqueue(script);
    QVERIFY(rec.request(buildReadRequest(1, 0x10, 2), 1));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 20000);
    QCOMPARE(rec.outcomes.first().ok, ok);

    const LinkCounters& c = link.counters();
    QCOMPARE(c.crcFailures, qint64(crcFailures));
    QCOMPARE(c.timeouts, qint64(timeouts));
    QCOMPARE(c.exceptions, qint64(exceptions));
    QCOMPARE(c.rejected, qint64(0));
    QCOMPARE(c.requests, qint64(1));
    // Every write but the first answers a fault of the one before it.
    QCOMPARE(c.retransmissions, qint64(peer.requests().size() - 1));
    QCOMPARE(c.replies, qint64(ok ? 1 : 0));
    // Exceptions are logged under this prefix too, though the rejected counter stays 0; a time-out
    // adds no such line. A garbled reply followed by an exception gives 1 + 1 = 2.
    QCOMPARE(rec.logsStartingWith(QStringLiteral("[拒收]")), crcFailures + exceptions);
}

QTEST_GUILESS_MAIN(TestCrcCounting)
#include "tst_crccounting.moc"
