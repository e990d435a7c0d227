#include "modelregistry.h"
#include "multimeterrules.h"
#include "multimetersession.h"
#include "simprocess.h"
#include "tcptransport.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

constexpr int kWaitMs = 30000;
constexpr int kPolls = 60;

MeterDevice tcpMeter(quint16 port)
{
    MeterDevice m;
    m.name = QStringLiteral("M");
    m.addr = 1;
    m.host = QStringLiteral("127.0.0.1");
    m.port = port;
    return m;
}

// A TCP session with one 5120A meter on port, its connect finished.
bool connectOne(MultiMeterSession& session, quint16 port)
{
    session.setTcpMode(true);
    session.setProfile(createProfile(QStringLiteral("5120A/5128A")));
    QSignalSpy finished(&session, &MultiMeterSession::tcpConnectFinished);
    session.connectTcp({tcpMeter(port)});
    return (finished.count() == 1 || finished.wait(kWaitMs)) && session.isConnected();
}

} // namespace

// The multi-meter procedure on its own, against the simulator.
class TstMultiMeterSession : public QObject
{
    Q_OBJECT
private slots:
    void failuresCountFromTheLastAnswer();
    void absurdIntervalsStillSample_data();
    void absurdIntervalsStillSample();
    void repliesFollowTheirMeterThroughAnEdit();
};

void TstMultiMeterSession::failuresCountFromTheLastAnswer()
{
    // Exceptions at random (seeded), each one a failed poll: a meter goes offline only
    // after kOfflineFailLimit failures in a row, however many there are in all.
    SimProcess sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5120A", "--exception-rate", "0.3", "--seed", "7", "--verbose"}));
    MultiMeterSession session;
    QVERIFY(connectOne(session, sim.port()));
    session.stopPolling();
    QTRY_COMPARE_WITH_TIMEOUT(session.tcpLink(0)->pendingCount(), 0, kWaitMs);
    sim.process().readAllStandardError();

    int wentOffline = 0;
    bool online = session.meters().at(0).online;
    QVERIFY(online);
    connect(&session, &MultiMeterSession::onlineCountChanged, this, [&] {
        const bool now = session.meters().value(0).online;
        if (online && !now)
            ++wentOffline;
        online = now;
    });
    int sent = 0;
    connect(session.tcpLink(0), &Transport::logMessage, this, [&](const QString& line) {
        sent += line.startsWith(QStringLiteral("[发]")) ? 1 : 0;
    });
    for (int i = 0; i < kPolls; ++i) {
        session.pollRealtime();
        QTRY_COMPARE_WITH_TIMEOUT(session.tcpLink(0)->pendingCount(), 0, kWaitMs);
    }

    // The simulator's own account of what it answered, request by request.
    QString log;
    int exceptions = 0;
    int run = 0;
    int longRuns = 0;
    int answered = 0;
    const QRegularExpression registers(QStringLiteral("-> \\d+ registers"));
    auto count = [&] {
        log += QString::fromLocal8Bit(sim.process().readAllStandardError());
        exceptions = run = longRuns = answered = 0;
        for (const QString& line : log.split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("-> exception"))) {
                ++exceptions;
                if (++run == kOfflineFailLimit)
                    ++longRuns;
            } else if (line.contains(registers)) {
                ++answered;
                run = 0;
            }
        }
        return answered + exceptions;
    };
    QTRY_COMPARE_WITH_TIMEOUT(count(), sent, kWaitMs);
    QVERIFY(sent >= kPolls / 2);
    // The seed gives failures enough to tell the rules apart.
    QVERIFY2(exceptions >= 3 * (longRuns + 2), qPrintable(QStringLiteral("%1 / %2").arg(exceptions).arg(longRuns)));
    QCOMPARE(wentOffline, longRuns);
    session.disconnectAll();
}

void TstMultiMeterSession::absurdIntervalsStillSample_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("periodMs");
    QTest::newRow("3 000 000 s") << 3000000 << kMaxSampleIntervalS * 1000;
    QTest::newRow("INT_MAX") << std::numeric_limits<int>::max() << kMaxSampleIntervalS * 1000;
    QTest::newRow("1 s") << 1 << 1000;
    QTest::newRow("negative is rotating") << -5 << 1000;
}

