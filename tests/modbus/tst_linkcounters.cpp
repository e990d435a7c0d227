#include "linkrecorder.h"
#include "rtuframe.h"
#include "serialtransport.h"
#include "simprocess.h"
#include "socatptypair.h"
#include "tcptransport.h"

#include <QtTest>
#include <memory>

// The link's counters against what the meter simulator says it did, request by request,
// in its --verbose log: faults drawn with a fixed seed, over TCP and over a serial line.
class TstLinkCounters : public QObject
{
    Q_OBJECT
private slots:
    void countersMatchSimulator_data();
    void countersMatchSimulator();
    void resetAndReopen();
};

namespace {

constexpr int kRequests = 60;
constexpr int kDelayMs = 5;
constexpr int kRunTimeoutMs = 120000;

// What the simulator's request log says it did.
struct SimTally
{
    int served = 0;       // requests it received
    int dropped = 0;      // not answered
    int badCrc = 0;       // answered with a wrong CRC
    int exceptions = 0;   // answered with an exception
    int replies = 0;      // answered normally
};

SimTally tally(const QByteArray& log)
{
    SimTally t;
    const QList<QByteArray> lines = log.split('\n');
    for (const QByteArray& l : lines) {
        if (!l.contains(" fn 0x"))
            continue;
        ++t.served;
        if (l.contains("dropped"))
            ++t.dropped;
        else if (l.contains("bad CRC"))
            ++t.badCrc;
        else if (l.contains("-> exception"))
            ++t.exceptions;
        else
            ++t.replies;
    }
    return t;
}

} // namespace

void TstLinkCounters::countersMatchSimulator_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<QString>("seed");
    QTest::newRow("tcp") << false << "11";
    QTest::newRow("serial") << true << "23";
}

void TstLinkCounters::countersMatchSimulator()
{
    QFETCH(bool, serial);
    QFETCH(QString, seed);
    const QStringList faults{"--model", "5340A", "--verbose", "--seed", seed, "--drop", "0.03",
                             "--corrupt", "0.15", "--exception-rate", "0.15", "--delay", QString::number(kDelayMs)};
    SimProcess sim;
    SocatPtyPair pair;
    std::unique_ptr<QueuedTransport> link;
    if (serial) {
        QVERIFY2(pair.start(), qPrintable(pair.errorString()));
        QVERIFY2(sim.start(faults + QStringList{"--serial", pair.secondDevice()}), qPrintable(sim.errorString()));
        auto* s = new SerialTransport;
        link.reset(s);
        QVERIFY(s->open(pair.firstDevice(), 115200));
    } else {
        QVERIFY2(sim.start(faults + QStringList{"--port", "0"}), qPrintable(sim.errorString()));
        auto* t = new TcpTransport;
        link.reset(t);
        QVERIFY(t->connectTo(QStringLiteral("127.0.0.1"), sim.port()));
    }
    LinkRecorder recorder(link.get());
    for (int i = 0; i < kRequests; ++i)
        QVERIFY(recorder.request(buildReadRequest(1, 0x0002, 33), i));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.outcomes.size(), kRequests, kRunTimeoutMs);

    const SimTally sim1 = tally(sim.process().readAllStandardError());
    const LinkCounters c = link->counters();
    // The seed must give every kind of fault at least once, or the test shows nothing.
    QVERIFY(sim1.dropped > 0 && sim1.badCrc > 0 && sim1.exceptions > 0);
    QCOMPARE(c.requests, qint64(kRequests));
    QCOMPARE(c.requests + c.retransmissions, qint64(sim1.served));
    QCOMPARE(c.timeouts, qint64(sim1.dropped));
    QCOMPARE(c.crcFailures, qint64(sim1.badCrc));
    QCOMPARE(c.exceptions, qint64(sim1.exceptions));
    QCOMPARE(c.replies, qint64(sim1.replies));
    QCOMPARE(c.rejected, qint64(0));
    QCOMPARE(c.roundTrips, c.replies + c.exceptions);
    // The simulator waits kDelayMs before every reply; none waits for a time-out.
    QVERIFY2(c.lastRoundTripMs >= kDelayMs && c.meanRoundTripMs() >= kDelayMs, qPrintable(QString::number(c.meanRoundTripMs())));
    QVERIFY(c.maxRoundTripMs >= c.meanRoundTripMs() && c.maxRoundTripMs < 1000);
    int okOutcomes = 0;
    for (const LinkRecorder::Outcome& o : qAsConst(recorder.outcomes))
        okOutcomes += o.ok ? 1 : 0;
    QCOMPARE(qint64(okOutcomes), c.replies);
}

void TstLinkCounters::resetAndReopen()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--model", "5340A", "--port", "0"}), qPrintable(sim.errorString()));
    TcpTransport link;
    QVERIFY(link.connectTo(QStringLiteral("127.0.0.1"), sim.port()));
    LinkRecorder recorder(&link);
    QVERIFY(recorder.request(buildReadRequest(1, 0x0002, 33), 1));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.outcomes.size(), 1, 10000);
    QCOMPARE(link.counters().requests, qint64(1));
    QCOMPARE(link.counters().replies, qint64(1));

    link.resetCounters();
    QCOMPARE(link.counters().requests, qint64(0));
    QCOMPARE(link.counters().roundTrips, qint64(0));
    QVERIFY(recorder.request(buildReadRequest(1, 0x0002, 33), 2));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.outcomes.size(), 2, 10000);
    QCOMPARE(link.counters().requests, qint64(1));

    // Kept after a close, for reading what happened; counted afresh from the next open.
    link.close();
    QCOMPARE(link.counters().replies, qint64(1));
    QVERIFY(link.connectTo(QStringLiteral("127.0.0.1"), sim.port()));
    QCOMPARE(link.counters().requests, qint64(0));
    QCOMPARE(link.counters().replies, qint64(0));
}

QTEST_GUILESS_MAIN(TstLinkCounters)
#include "tst_linkcounters.moc"
