/*
 * Runs address scans against two simulators, one on a serial pty pair and one on TCP, both
 * answering at addresses 3, 17 and 200. The simulators start once in initTestCase and serve all
 * the slots, while each slot makes its own link and scan, so counters and finds begin at zero.
 * Scans report through signals and need a running event loop, which the waits on signal spies
 * provide. Afterwards the slots compare the outcome, the finds, the counters and the state the
 * link was left in.
 */
#include "scanplan.h"
#include "serialtransport.h"
#include "simprocess.h"
#include "socatptypair.h"
#include "tst_scan_support.h"
#include "tcptransport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

// Lets a ScanFind be held in a QVariant, the form in which QSignalSpy keeps signal arguments.
Q_DECLARE_METATYPE(ScanFind)

using namespace ScanTests;

namespace {

// Around each meter and the ends of the range, so that a wrong address or rate shows.
QVector<quint8> probeAddresses()
{
    return {1, 2, 3, 4, 16, 17, 18, 199, 200, 201, 247};
}

// Runs one scan to its end; false when it did not end within the wait.
bool runScan(AddressScan& scan, const ScanTarget& target, SerialTransport* serial, TcpTransport* tcp,
             AddressScan::Outcome* outcome, QString* message = nullptr)
{
    // The spy has to be in place before start(). Its wait() counts only signals that arrive while
    // it waits, so this relies on the scan ending from the event loop and not inside start().
    QSignalSpy finished(&scan, &AddressScan::finished);
    if (!scan.start(target, serial, tcp) || !finished.wait(kWaitMs))
        return false;
    *outcome = finished.first().at(0).value<AddressScan::Outcome>();
    // On a false return neither outcome nor message has been written, so callers check the result
    // first.
    if (message)
        *message = finished.first().at(1).toString();
    return true;
}

QStringList findTexts(const QVector<ScanFind>& finds)
{
    // One text for each find, in the order of the list, so a comparison checks the order too.
    // "17@9600 5341 5340A" is address 17 at 9600 baud, then the model text and the model name;
    // over TCP the rate reads 0.
    QStringList texts;
    for (const ScanFind& f : finds)
        texts << QStringLiteral("%1@%2 %3 %4").arg(f.address).arg(f.baudRate).arg(f.modelText, f.modelName);
    return texts;
}
} // namespace

// Meters at addresses 3, 17 and 200 on a pty line at 9600 baud, and behind one TCP port.
class TestAddressScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void findsTheMetersAtTheirRate();
    void wrongRateFindsNothing();
    void stopsAtTheFirstFind();
    void cancelStopsWithinOneProbe();
    void openLinkGetsItsRateBack();
    void overTcp();
    void tcpConnectFailure();

private:
    // Declared before the simulators on purpose of lifetime: members are destroyed in reverse
    // order, so the simulator on the line goes before the line itself.
    SocatPtyPair m_pair;
    SimProcess m_serialSim;
    SimProcess m_tcpSim;
};

void TestAddressScan::initTestCase()
{
    qRegisterMetaType<ScanFind>();
    // The pair must run first, because its device names become arguments of the serial simulator.
    // The simulator takes the second end and the scans open the first.
    QVERIFY2(m_pair.start(), qPrintable(m_pair.errorString()));
    QVERIFY2(m_serialSim.start({QStringLiteral("--serial"), m_pair.secondDevice(), QStringLiteral("--peer"),
                                m_pair.firstDevice(), QStringLiteral("--baud"), QStringLiteral("9600"),
                                QStringLiteral("--model"), QStringLiteral("5340A"), QStringLiteral("--address"),
                                QStringLiteral("3,17,200")},
                               3),
             qPrintable(m_serialSim.errorString()));
    // Port 0 asks the system for a free port; overTcp() gets the number from the simulator.
    QVERIFY2(m_tcpSim.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--model"),
                             QStringLiteral("5120A"), QStringLiteral("--address"), QStringLiteral("3,17,200")},
                            3),
             qPrintable(m_tcpSim.errorString()));
}

void TestAddressScan::findsTheMetersAtTheirRate()
{
    SerialTransport link;
    AddressScan scan;
    QSignalSpy progress(&scan, &AddressScan::progress);
    AddressScan::Outcome outcome {};
    // Both rates are probed but the meters talk at 9600, so each must be found once and with that
    // rate.
    QVERIFY(runScan(scan, serialTarget(m_pair.firstDevice(), {19200, 9600}, probeAddresses()), &link, nullptr,
                    &outcome));
    QCOMPARE(outcome, AddressScan::Outcome::Done);
    QCOMPARE(findTexts(scan.finds()), (QStringList{QStringLiteral("3@9600 5341 5340A"),
                                                   QStringLiteral("17@9600 5341 5340A"),
                                                   QStringLiteral("200@9600 5341 5340A")}));
    // Two rates times eleven addresses make 22 probes, with one progress signal for each.
    QCOMPARE(progress.size(), 22);
    QCOMPARE(progress.last().at(0).toInt(), 22);
    QCOMPARE(progress.last().at(1).toInt(), 22);
    // The scan opened the port, so it closes it again.
    QVERIFY(!link.isOpen());
    QCOMPARE(scan.garbledProbes(), 0);
}

