/*
 * Tests the simulator as a separate program: its command line, exit codes and log, and the Modbus
 * RTU frames it answers over TCP. Option parsing is also checked directly, without a process. The
 * network tests start the program on port 0, so the system picks free ports, then read the chosen
 * ports back and connect to them. Reply lengths are worked out in advance, because a TCP stream
 * does not mark where a frame ends.
 */
#include "rtuframe.h"
#include "simoptions.h"
#include "simprocess.h"

#include <QTcpSocket>
#include <QtTest>

namespace {

// Limits a single wait, not a whole test: a reply that arrives in pieces can take longer in total.
constexpr int kWaitMs = 10000;

// Collects data until replyLength bytes are there, since TCP may deliver a frame in pieces. A read
// reply has 5 bytes of framing plus 2 per register, so two registers make 9. If a wait runs out,
// the shorter data is returned and the caller's check on size or content fails.
QByteArray ask(QTcpSocket& socket, const QByteArray& request, int replyLength)
{
    socket.write(request);
    QByteArray reply;
    while (reply.size() < replyLength && socket.waitForReadyRead(kWaitMs))
        reply += socket.readAll();
    return reply;
}

bool connectTo(QTcpSocket& socket, quint16 port)
{
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(kWaitMs);
}

} // namespace

class TestSimProcess : public QObject
{
    Q_OBJECT

private slots:
    void helpNamesEveryOption();
    void refusesBadOptions_data();
    void refusesBadOptions();
    void parsesOptions();
    void severalMetersOnTheirOwnPorts();
    void severalClientsAtOnce();
    void verboseLogsEveryRequest();
};

// Help counts as a success: it goes to standard output with exit code 0, unlike the refusals
// below.
void TestSimProcess::helpNamesEveryOption()
{
    QProcess sim;
    sim.start(SimProcess::program(), {QStringLiteral("--help")});
    QVERIFY(sim.waitForFinished(kWaitMs));
    QCOMPARE(sim.exitCode(), 0);
    const QString help = QString::fromUtf8(sim.readAllStandardOutput());
    for (const char* option : {"--model", "--address", "--meters", "--port", "--listen", "--serial", "--baud", "--peer",
                               "--records", "--empty-records", "--log-interval", "--seed", "--drop", "--corrupt",
                               "--exception-rate", "--garbage", "--delay", "--jitter", "--split",
                               "--disconnect-after", "--verbose"})
        QVERIFY2(help.contains(QString::fromLatin1(option)), option);
}

// Exit code 2 stands for options that are wrong in themselves, 1 for options that are well formed
// but name a device that cannot be used. Ten meters from address 240 would reach 249, past 247,
// the last Modbus slave address.
void TestSimProcess::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("unknown model") << QStringList{QStringLiteral("--model"), QStringLiteral("5999")} << 2;
    QTest::newRow("probability above 1") << QStringList{QStringLiteral("--drop"), QStringLiteral("1.5")} << 2;
    QTest::newRow("address 0") << QStringList{QStringLiteral("--address"), QStringLiteral("0")} << 2;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--colour")} << 2;
    QTest::newRow("bus past address 247") << QStringList{QStringLiteral("--serial"), QStringLiteral("/dev/null"),
                                                         QStringLiteral("--address"), QStringLiteral("240"),
                                                         QStringLiteral("--meters"), QStringLiteral("10")}
                                          << 2;
    QTest::newRow("address twice") << QStringList{QStringLiteral("--address"), QStringLiteral("3,17,3")} << 2;
    QTest::newRow("address list with meters") << QStringList{QStringLiteral("--address"), QStringLiteral("3,17"),
                                                             QStringLiteral("--meters"), QStringLiteral("2")}
                                              << 2;
    QTest::newRow("peer without serial") << QStringList{QStringLiteral("--peer"), QStringLiteral("/dev/null")} << 2;
    QTest::newRow("peer not a terminal") << QStringList{QStringLiteral("--serial"), QStringLiteral("/dev/ptmx"),
                                                        QStringLiteral("--peer"), QStringLiteral("/dev/null")}
                                         << 1;
    QTest::newRow("missing device") << QStringList{QStringLiteral("--serial"), QStringLiteral("/dev/no-such-tty")} << 1;
}

void TestSimProcess::refusesBadOptions()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QProcess sim;
    sim.start(SimProcess::program(), args);
    // This also catches a bad option that is accepted: the simulator would then keep running and
    // the wait would time out.
    QVERIFY(sim.waitForFinished(kWaitMs));
    QCOMPARE(sim.exitCode(), exitCode);
    QVERIFY(sim.readAllStandardOutput().isEmpty());
    QVERIFY(sim.readAllStandardError().startsWith("meter-sim: "));
}

