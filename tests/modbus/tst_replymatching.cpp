#include "linkrecorder.h"
#include "linkrules.h"
#include "rtuframe.h"
#include "scriptedpeer.h"
#include "serialtransport.h"
#include "socatptypair.h"
#include "tcptransport.h"

#include <QtTest>
#include <memory>

// A late reply is never taken for the next request, and queued requests keep their
// 30 ms gap, on both links. Blocks X and Y have the same length and different content,
// as the unit blocks of a three-element meter do.
class TestReplyMatching : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lateReplyAfterTimeOut_data();
    void lateReplyAfterTimeOut();
    void lateReplyAfterCancelPending_data();
    void lateReplyAfterCancelPending();
    void gapHoldsAfterHandlerRequests_data();
    void gapHoldsAfterHandlerRequests();

private:
    void addLinkRows();
    bool openLink();

    SocatPtyPair m_pair;
    ScriptedPeer* m_peer = nullptr;
    std::unique_ptr<Transport> m_link;
};

namespace {

// The protocol's gap, written out here rather than taken from the link's constant.
constexpr qint64 MinimumGapMs = 30;
const quint16 BlockX = 0x10;
const quint16 BlockY = 0x20;
const QVector<quint16> ContentX{0x1111, 0x2222};
const QVector<quint16> ContentY{0x7777, 0x8888};

// The reply a meter gives for a block, built here from the fixed words.
QByteArray replyFor(const QVector<quint16>& words)
{
    QByteArray payload(1, char(2 * words.size()));
    for (quint16 w : words) {
        payload.append(char(w >> 8));
        payload.append(char(w & 0xFF));
    }
    return buildRtuFrame(1, 3, payload);
}

int indexOf(const QStringList& logs, const QString& prefix, int from = 0)
{
    for (int i = from; i < logs.size(); ++i) {
        if (logs.at(i).startsWith(prefix))
            return i;
    }
    return -1;
}

} // namespace

void TestReplyMatching::initTestCase()
{
    QVERIFY2(m_pair.start(), qPrintable(m_pair.errorString()));
}

void TestReplyMatching::init()
{
    m_peer = new ScriptedPeer(this);
    m_peer->setRegisters(BlockX, ContentX);
    m_peer->setRegisters(BlockY, ContentY);
}

void TestReplyMatching::cleanup()
{
    m_link.reset();
    delete m_peer;
}

void TestReplyMatching::addLinkRows()
{
    QTest::addColumn<bool>("serial");
    QTest::newRow("tcp") << false;
    QTest::newRow("serial") << true;
}

bool TestReplyMatching::openLink()
{
    QFETCH(bool, serial);
    if (serial) {
        if (!m_peer->attachSerial(m_pair.secondDevice()))
            return false;
        auto* link = new SerialTransport;
        m_link.reset(link);
        return link->open(m_pair.firstDevice(), 9600);
    }
    const quint16 port = m_peer->listen();
    auto* link = new TcpTransport;
    m_link.reset(link);
    return port != 0 && link->connectTo(QStringLiteral("127.0.0.1"), port);
}

void TestReplyMatching::lateReplyAfterTimeOut_data()
{
    addLinkRows();
}

void TestReplyMatching::lateReplyAfterTimeOut()
{
    QVERIFY(openLink());
    LinkRecorder rec(m_link.get());
    // X's first write is answered 3.3 s later, after X has failed; the other two never.
    m_peer->enqueue({PeerReply::answer().delayed(3300), PeerReply::silent(), PeerReply::silent()});
    QVERIFY(rec.request(buildReadRequest(1, BlockX, 2), 1));
    QVERIFY(rec.request(buildReadRequest(1, BlockY, 2), 2));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 2, 20000);

    QCOMPARE(rec.outcomes.at(0).reason, QStringLiteral("响应超时"));
    QVERIFY(rec.outcomes.at(1).ok);
    QCOMPARE(rec.outcomes.at(1).reply.toHex(), replyFor(ContentY).toHex());
    // X's late reply came while the link waited and is logged as such, before Y went out.
    const QString late = QStringLiteral("[拒收] %1 (迟到的应答)").arg(frameToHex(replyFor(ContentX)));
    const int lateAt = rec.logs.indexOf(late);
    QVERIFY2(lateAt > 0, qPrintable(rec.logs.join('\n')));
    QVERIFY(lateAt > rec.logs.indexOf(QStringLiteral("[错误] 响应超时")));
    QVERIFY(lateAt < rec.logs.indexOf(QStringLiteral("[发] %1").arg(frameToHex(buildReadRequest(1, BlockY, 2)))));
}

