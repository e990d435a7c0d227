#include "tst_multimeter_support.h"
#include "tst_singlemeter_support.h"

#include "serialtransport.h"
#include "socatptypair.h"

using namespace MultiMeter;

namespace {

struct SentFrame
{
    int cycle = 0;
    int slave = 0;
    int pending = 0;
};

// Every frame the page's bus link writes, with the poll cycle it belongs to.
QList<SentFrame>* recordFrames(Page& page)
{
    auto* frames = new QList<SentFrame>;
    // Every write is logged, retransmissions too: a write of the frame just written, with
    // no reply or failure in between, is the same request again.
    auto lastSent = std::make_shared<QString>();
    QObject::connect(page.session()->serialLink(), &Transport::logMessage, page.panel.get(),
                     [&page, frames, lastSent](const QString& line) {
                         if (line.startsWith(QStringLiteral("[收] ")) || line.startsWith(QStringLiteral("[错误] "))
                             || line.startsWith(QStringLiteral("[拒收] "))) {
                             lastSent->clear();
                             return;
                         }
                         if (!line.startsWith(QStringLiteral("[发] ")))
                             return;
                         if (line == *lastSent)
                             return;
                         *lastSent = line;
                         SentFrame f;
                         f.cycle = page.session()->pollCycle();
                         f.slave = line.mid(4, 2).toInt(nullptr, 16);
                         f.pending = page.session()->serialLink()->pendingCount();
                         frames->append(f);
                     });
    return frames;
}

} // namespace

// The multi-meter page on one serial bus: the simulator serving several addresses on one
// end of a socat pty pair, the page on the other; and the main window sharing the port.
class TstMultiMeterSerial : public QObject
{
    Q_OBJECT
private slots:
    void busCyclesAndRotation();
    void deadAddressIsStaggered();
    void mainWindowAndPageShareThePort();
};

