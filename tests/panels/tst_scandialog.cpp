/*
 * Runs the address scan against simulated meters, twice through the device setup dialog and once
 * on a ScanDialog alone. In the setup tests a handler registered with UserPrompt plays the user:
 * it has to be installed before devScanBtn is clicked, fills in the scan dialog, waits for the end
 * and adds what was found. The tests then compare the setup dialog's entries, in order, with the
 * addresses expected. The simulators start once and serve all the tests.
 */
#include "devicesetupdialog.h"
#include "scandialog.h"
#include "simprocess.h"
#include "socatptypair.h"
#include "userprompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

namespace {
constexpr int kWaitMs = 60000;

template <typename T> T* child(QWidget* w, const char* name)
{
    return w->findChild<T*>(QString::fromLatin1(name));
}

// Waits until the scan the dialog runs has ended.
bool waitForEnd(ScanDialog* scan)
{
    // The stop button doubles as the sign of a running scan, so the start click must have enabled
    // it before this is called; otherwise the wait ends at once. qWait keeps events flowing, and
    // false means the time ran out.
    auto* stop = child<QPushButton>(scan, "scanStopBtn");
    QElapsedTimer clock;
    clock.start();
    while (stop->isEnabled() && clock.elapsed() < kWaitMs)
        QTest::qWait(20);
    return !stop->isEnabled();
}

QList<int> addresses(const QVector<DeviceEntry>& entries)
{
    QList<int> list;
    for (const DeviceEntry& e : entries)
        list << e.addr;
    return list;
}
} // namespace

// The scan of the multi-meter device dialog, on probe links of its own, against meters at
// 3, 17 and 200 (a pty pair at 9600 baud, and behind one TCP port).
class TestScanDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void addAllOnSerial();
    void addAllOnTcp();
    void stopEndsTheScan();

private:
    // Members are destroyed in reverse order, so both simulators go before the pty pair that the
    // serial one has open.
    SocatPtyPair m_pair;
    SimProcess m_serialSim;
    SimProcess m_tcpSim;
};

void TestScanDialog::initTestCase()
{
    // The pair comes first because the simulator needs its device names. The simulator takes the
    // second end and leaves the first to the dialogs. If a check fails here, QtTest runs none of
    // the tests.
    QVERIFY2(m_pair.start(), qPrintable(m_pair.errorString()));
    QVERIFY(m_serialSim.start({QStringLiteral("--serial"), m_pair.secondDevice(), QStringLiteral("--peer"),
                               m_pair.firstDevice(), QStringLiteral("--baud"), QStringLiteral("9600"),
                               QStringLiteral("--address"), QStringLiteral("3,17,200")},
                              3));
    QVERIFY(m_tcpSim.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--address"),
                            QStringLiteral("3,17,200")},
                           3));
}

void TestScanDialog::cleanup()
{
    // The handler outlives a test that returns early on a failed check, and it may hold a pointer
    // to that test's local variable.
    UserPrompt::setDialogHandler({});
}

namespace {
// Answers the scan dialog: the range (and for serial the port and the rate), a scan to its
// end, then "全部添加". stopsAtFirst, when given, gets the box's state as the dialog opened.
UserPrompt::DialogHandler addAllFrom(int first, int last, const QString& port = QString(), int baud = 0,
                                     bool* stopsAtFirst = nullptr)
{
    // The parameters are captured by value, but stopsAtFirst remains a pointer, so its target must
    // live until the dialog has run. The int casts give the returns one type, which the lambda's
    // deduced result requires.
    return [=](QDialog* dialog) {
        auto* scan = qobject_cast<ScanDialog*>(dialog);
        if (!scan)
            return int(QDialog::Rejected);
        if (stopsAtFirst)
            *stopsAtFirst = child<QCheckBox>(scan, "scanStopFirstCheck")->isChecked();
        // An empty port and a rate of 0 leave the dialog's own settings alone, as the TCP test
        // needs.
        if (!port.isEmpty())
            child<QComboBox>(scan, "scanPortCombo")->setEditText(port);
        if (baud > 0)
            scan->setBaudRate(baud);
        child<QSpinBox>(scan, "scanFirstSpin")->setValue(first);
        child<QSpinBox>(scan, "scanLastSpin")->setValue(last);
        child<QPushButton>(scan, "scanStartBtn")->click();
        if (!waitForEnd(scan))
            return int(QDialog::Rejected);
        child<QPushButton>(scan, "scanAddAllBtn")->click();
        return scan->result();
    };
}
} // namespace

void TestScanDialog::addAllOnSerial()
{
    DeviceEntry first;
    first.addr = 3;
    DeviceSetupDialog setup({first}, 115200, 5, false);
    // Starts as true so that the check below also fails when the handler was not reached.
    bool stopsAtFirst = true;
    // From 15 down to 1: only address 3, which is listed already.
    UserPrompt::setDialogHandler(addAllFrom(15, 1, m_pair.firstDevice(), 9600, &stopsAtFirst));
    // Address 3 is found again but must not be listed twice. The rate of the scan still replaces
    // the 115200 the setup dialog began with.
    child<QPushButton>(&setup, "devScanBtn")->click();
    QVERIFY(!stopsAtFirst);
    QCOMPARE(addresses(setup.entries()), (QList<int>{3}));
    QCOMPARE(setup.baudRate(), 9600);
    UserPrompt::setDialogHandler(addAllFrom(16, 18, m_pair.firstDevice(), 9600));
    child<QPushButton>(&setup, "devScanBtn")->click();
    QCOMPARE(addresses(setup.entries()), (QList<int>{3, 17}));
    QCOMPARE(addresses(setup.devices()), (QList<int>{3, 17}));
}

void TestScanDialog::addAllOnTcp()
{
    DeviceEntry gateway;
    gateway.host = QStringLiteral("127.0.0.1");
    gateway.port = m_tcpSim.port();
    gateway.addr = 1;
    DeviceSetupDialog setup({gateway}, 9600, 5, true);
    // No simulated meter answers at 1, yet the gateway's own entry stays. The two meters found are
    // added behind it and take over its host and port.
    UserPrompt::setDialogHandler(addAllFrom(1, 20));
    child<QPushButton>(&setup, "devScanBtn")->click();
    const QVector<DeviceEntry> entries = setup.entries();
    QCOMPARE(addresses(entries), (QList<int>{1, 3, 17}));
    QCOMPARE(entries.at(2).host, QStringLiteral("127.0.0.1"));
    QCOMPARE(entries.at(2).port, m_tcpSim.port());
}

void TestScanDialog::stopEndsTheScan()
{
    ScanDialog scan(ScanDialog::Purpose::UseOne, false);
    scan.useProbeLinks();
    scan.setPortName(m_pair.firstDevice());
    scan.setBaudRate(2400);
    auto* status = child<QLabel>(&scan, "scanStatusLabel");
    child<QPushButton>(&scan, "scanStartBtn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("已探测 1/247")), kWaitMs);
    // Stopping has to take effect within the click: the checks that follow run without returning
    // to the event loop. With nothing found, there is nothing to use and that button stays
    // disabled.
    child<QPushButton>(&scan, "scanStopBtn")->click();
    QVERIFY(!child<QPushButton>(&scan, "scanStopBtn")->isEnabled());
    QVERIFY2(status->text().startsWith(QStringLiteral("扫描已停止: 找到 0 台")), qPrintable(status->text()));
    QVERIFY(!child<QPushButton>(&scan, "scanUseBtn")->isEnabled());
}

QTEST_MAIN(TestScanDialog)
#include "tst_scandialog.moc"