void TstMultiMeterSession::absurdIntervalsStillSample()
{
    QFETCH(int, seconds);
    QFETCH(int, periodMs);
    QCOMPARE(sampleIntervalMs(seconds), periodMs);
    // The first sample is taken at once whatever the period: a timer that refused its
    // interval would take none after it.
    SimProcess sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5120A"}));
    MultiMeterSession session;
    QVERIFY(connectOne(session, sim.port()));
    QSignalSpy taken(&session, &MultiMeterSession::sampleTaken);
    QVERIFY(session.startSampling(seconds));
    QVERIFY(taken.wait(kWaitMs));
    QCOMPARE(session.isRotating(), seconds <= 0);
    session.disconnectAll();
}

void TstMultiMeterSession::repliesFollowTheirMeterThroughAnEdit()
{
    // A answers slowly, B never: the list is reordered while A's replies are on their
    // way. A's values and B's failures stay with the meter they belong to, not with the
    // place in the list the request was sent from.
    SimProcess answering;
    QVERIFY(answering.start({"--port", "0", "--model", "5560", "--delay", "150"}));
    SimProcess silent;
    QVERIFY(silent.start({"--port", "0", "--model", "5560", "--drop", "1"}));
    MultiMeterSession session;
    session.setTcpMode(true);
    session.setProfile(createProfile(QStringLiteral("5560")));
    QSignalSpy finished(&session, &MultiMeterSession::tcpConnectFinished);
    MeterDevice a = tcpMeter(answering.port());
    a.name = QStringLiteral("A");
    MeterDevice b = tcpMeter(silent.port());
    b.name = QStringLiteral("B");
    session.connectTcp({a, b});
    QVERIFY(finished.count() == 1 || finished.wait(kWaitMs));
    QCOMPARE(session.onlineCount(), 2);
    session.stopPolling();
    session.tcpLink(1)->setReplyTimeout(400);
    QTRY_COMPARE_WITH_TIMEOUT(session.tcpLink(0)->pendingCount() + session.tcpLink(1)->pendingCount(), 0, kWaitMs);
    const int blocks = session.profile()->units().size();
    QVERIFY(blocks > 1);
    QVERIFY(!session.meters().at(0).values.isEmpty());
    QVERIFY(session.meters().at(1).values.isEmpty());
    QCOMPARE(session.meters().at(1).failCount, blocks);
    QVERIFY(!session.meters().at(1).online);

    session.pollRealtime();
    QVERIFY(session.tcpLink(0)->pendingCount() > 0);
    // Whether offline B took part in this cycle is the staggering rule's to say.
    const bool bPolled = shouldPollMeter(false, 0, false, blocks, 1, session.pollCycle());
    QCOMPARE(session.tcpLink(1)->pendingCount() > 0, bPolled);
    session.replaceMeters({b, a});
    QCOMPARE(session.meters().at(0).name, QStringLiteral("B"));
    TcpTransport* linkA = session.tcpLink(1);
    TcpTransport* linkB = session.tcpLink(0);
    QTRY_COMPARE_WITH_TIMEOUT(linkA->pendingCount() + linkB->pendingCount(), 0, kWaitMs);
    QCOMPARE(linkA->counters().replies, qint64(2 * blocks));
    QCOMPARE(session.meters().at(1).failCount, 0);
    QVERIFY(session.meters().at(1).online);
    QCOMPARE(session.meters().at(1).values.size(), session.profile()->realtimeRegisters().size());
    // B has answered nothing: it holds no value and has failed every block it was asked.
    QVERIFY(session.meters().at(0).values.isEmpty());
    QCOMPARE(session.meters().at(0).failCount, blocks * (bPolled ? 2 : 1));
    QVERIFY(!session.meters().at(0).online);
    session.disconnectAll();
}

QTEST_GUILESS_MAIN(TstMultiMeterSession)
#include "tst_multimetersession.moc"
