/*
 * Scans for the meters of a simulator at the far end of a pty pair, both without a connection and
 * over a link the session already holds. The pty pair and the simulator start once and serve all
 * the tests, while each test gets its own session and scan. A test starts the scan, lets it end by
 * itself, by cancel or by loss of the link, and then checks the outcome and the state the session
 * is left in.
 */
#include "harmonicread.h"
#include "meterscan.h"
#include "metersession.h"
#include "modelregistry.h"
#include "serialtransport.h"
#include "simprocess.h"
#include "socatptypair.h"
#include "tst_scan_support.h"

#include <QSignalSpy>
#include <QtTest>

// QSignalSpy keeps signal arguments as QVariant, which needs the type declared here and registered
// in initTestCase().
Q_DECLARE_METATYPE(ScanFind)

using namespace ScanTests;

// The scan as a procedure of the session: meters at 3, 17 and 200 on a pty at 9600 baud.
class TestMeterScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void disconnectedScanUsesAProbeLink();
    void connectedScanGivesTheLinkBack();
    void otherProceduresAreRefusedMeanwhile();
    void linkLostEndsTheScan();

private:
    bool connectSession();

    SocatPtyPair m_pair;
    SimProcess m_sim;
    MeterSession* m_session = nullptr;
    MeterScan* m_scan = nullptr;
};

void TestMeterScan::initTestCase()
{
    qRegisterMetaType<ScanFind>();
    qRegisterMetaType<Procedure::Outcome>();
    // The pair comes first because the simulator is given its device names: it serves the second
    // end, and the tests open the first.
    QVERIFY2(m_pair.start(), qPrintable(m_pair.errorString()));
    QVERIFY2(m_sim.start({QStringLiteral("--serial"), m_pair.secondDevice(), QStringLiteral("--peer"),
                          m_pair.firstDevice(), QStringLiteral("--baud"), QStringLiteral("9600"),
                          QStringLiteral("--model"), QStringLiteral("5340A"), QStringLiteral("--address"),
                          QStringLiteral("3,17,200")},
                         3),
             qPrintable(m_sim.errorString()));
}

void TestMeterScan::init()
{
    m_session = new MeterSession(this);
    m_session->setProfile(createProfile(QStringLiteral("5340A")));
    // A link that a test drops must stay down, or the state checked afterwards would not be the
    // one the scan left.
    m_session->setAutoReconnect(false);
    m_scan = new MeterScan(m_session);
}

void TestMeterScan::cleanup()
{
    m_session->shutdown();
    delete m_session;
    m_session = nullptr;
    m_scan = nullptr;
}

bool TestMeterScan::connectSession()
{
    // The spy exists before the port is opened, so a connect sequence that finishes early is not
    // missed.
    QSignalSpy ready(m_session, &MeterSession::connectSequenceFinished);
    if (!m_session->openSerial(m_pair.firstDevice(), 9600, 3))
        return false;
    return ready.wait(kWaitMs);
}

void TestMeterScan::disconnectedScanUsesAProbeLink()
{
    QSignalSpy up(m_session, &MeterSession::linkUp);
    QSignalSpy finished(m_scan, &Procedure::finished);
    // start() returns the reason for a refusal; an empty text means the scan runs.
    QVERIFY(m_scan->start(serialTarget(m_pair.firstDevice(), {9600}, {2, 3, 17})).isEmpty());
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.first().at(0).value<Procedure::Outcome>(), Procedure::Outcome::Done);
    // Addresses 3 and 17 answer and 2 is silent; the meter at 200 is not in the list.
    QCOMPARE(m_scan->scan()->finds().size(), 2);
    // The session never looked connected.
    QVERIFY(up.isEmpty());
    QVERIFY(!m_session->isOpen());
    QVERIFY(!m_session->exclusive());
}

void TestMeterScan::connectedScanGivesTheLinkBack()
{
    QVERIFY(connectSession());
    QVERIFY(m_session->isPolling());
    QSignalSpy finished(m_scan, &Procedure::finished);
    // With no port name the scan uses the session's open link. The simulator talks at 9600, so the
    // round at 19200 finds nothing; at 9600 addresses 3 and 200 answer and 4 does not, which makes
    // two finds.
    QVERIFY(m_scan->start(serialTarget(QString(), {19200, 9600}, {3, 4, 200})).isEmpty());
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.first().at(0).value<Procedure::Outcome>(), Procedure::Outcome::Done);
    const QVector<ScanFind> finds = m_scan->scan()->finds();
    QCOMPARE(finds.size(), 2);
    QCOMPARE(int(finds.at(0).address), 3);
    QCOMPARE(int(finds.at(1).address), 200);
    QCOMPARE(finds.at(1).baudRate, 9600);
    QVERIFY(m_session->isOpen());
    QCOMPARE(m_session->serialLink()->baudRate(), 9600);
    // Polling goes on where it paused: fresh values of the meter at address 3.
    QSignalSpy values(m_session, &MeterSession::realtimeValues);
    QVERIFY(values.wait(kWaitMs));
}

void TestMeterScan::otherProceduresAreRefusedMeanwhile()
{
    QVERIFY(connectSession());
    QSignalSpy refused(m_session, &MeterSession::refused);
    QSignalSpy finished(m_scan, &Procedure::finished);
    // No simulated meter has an address from 100 to 110, and the test waits for nothing before
    // cancel(), so the scan is still under way at each check in between.
    QVERIFY(m_scan->start(serialTarget(QString(), {2400}, ScanPlan::addressRange(100, 110))).isEmpty());
    QVERIFY(!m_session->harmonicRead()->start(0));
    QCOMPARE(refused.size(), 1);
    // The text begins with what is running, a scan for meters, not with what was refused.
    QVERIFY2(refused.first().at(0).toString().startsWith(QStringLiteral("正在扫描仪表")),
             qPrintable(refused.first().at(0).toString()));
    MeterScan second(m_session);
    QVERIFY(!second.start(serialTarget(QString(), {9600}, {3})).isEmpty());
    m_scan->cancel();
    // Checked without a wait: cancel() has to emit finished before it returns.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).value<Procedure::Outcome>(), Procedure::Outcome::Cancelled);
    QVERIFY(!m_session->exclusive());
    // The scan was working at 2400, so this shows that a cancelled scan restores the rate too.
    QCOMPARE(m_session->serialLink()->baudRate(), 9600);
}

void TestMeterScan::linkLostEndsTheScan()
{
    QVERIFY(connectSession());
    QSignalSpy finished(m_scan, &Procedure::finished);
    // Dropping the link from the scan's own progress signal places the loss in the middle of the
    // scan.
    connect(m_scan->scan(), &AddressScan::progress, m_session, [this] { m_session->disconnectLink(); });
    QVERIFY(m_scan->start(serialTarget(QString(), {2400}, ScanPlan::addressRange(100, 110))).isEmpty());
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(finished.first().at(0).value<Procedure::Outcome>(), Procedure::Outcome::LinkLost);
    QVERIFY(!m_session->exclusive());
}

QTEST_GUILESS_MAIN(TestMeterScan)
#include "tst_meterscan.moc"