void TestAddressScan::wrongRateFindsNothing()
{
    SerialTransport link;
    AddressScan scan;
    AddressScan::Outcome outcome {};
    // These are the very addresses that answer at 9600, so only the rate can account for an empty
    // result.
    QVERIFY(runScan(scan, serialTarget(m_pair.firstDevice(), {115200}, {3, 17, 200}), &link, nullptr, &outcome));
    QCOMPARE(outcome, AddressScan::Outcome::Done);
    QVERIFY(scan.finds().isEmpty());
    // Each silent address cost one write: no retransmission.
    QCOMPARE(link.counters().requests, 3);
    QCOMPARE(link.counters().retransmissions, 0);
}

void TestAddressScan::stopsAtTheFirstFind()
{
    SerialTransport link;
    AddressScan scan;
    ScanTarget target = serialTarget(m_pair.firstDevice(), {9600}, ScanPlan::addressRange(1, 247));
    target.stopAtFirst = true;
    AddressScan::Outcome outcome {};
    QVERIFY(runScan(scan, target, &link, nullptr, &outcome));
    QCOMPARE(findTexts(scan.finds()), QStringList{QStringLiteral("3@9600 5341 5340A")});
    // The addresses run upward from 1, so the meter at 3 is met by the third probe. The total
    // stays at the planned 247 although the scan ends early.
    QCOMPARE(scan.probesDone(), 3);
    QCOMPARE(scan.probesTotal(), 247);
}

void TestAddressScan::cancelStopsWithinOneProbe()
{
    SerialTransport link;
    AddressScan scan;
    QSignalSpy finished(&scan, &AddressScan::finished);
    ScanTarget target;
    target.portName = m_pair.firstDevice();
    target.baudRates = {2400};   // the slowest probes: 345 ms each
    // No meter answers in this range. Its 51 addresses would take about 17.6 seconds at 345 ms
    // each, so a scan that ignored cancel() would show in the outcome and the probe count.
    target.addresses = ScanPlan::addressRange(100, 150);
    // -1 means not cancelled yet. Only the first progress signal sets it, so a later one could not
    // hide when the cancel came.
    int cancelledAfter = -1;
    connect(&scan, &AddressScan::progress, &scan, [&](int done) {
        if (cancelledAfter < 0) {
            cancelledAfter = done;
            // Called from inside the scan's own signal, so cancel() has to cope with a scan that
            // is in the middle of a step.
            scan.cancel();
        }
    });
    QVERIFY(scan.start(target, &link, nullptr));
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(cancelledAfter, 1);
    QCOMPARE(finished.first().at(0).value<AddressScan::Outcome>(), AddressScan::Outcome::Cancelled);
    QCOMPARE(scan.probesDone(), 1);
    QVERIFY(!scan.isRunning());
    QVERIFY(!link.isOpen());
    // The probe that was written next is not waited for.
    QVERIFY(link.counters().requests <= 2);
}

void TestAddressScan::openLinkGetsItsRateBack()
{
    SerialTransport link;
    QVERIFY(link.open(m_pair.firstDevice(), 38400));
    // Made after open(), so it records only what the scan causes; an empty spy at the end means
    // that the link was not closed and reopened on the way.
    QSignalSpy closed(&link, &Transport::connectedChanged);
    AddressScan scan;
    AddressScan::Outcome outcome {};
    // The empty port name goes with a link that is already open. Its 38400 differs from the
    // scanned 9600, so a rate that was not put back would show.
    QVERIFY(runScan(scan, serialTarget(QString(), {9600}, {17}), &link, nullptr, &outcome));
    QCOMPARE(findTexts(scan.finds()), QStringList{QStringLiteral("17@9600 5341 5340A")});
    QVERIFY(link.isOpen());
    QCOMPARE(link.baudRate(), 38400);
    QVERIFY(closed.isEmpty());
}

void TestAddressScan::overTcp()
{
    TcpTransport link;
    AddressScan scan;
    QSignalSpy found(&scan, &AddressScan::found);
    ScanTarget target;
    target.tcp = true;
    target.host = QStringLiteral("127.0.0.1");
    target.port = m_tcpSim.port();
    target.addresses = {2, 3, 17, 18, 200};
    AddressScan::Outcome outcome {};
    QVERIFY(runScan(scan, target, nullptr, &link, &outcome));
    QCOMPARE(outcome, AddressScan::Outcome::Done);
    QCOMPARE(findTexts(scan.finds()), (QStringList{QStringLiteral("3@0 5121 5120A/5128A"),
                                                   QStringLiteral("17@0 5121 5120A/5128A"),
                                                   QStringLiteral("200@0 5121 5120A/5128A")}));
    // Five addresses were probed, but the signal comes for the three meters alone, not for 2 and
    // 18.
    QCOMPARE(found.size(), 3);
    QVERIFY(!link.isOpen());
}

void TestAddressScan::tcpConnectFailure()
{
    // A port on loopback that nothing listens on: taken from a server that is closed again.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    // Read before close(), since a server that no longer listens reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    TcpTransport link;
    AddressScan scan;
    ScanTarget target;
    target.tcp = true;
    target.host = QStringLiteral("127.0.0.1");
    target.port = port;
    target.addresses = {1};
    AddressScan::Outcome outcome {};
    QString message;
    QVERIFY(runScan(scan, target, nullptr, &link, &outcome, &message));
    QCOMPARE(outcome, AddressScan::Outcome::Failed);
    QVERIFY2(message.contains(QString::number(port)), qPrintable(message));
}

QTEST_GUILESS_MAIN(TestAddressScan)
#include "tst_addressscan.moc"
