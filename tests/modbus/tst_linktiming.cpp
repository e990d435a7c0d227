#include "linkrecorder.h"
#include "rtuframe.h"
#include "scriptedpeer.h"
#include "serialtransport.h"
#include "socatptypair.h"
#include "tcptransport.h"

#include <QtTest>
#include <memory>

// The delays the links promise, measured where the meter sees them: on the peer's clock,
// from the arrival of each request and the moment each reply was handed over. Each must
// be at least the stated value and at most a bound that only a real fault exceeds.
class TestLinkTiming : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void gapBetweenExchanges_data();
    void gapBetweenExchanges();
    void replyTimeoutBetweenWrites_data();
    void replyTimeoutBetweenWrites();

private:
    void addLinkRows();
    bool openLink(const QString& kind);

    std::unique_ptr<SocatPtyPair> m_pair;
    std::unique_ptr<ScriptedPeer> m_peer;
    std::unique_ptr<Transport> m_link;
};

namespace {

// The promised delays, written out here apart from the link's own constants.
constexpr qint64 kPromisedGapMs = 30;
constexpr qint64 kPromisedReplyTimeoutMs = 1000;

// Two time stamps of the peer, each cut to the millisecond.
constexpr qint64 kStampSlackMs = 2;

// How much sooner than promised a delay may look from the peer's side: its stamps are
// taken when its event loop reads the frame, which a loaded machine delays by a few
// milliseconds. A coarse timer, up to 5 % early, still shows.
qint64 lowerBound(qint64 statedMs)
{
    return statedMs - kStampSlackMs - statedMs / 50;
}

// The generous upper bound of a promised delay.
qint64 upperBound(qint64 statedMs)
{
    return 2 * statedMs + 500;
}

QString band(qint64 measured, qint64 stated)
{
    return QStringLiteral("%1 ms, promised %2 ms (band %3..%4)")
        .arg(measured)
        .arg(stated)
        .arg(lowerBound(stated))
        .arg(upperBound(stated));
}

} // namespace

void TestLinkTiming::init()
{
    m_peer = std::make_unique<ScriptedPeer>();
}

void TestLinkTiming::cleanup()
{
    m_link.reset();
    m_peer.reset();
    m_pair.reset();
}

void TestLinkTiming::addLinkRows()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("tcp") << "tcp";
    QTest::newRow("serial") << "serial";
}

bool TestLinkTiming::openLink(const QString& kind)
{
    if (kind == QLatin1String("tcp")) {
        const quint16 port = m_peer->listen();
        auto tcp = std::make_unique<TcpTransport>();
        const bool ok = port != 0 && tcp->connectTo(QStringLiteral("127.0.0.1"), port);
        m_link = std::move(tcp);
        return ok;
    }
    m_pair = std::make_unique<SocatPtyPair>();
    if (!m_pair->start()) {
        qWarning() << m_pair->errorString();
        return false;
    }
    auto serial = std::make_unique<SerialTransport>();
    const bool ok = m_peer->attachSerial(m_pair->secondDevice(), 115200)
        && serial->open(m_pair->firstDevice(), 115200);
    m_link = std::move(serial);
    return ok;
}

void TestLinkTiming::gapBetweenExchanges_data()
{
    addLinkRows();
}

void TestLinkTiming::gapBetweenExchanges()
{
    QFETCH(QString, kind);
    QVERIFY(openLink(kind));
    LinkRecorder rec(m_link.get());
    constexpr int kRequests = 6;
    for (int i = 0; i < kRequests; ++i)
        QVERIFY(rec.request(buildReadRequest(1, quint16(i), 2), i));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), kRequests, 20000);
    QCOMPARE(m_peer->requests().size(), kRequests);
    for (int i = 1; i < kRequests; ++i) {
        const qint64 gap = m_peer->requestTimes().at(i) - m_peer->replyTimes().at(i - 1);
        QVERIFY2(gap >= lowerBound(kPromisedGapMs) && gap <= upperBound(kPromisedGapMs),
                 qPrintable(QStringLiteral("request %1: ").arg(i) + band(gap, kPromisedGapMs)));
    }
}

void TestLinkTiming::replyTimeoutBetweenWrites_data()
{
    addLinkRows();
}

// An unanswered request is written again once its reply time-out has run out, and the
// third silence ends it.
void TestLinkTiming::replyTimeoutBetweenWrites()
{
    QFETCH(QString, kind);
    QVERIFY(openLink(kind));
    LinkRecorder rec(m_link.get());
    m_peer->enqueue({PeerReply::silent(), PeerReply::silent(), PeerReply::silent()});
    const QByteArray silent = buildReadRequest(1, 0, 1);
    QVERIFY(rec.request(silent, 1));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 20000);
    QCOMPARE(rec.outcomes.first().reason, QStringLiteral("响应超时"));
    QCOMPARE(m_peer->requests(), (QList<QByteArray>{silent, silent, silent}));
    const QList<qint64> times = m_peer->requestTimes();
    for (int i = 1; i < times.size(); ++i) {
        const qint64 waited = times.at(i) - times.at(i - 1);
        QVERIFY2(waited >= lowerBound(kPromisedReplyTimeoutMs) && waited <= upperBound(kPromisedReplyTimeoutMs),
                 qPrintable(QStringLiteral("write %1: ").arg(i + 1) + band(waited, kPromisedReplyTimeoutMs)));
    }
}

QTEST_GUILESS_MAIN(TestLinkTiming)
#include "tst_linktiming.moc"