void TestReplyMatching::lateReplyAfterCancelPending_data()
{
    addLinkRows();
}

void TestReplyMatching::lateReplyAfterCancelPending()
{
    QVERIFY(openLink());
    LinkRecorder rec(m_link.get());
    m_peer->enqueue(PeerReply::answer().delayed(400));
    QVERIFY(rec.request(buildReadRequest(1, BlockX, 2), 1));
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->requests().size(), 1, 5000);
    m_link->cancelPending();
    QCOMPARE(m_link->pendingCount(), 0);
    QVERIFY(rec.request(buildReadRequest(1, BlockY, 2), 2));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 10000);

    QCOMPARE(rec.outcomes.first().tag, 2);
    QCOMPARE(rec.outcomes.first().reply.toHex(), replyFor(ContentY).toHex());
    const int lateAt = rec.logs.indexOf(QStringLiteral("[拒收] %1 (迟到的应答)").arg(frameToHex(replyFor(ContentX))));
    QVERIFY2(lateAt > 0, qPrintable(rec.logs.join('\n')));
    QVERIFY(lateAt < indexOf(rec.logs, QStringLiteral("[发] %1").arg(frameToHex(buildReadRequest(1, BlockY, 2)))));
    // Y was written once the late reply was in and the line had been quiet a while.
    QCOMPARE(m_peer->requests().size(), 2);
    QVERIFY(m_peer->requestTimes().at(1) - m_peer->replyTimes().at(0) >= kSettleQuietMs);
}

void TestReplyMatching::gapHoldsAfterHandlerRequests_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("queueFirst");
    // A and B queued; A's handler adds X: B must not start at once behind A.
    QTest::newRow("tcp, handler adds to a queue") << false << true;
    QTest::newRow("serial, handler adds to a queue") << true << true;
    // A's handler starts X on the idle link and queues B; B keeps 30 ms after X, not
    // after A, though A's gap ends first.
    QTest::newRow("tcp, handler starts one and queues one") << false << false;
    QTest::newRow("serial, handler starts one and queues one") << true << false;
}

void TestReplyMatching::gapHoldsAfterHandlerRequests()
{
    QFETCH(bool, queueFirst);
    QVERIFY(openLink());
    LinkRecorder rec(m_link.get());
    const QByteArray a = buildReadRequest(1, 1, 1);
    const QByteArray b = buildReadRequest(1, 2, 1);
    const QByteArray x = buildReadRequest(1, 3, 1);
    // X is answered a little late, so that A's 30 ms have nearly passed when it ends.
    m_peer->enqueue({PeerReply::answer(), queueFirst ? PeerReply::answer() : PeerReply::answer().delayed(25)});
    QVERIFY(m_link->request(a, [&](const QByteArray& reply) {
        rec.onResponse(1)(reply);
        QVERIFY(rec.request(x, 3));
        if (!queueFirst)
            QVERIFY(rec.request(b, 2));
    }, rec.onError(1)));
    if (queueFirst)
        QVERIFY(rec.request(b, 2));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 3, 10000);
    for (const auto& outcome : rec.outcomes)
        QVERIFY(outcome.ok);

    const QList<QByteArray> requests = m_peer->requests();
    QCOMPARE(requests, queueFirst ? (QList<QByteArray>{a, b, x}) : (QList<QByteArray>{a, x, b}));
    const QList<qint64> in = m_peer->requestTimes();
    const QList<qint64> out = m_peer->replyTimes();
    // The request the handler started on the idle link went out at once; every queued
    // one waited 30 ms after the reply before it.
    for (int i = 1; i < requests.size(); ++i) {
        const bool startedByHandler = !queueFirst && i == 1;
        if (startedByHandler)
            continue;
        QVERIFY2(in.at(i) - out.at(i - 1) >= MinimumGapMs,
                 qPrintable(QStringLiteral("request %1 started %2 ms after the reply before it")
                                .arg(i).arg(in.at(i) - out.at(i - 1))));
    }
}

QTEST_GUILESS_MAIN(TestReplyMatching)
#include "tst_replymatching.moc"
