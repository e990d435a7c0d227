/*
 * Takes a sampling window through the loss and return of its serial link, with a simulated meter
 * on the other end of the pty pair. The row count and first row saved at the loss are compared
 * with the table after the link reopens. A second simulator answers then, so its request log holds
 * only what followed the return.
 */
#include "tst_sampling_support.h"

#include "reconnector.h"
#include "socatptypair.h"

#include <QFile>
#include <QTemporaryDir>

using namespace SingleMeter;

// A serial device taken away and brought back under the same name (a socat pty pair
// with fixed link names, stopped and started again): the window opens it again by
// itself and the running sample table goes on.
class TstReconnectSerial : public QObject
{
    Q_OBJECT
private slots:
    void deviceComesBack();
};

void TstReconnectSerial::deviceComesBack()
{
    constexpr int kWaitMs = 20000;
    QTemporaryDir dir;
    const QString meterSide = dir.filePath(QStringLiteral("meter"));
    const QString hostSide = dir.filePath(QStringLiteral("host"));
    SocatPtyPair pair;
    QVERIFY2(pair.startLinked(hostSide, meterSide), qPrintable(pair.errorString()));
    auto sim = std::make_unique<Simulator>();
    QVERIFY(sim->start({"--model", "5340A", "--serial", meterSide}));

    Window w;
    Sampling::Page page(w);
    w.connectSerial(QStringLiteral("5340A"), hostSide);
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    Sampling::startSampling(w, page, 0);
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 2, kWaitMs);

    pair.stop();
    sim.reset();
    QTRY_VERIFY_WITH_TIMEOUT(w.serialLog->connectedChanges.count(false) == 1, kWaitMs);
    // With the name gone, every try to open it fails until the pair starts again; the attempt
    // count and error log below depend on that.
    QVERIFY(!QFile::exists(hostSide));
    const int rowsAtLoss = page.rowCount();
    const QStringList firstRow = page.row(0);
    QVERIFY(w.stateLabel()->text().startsWith(QStringLiteral("↻ 正在重连 %1@115200").arg(hostSide)));
    auto* reconnector = w.window->findChild<Reconnector*>();
    QTRY_VERIFY_WITH_TIMEOUT(reconnector->attempts() >= 1, kWaitMs);
    QVERIFY(w.serialLog->logsStartingWith(QStringLiteral("[错误] 串口 %1 打开失败").arg(hostSide)) >= 1);

    QVERIFY2(pair.startLinked(hostSide, meterSide), qPrintable(pair.errorString()));
    Simulator again;
    QVERIFY(again.start({"--model", "5340A", "--serial", meterSide}));
    // The first true came from the initial connect. The next try may be a full back-off step away,
    // hence the longer limit.
    QTRY_VERIFY_WITH_TIMEOUT(w.serialLog->connectedChanges.count(true) == 2,
                             kReconnectMaxDelayMs + kWaitMs);
    QCOMPARE(w.stateLabel()->text(), QStringLiteral("● 串口 %1@115200").arg(hostSide));
    QTRY_VERIFY_WITH_TIMEOUT(countStartingWith(again.requests(), writeLine(0, 2)) == 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(countStartingWith(again.requests(), readLine(2, 33)) == 1, kWaitMs);
    // With 5 rows at the loss this needs 7; the unchanged first row then shows the table was
    // continued, not refilled.
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() > rowsAtLoss + 1, kWaitMs);
    QCOMPARE(page.row(0), firstRow);
    QVERIFY(page.isSampling());
}

QTEST_MAIN(TstReconnectSerial)
#include "tst_reconnect_serial.moc"