void TestSimProcess::parsesOptions()
{
    SimOptions o;
    QString error;
    // The first list entry is the program name, as in argv, so this parse has no options and shows
    // the defaults.
    QVERIFY(o.parse({QStringLiteral("meter-sim")}, &error));
    QCOMPARE(o.model, QStringLiteral("5560"));
    QCOMPARE(o.port, 2000);
    QCOMPARE(o.address, 1);
    QCOMPARE(o.listen, QStringLiteral("127.0.0.1"));
    QVERIFY(!o.faults.any());

    SimOptions p;
    QVERIFY(p.parse({QStringLiteral("meter-sim"), QStringLiteral("--model"), QStringLiteral("5120A/5128A"),
                     QStringLiteral("--jitter"), QStringLiteral("30"), QStringLiteral("--split"),
                     QStringLiteral("--records"), QStringLiteral("5000"), QStringLiteral("--empty-records"),
                     QStringLiteral("7")},
                    &error));
    QCOMPARE(p.model, QStringLiteral("5120A/5128A"));
    QCOMPARE(p.faults.jitterMs, 30);
    QVERIFY(p.faults.split);
    QCOMPARE(p.records, 5000);
    QCOMPARE(p.emptyRecords, 7);
    // Either half of a double model name finds the profile, whatever the letter case, and
    // surrounding blanks such as the trailing one below are dropped.
    QCOMPARE(SimOptions::resolveModel(QStringLiteral("5128a")), QStringLiteral("5120A/5128A"));
    QCOMPARE(SimOptions::resolveModel(QStringLiteral("5560 ")), QStringLiteral("5560"));
}

void TestSimProcess::severalMetersOnTheirOwnPorts()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--model"), QStringLiteral("5340A"), QStringLiteral("--port"),
                        QStringLiteral("0"), QStringLiteral("--meters"), QStringLiteral("3"),
                        QStringLiteral("--address"), QStringLiteral("7")},
                       3),
             qPrintable(sim.errorString()));
    QCOMPARE(sim.lines().first(), QStringLiteral("listening 127.0.0.1:%1 model 5340A address 7").arg(sim.port()));
    const QVector<quint16> ports = sim.ports();
    // A set drops duplicates, so a size of 3 proves that the three ports differ.
    QCOMPARE(QSet<quint16>(ports.begin(), ports.end()).size(), 3);
    // Each meter has its own settings: a write on one port is not seen on the others.
    QTcpSocket first, second;
    QVERIFY(connectTo(first, sim.ports().at(0)));
    QVERIFY(connectTo(second, sim.ports().at(1)));
    // The reply to a write has a fixed 8 bytes: address, function, start, count and checksum. All
    // the meters here use address 7, so only the port tells them apart, and the second must still
    // show its initial 1.0.
    QCOMPARE(ask(first, buildWriteRequest(7, 0x0042, floatToRegisters(4.0f)), 8).size(), 8);
    QCOMPARE(decodeRegisters(ask(first, buildReadRequest(7, 0x0042, 2), 9)), floatToRegisters(4.0f));
    QCOMPARE(decodeRegisters(ask(second, buildReadRequest(7, 0x0042, 2), 9)), floatToRegisters(1.0f));
}

void TestSimProcess::severalClientsAtOnce()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--delay"), QStringLiteral("50")}),
             qPrintable(sim.errorString()));
    QTcpSocket a, b;
    QVERIFY(connectTo(a, sim.port()));
    QVERIFY(connectTo(b, sim.port()));
    // Both ask before either is answered; each gets its own reply.
    a.write(buildReadRequest(1, 0x0002, 3));
    b.write(buildReadRequest(1, 0x1000, 4));
    QByteArray ra, rb;
    // The expected sizes are 5 + 2 × 3 = 11 and 5 + 2 × 4 = 13 bytes. Waiting on the first socket
    // does not lose the second reply, which stays buffered until its own loop reads it.
    while (ra.size() < 11 && a.waitForReadyRead(kWaitMs))
        ra += a.readAll();
    while (rb.size() < 13 && b.waitForReadyRead(kWaitMs))
        rb += b.readAll();
    QCOMPARE(registerText(decodeRegisters(ra), 0, 3), QStringLiteral("5560"));
    QCOMPARE(decodeRegisters(rb).size(), 4);
}

void TestSimProcess::verboseLogsEveryRequest()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--verbose")}),
             qPrintable(sim.errorString()));
    QTcpSocket socket;
    QVERIFY(connectTo(socket, sim.port()));
    // 33 registers make 5 + 66 = 71 bytes. An exception reply has just 5: address, function, code
    // and a two-byte checksum.
    QCOMPARE(ask(socket, buildReadRequest(1, 0x0002, 33), 71).size(), 71);
    QCOMPARE(ask(socket, buildReadRequest(1, 0x5000, 1), 5).size(), 5);
    // No meter has address 9, so no reply comes and waiting for one would only cost the timeout.
    // The next request follows at once, and its 7-byte answer shows that the simulator has dealt
    // with both frames.
    socket.write(buildReadRequest(9, 0x0002, 1));
    QCOMPARE(ask(socket, buildReadRequest(1, 0x0002, 1), 7).size(), 7);
    // The process is stopped before its error output is read, so the log is complete when the
    // lines are counted. The unanswered request must be logged too, which makes four.
    sim.process().stop();
    const QStringList lines = QString::fromUtf8(sim.process().readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.at(0).contains(QStringLiteral("slave 1 fn 0x03 start 0x0002 count 33 -> 33 registers")));
    QVERIFY(lines.at(1).contains(QStringLiteral("-> exception 02")));
    QVERIFY(lines.at(2).contains(QStringLiteral("slave 9")));
}

QTEST_GUILESS_MAIN(TestSimProcess)
#include "tst_simprocess.moc"
