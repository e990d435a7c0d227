#include "tst_sampling_support.h"

#include "reconnector.h"

#include <QCheckBox>
#include <QSettings>
#include <csignal>
#include <sys/types.h>

using namespace SingleMeter;

// The main window bringing a TCP link back by itself: the simulator closing the
// connection (its disconnect-after fault), and the simulator killed and started again on
// the same port; and the cases that must never reconnect.
class TstReconnectTcp : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void peerClosesConnection();
    void simulatorRestarted();
    void operatorDisconnectStopsForGood();
    void noReconnect_data();
    void noReconnect();

private:
    static constexpr int kWaitMs = 20000;
    // The last try of a back-off that has reached its longest step, and some margin.
    static constexpr int kBackOffWaitMs = kReconnectMaxDelayMs + kConnectWaitMs + 10000;
};

namespace {

Reconnector* reconnector(Window& w)
{
    return w.window->findChild<Reconnector*>();
}

// What the connection bar showed right after each connectedChanged of the link. Made
// after the window, so that it is gone before the window's own close runs.
struct Indications : QObject
{
    explicit Indications(Window& w)
    {
        QObject::connect(w.window->findChild<TcpTransport*>(), &Transport::connectedChanged, this,
                         [this, &w](bool) {
                             labels << w.stateLabel()->text();
                             buttons << w.connectButton()->text();
                         });
    }
    QStringList labels;
    QStringList buttons;
};

int realtimeReads(Simulator& sim)
{
    // The 5340A polls one block starting at register 0x0100 or above; the info read is at 2.
    return countStartingWith(sim.requests(), QStringLiteral("slave 1 fn 0x03 start 0x01"))
        + countStartingWith(sim.requests(), QStringLiteral("slave 1 fn 0x03 start 0x00"))
        - countStartingWith(sim.requests(), readLine(2, 33));
}

} // namespace

void TstReconnectTcp::init()
{
    QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).clear();
}

void TstReconnectTcp::peerClosesConnection()
{
    Simulator sim;
    QVERIFY(sim.start({"--model", "5340A", "--port", "0", "--disconnect-after", "25"}));
    Window w;
    Indications seen(w);
    Sampling::Page page(w);
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    Sampling::startSampling(w, page, 0);
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 2, kWaitMs);

    // The simulator closes after 25 replies; the link comes back and closes again.
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->connectedChanges.count(false) >= 1, kWaitMs);
    const int rowsAtLoss = page.rowCount();
    const QStringList firstRow = page.row(0);
    QCOMPARE(seen.labels.at(1), QStringLiteral("↻ 正在重连 127.0.0.1:%1, 已尝试 0 次").arg(sim.port()));
    QCOMPARE(seen.buttons.at(1), QStringLiteral("断开"));
    QVERIFY(w.tcpLog->logs.contains(QStringLiteral("[网口] 连接已断开")));

    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->connectedChanges.count(true) >= 3, 3 * kWaitMs);
    QVERIFY(w.link()->isOpen() || w.tcpLog->connectedChanges.last() == false);
    // The connect sequence ran again on every connection: page write, information, polling.
    QTRY_VERIFY_WITH_TIMEOUT(countStartingWith(sim.requests(), writeLine(0, 2)) >= 3, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(countStartingWith(sim.requests(), readLine(2, 33)) >= 3, kWaitMs);
    // The same run goes on: its rows stay and new ones follow.
    QVERIFY(page.isSampling());
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() > rowsAtLoss, kWaitMs);
    QCOMPARE(page.row(0), firstRow);
}