void TstMultiMeterSerial::busCyclesAndRotation()
{
    SocatPtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    SimProcess sim;
    QVERIFY(sim.start({"--serial", pty.firstDevice(), "--baud", "9600", "--meters", "4", "--model", "5560"}, 1));
    QVector<MeterDevice> meters;
    for (int a = 1; a <= 4; ++a)
        meters << meter(QStringLiteral("表%1").arg(a), a);
    // 9600 baud: one cycle of 16 reads takes longer than the 1000 ms tick.
    Page page(meters, "5560", false, 9600, 0);
    page.addPort(pty.secondDevice());
    std::unique_ptr<QList<SentFrame>> frames(recordFrames(page));
    page.connectButton()->click();
    QVERIFY(page.panel->isConnected());
    QCOMPARE(page.connectButton()->text(), QStringLiteral("断开"));
    QTRY_COMPARE_WITH_TIMEOUT(page.onlineText(), onlineLine(4, 4), kSequenceTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(page.session()->pollCycle() >= 4, kSequenceTimeoutMs);

    // One read per block per meter in each cycle; a cycle starts only on an empty bus.
    const int blocks = page.session()->profile()->units().size();
    QCOMPARE(blocks, 4);
    for (int c = 1; c <= 3; ++c) {
        for (int a = 1; a <= 4; ++a) {
            int n = 0;
            for (const SentFrame& f : *frames)
                n += (f.cycle == c && f.slave == a) ? 1 : 0;
            QCOMPARE(n, blocks);
        }
    }
    int maxPending = 0;
    for (const SentFrame& f : *frames)
        maxPending = qMax(maxPending, f.pending);
    QVERIFY2(maxPending <= 4 * blocks, qPrintable(QString::number(maxPending)));

    // Interval 0: one meter per tick in turn; ticks that find the bus busy are skipped
    // without moving on, so the order has no gaps although polls keep the bus busy.
    page.sampleButton()->click();
    QVERIFY(page.session()->isRotating());
    QTRY_VERIFY_WITH_TIMEOUT(page.table()->rowCount() >= 6, kSequenceTimeoutMs);
    page.panel->onSampling(false);
    for (int r = 0; r < 6; ++r)
        QCOMPARE(page.device(r), QStringLiteral("表%1(地址%1)").arg(r % 4 + 1));
}

void TstMultiMeterSerial::deadAddressIsStaggered()
{
    SocatPtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    SimProcess sim;
    QVERIFY(sim.start({"--serial", pty.firstDevice(), "--baud", "115200", "--meters", "4", "--model", "5340A"}, 1));
    QVector<MeterDevice> meters;
    for (int a = 1; a <= 5; ++a)
        meters << meter(QString(), a);
    Page page(meters, "5340A", false, 115200, 5);
    page.addPort(pty.secondDevice());
    std::unique_ptr<QList<SentFrame>> frames(recordFrames(page));
    int maxOnline = 0;
    QObject::connect(page.session(), &MultiMeterSession::onlineCountChanged, page.panel.get(),
                     [&] { maxOnline = qMax(maxOnline, page.session()->onlineCount()); });
    page.connectButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(page.session()->pollCycle() >= 9, 60000);
    page.connectButton()->click();

    QCOMPARE(maxOnline, 4);
    // Address 5 (index 4) fails once per cycle: polled in cycles 1 to 3, then only when
    // (4 + cycle) is divisible by 3.
    for (int c = 1; c <= 8; ++c) {
        int n = 0;
        for (const SentFrame& f : *frames)
            n += (f.cycle == c && f.slave == 5) ? 1 : 0;
        const bool expected = c <= 3 || (4 + c) % 3 == 0;
        QVERIFY2(n == (expected ? 1 : 0), qPrintable(QStringLiteral("cycle %1: %2 reads").arg(c).arg(n)));
        for (int a = 1; a <= 4; ++a) {
            int m = 0;
            for (const SentFrame& f : *frames)
                m += (f.cycle == c && f.slave == a) ? 1 : 0;
            QCOMPARE(m, 1);
        }
    }
}

void TstMultiMeterSerial::mainWindowAndPageShareThePort()
{
    SocatPtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    SimProcess sim;
    QVERIFY(sim.start({"--serial", pty.firstDevice(), "--baud", "115200", "--meters", "2", "--model", "5340A"}, 1));
    DeviceSettings::saveDevices({meter("A", 1), meter("B", 2)});
    DeviceSettings::saveAcquisition(115200, 5);
    DeviceSettings::savePageChoices({"5340A", QString(), false});
    SingleMeter::Window w;
    auto* page = w.window->findChild<MultiMeterPanel*>();
    QVERIFY(page);
    auto* ports = page->findChild<QComboBox*>(QStringLiteral("multPortCombo"));
    ports->addItem(pty.secondDevice() + QStringLiteral(" - pty"));
    ports->setCurrentIndex(ports->count() - 1);
    QPushButton* pageConnect = page->findChildren<QWidget*>(QStringLiteral("infoBar")).at(0)->findChild<QPushButton*>(
        QStringLiteral("primaryBtn"));

    w.connectSerial("5340A", pty.secondDevice());
    QVERIFY(w.link()->isOpen());
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));

    // The page's serial connect makes the main window stop polling and let go of the port.
    QSignalSpy about(page, &MultiMeterPanel::aboutToConnect);
    pageConnect->click();
    QCOMPARE(about.count(), 1);
    QVERIFY(!w.link()->isOpen());
    QVERIFY(page->isConnected());
    QTRY_COMPARE_WITH_TIMEOUT(page->session()->onlineCount(), 2, kSequenceTimeoutMs);
    const int mainSent = w.serialLog->logsStartingWith(QStringLiteral("[发]"));
    QTRY_VERIFY_WITH_TIMEOUT(page->session()->pollCycle() >= 3, kSequenceTimeoutMs);
    QCOMPARE(w.serialLog->logsStartingWith(QStringLiteral("[发]")), mainSent);

    // The main window's serial connect disconnects the page first.
    w.connectButton()->click();
    QVERIFY(w.link()->isOpen());
    QVERIFY(!page->isConnected());
    QCOMPARE(pageConnect->text(), QStringLiteral("连 接"));
    QCOMPARE(page->session()->meters().size(), 0);
}

QTEST_MAIN(TstMultiMeterSerial)
#include "tst_multimeter_serial.moc"