void TstReconnectTcp::simulatorRestarted()
{
    auto sim = std::make_unique<Simulator>();
    QVERIFY(sim->start({"--model", "5340A", "--port", "0"}));
    const quint16 port = sim->port();
    Window w;
    Indications seen(w);
    Sampling::Page page(w);
    w.connectTcp(QStringLiteral("5340A"), port);
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    Sampling::startSampling(w, page, 1);
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 1, kWaitMs);

    ::kill(pid_t(sim->pid()), SIGKILL);
    sim.reset();
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->connectedChanges.count(false) == 1, kWaitMs);
    const int rowsAtLoss = page.rowCount();
    const QStringList firstRow = page.row(0);

    // Nothing listens: the tries are refused and the label counts them.
    QTRY_VERIFY_WITH_TIMEOUT(reconnector(w)->attempts() >= 2, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->logsStartingWith(QStringLiteral("[错误] 连接 127.0.0.1:%1 失败").arg(port)) >= 2,
                             kWaitMs);
    QVERIFY(w.stateLabel()->text().startsWith(QStringLiteral("↻ 正在重连 127.0.0.1:%1, 已尝试 ").arg(port)));
    QVERIFY(!w.link()->isOpen());

    Simulator again;
    QVERIFY(again.start({"--model", "5340A", "--port", QString::number(port)}));
    QCOMPARE(again.port(), port);
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->connectedChanges.count(true) == 2, kBackOffWaitMs);
    QCOMPARE(w.stateLabel()->text(), QStringLiteral("● 网口 127.0.0.1:%1").arg(port));
    QVERIFY(!reconnector(w)->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(realtimeReads(again) >= 2, kWaitMs);
    const QStringList lines = again.requests();
    QCOMPARE(lines.value(0).left(writeLine(0, 2).size()), writeLine(0, 2));
    QCOMPARE(lines.value(1).left(readLine(2, 33).size()), readLine(2, 33));
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() > rowsAtLoss, kWaitMs);
    QCOMPARE(page.row(0), firstRow);
}

void TstReconnectTcp::operatorDisconnectStopsForGood()
{
    auto sim = std::make_unique<Simulator>();
    QVERIFY(sim->start({"--model", "5340A", "--port", "0"}));
    const quint16 port = sim->port();
    Window w;
    Sampling::Page page(w);
    w.connectTcp(QStringLiteral("5340A"), port);
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    Sampling::startSampling(w, page, 1);
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 1, kWaitMs);
    ::kill(pid_t(sim->pid()), SIGKILL);
    sim.reset();
    QTRY_VERIFY_WITH_TIMEOUT(reconnector(w)->attempts() >= 1, kWaitMs);

    w.connectButton()->click();
    QCOMPARE(w.stateLabel()->text(), QStringLiteral("○ 未连接"));
    QCOMPARE(w.connectButton()->text(), QStringLiteral("连 接"));
    QVERIFY(!reconnector(w)->isActive());
    QVERIFY(!page.isSampling());

    // The meter is back, and no try reaches it for longer than the next step of the back-off.
    Simulator again;
    QVERIFY(again.start({"--model", "5340A", "--port", QString::number(port)}));
    QSignalSpy attempts(reconnector(w), &Reconnector::attemptDue);
    QVERIFY(!attempts.wait(reconnectDelayMs(reconnector(w)->attempts() + 1) + kConnectWaitMs));
    QVERIFY(!w.link()->isOpen());
    QVERIFY(again.requests().isEmpty());
    QCOMPARE(w.tcpLog->connectedChanges.count(true), 1);
}

void TstReconnectTcp::noReconnect_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("setting off") << "setting";
    QTest::newRow("link-mode change") << "mode";
    QTest::newRow("model change, then lost") << "model";
    QTest::newRow("operator's disconnect") << "disconnect";
}

void TstReconnectTcp::noReconnect()
{
    QFETCH(QString, action);
    Simulator sim;
    QVERIFY(sim.start({"--model", "5340A", "--port", "0", "--disconnect-after", "6"}));
    Window w;
    auto* box = w.child<QCheckBox>("autoReconnectBox");
    QVERIFY(box->isChecked());
    if (action == QLatin1String("setting")) {
        box->setChecked(false);
        QCOMPARE(QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).value("autoReconnect").toBool(),
                 false);
    }
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QVERIFY(w.link()->isOpen());
    if (action == QLatin1String("mode"))
        w.child<QComboBox>("linkModeCombo")->setCurrentIndex(0);
    else if (action == QLatin1String("model"))
        w.selectModel(QStringLiteral("5120A/5128A"));
    else if (action == QLatin1String("disconnect"))
        w.connectButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->connectedChanges.count(false) == 1, kWaitMs);
    QVERIFY(!reconnector(w)->isActive());
    QCOMPARE(w.stateLabel()->text(), QStringLiteral("○ 未连接"));
    QCOMPARE(w.connectButton()->text(), QStringLiteral("连 接"));
}

QTEST_MAIN(TstReconnectTcp)
#include "tst_reconnect_tcp.moc"
