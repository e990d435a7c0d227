#include "tst_harmonics_support.h"
#include "tst_multimeter_support.h"

#include "devicesettings.h"
#include "harmonicread.h"
#include "multimeterpanel.h"
#include "recordcontrol.h"
#include "recordpanel.h"
#include "recordread.h"
#include "socatptypair.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace SingleMeter;
using namespace HarmonicTest;

namespace {
constexpr int kEndWithinMs = 1000;
}

// The multi-meter page takes the serial port while a procedure of the main window runs
// on it: the procedure ends at once with its page's message, and after the main window
// connects again it runs to its end.
class TstPortTaken : public QObject
{
    Q_OBJECT
private slots:
    void procedureEndsWhenThePortIsTaken_data();
    void procedureEndsWhenThePortIsTaken();
};

void TstPortTaken::procedureEndsWhenThePortIsTaken_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("message");
    QTest::newRow("harmonic read") << "harmonic" << "连接已断开, 谐波读取中止";
    QTest::newRow("record read") << "records" << "连接已断开, 读取中止";
    QTest::newRow("record control") << "control" << "启动记录失败: 连接已断开";
}

void TstPortTaken::procedureEndsWhenThePortIsTaken()
{
    QFETCH(QString, procedure);
    QFETCH(QString, message);
    SocatPtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    SimProcess sim;
    QVERIFY(sim.start({"--serial", pty.firstDevice(), "--baud", "115200", "--model", "5560", "--records", "10"}, 1));
    DeviceSettings::saveDevices({MultiMeter::meter("A", 1)});
    DeviceSettings::saveAcquisition(115200, 5);
    DeviceSettings::savePageChoices({"5560", QString(), false});
    Window w;
    auto* page = w.window->findChild<MultiMeterPanel*>();
    auto* ports = page->findChild<QComboBox*>(QStringLiteral("multPortCombo"));
    ports->addItem(pty.secondDevice() + QStringLiteral(" - pty"));
    ports->setCurrentIndex(ports->count() - 1);
    QPushButton* pageConnect = page->findChildren<QWidget*>(QStringLiteral("infoBar")).at(0)->findChild<QPushButton*>(
        QStringLiteral("primaryBtn"));
    w.connectSerial(QStringLiteral("5560"), pty.secondDevice());
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    QVERIFY(w.waitForIdle());

    MeterSession* s = w.window->session();
    auto* records = w.window->findChild<RecordPanel*>();
    QLabel* recordStatus = records->findChild<QLabel*>(QStringLiteral("recStatusLabel"));
    Procedure* p = procedure == QLatin1String("harmonic") ? static_cast<Procedure*>(s->harmonicRead())
                   : procedure == QLatin1String("records") ? static_cast<Procedure*>(s->recordRead())
                                                           : static_cast<Procedure*>(s->recordControl());
    auto startIt = [&] {
        if (p == s->harmonicRead())
            pageChild<QPushButton>(w, "primaryBtn")->click();
        else if (p == s->recordRead())
            QMetaObject::invokeMethod(records, "readRequested", Q_ARG(bool, false));
        else if (auto* start = records->findChild<QPushButton*>(QStringLiteral("recStartBtn")); start->isEnabled())
            start->click();
        else   // the lost command may have reached the meter: it logs now
            records->findChild<QPushButton*>(QStringLiteral("recStopBtn"))->click();
    };
    auto shown = [&] { return p == s->harmonicRead() ? pageStatus(w) : recordStatus->text(); };

    QSignalSpy finished(p, &Procedure::finished);
    startIt();
    QVERIFY(p->isRunning());
    // A few requests into the procedure, the page takes the port.
    const int from = w.serialLog->logsStartingWith(QStringLiteral("[发]"));
    QTRY_VERIFY_WITH_TIMEOUT(w.serialLog->logsStartingWith(QStringLiteral("[发]")) >= from + 2, kSequenceTimeoutMs);
    QElapsedTimer clock;
    clock.start();
    pageConnect->click();
    QVERIFY(page->isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, kEndWithinMs);
    QVERIFY(clock.elapsed() <= kEndWithinMs);
    QVERIFY2(finished.at(0).at(0).value<Procedure::Outcome>() == Procedure::Outcome::LinkLost,
             qPrintable(finished.at(0).at(1).toString()));
    // A record read that got to its pages says after the message where it stopped.
    QVERIFY2(shown() == message || shown().startsWith(message + QStringLiteral(" —— ")), qPrintable(shown()));
    QVERIFY(!s->exclusive());

    // The main window takes the port back; the procedure runs to its end.
    w.connectButton()->click();
    QVERIFY(!page->isConnected());
    QVERIFY(w.waitForIdle());
    startIt();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
    QCOMPARE(finished.at(1).at(0).value<Procedure::Outcome>(), Procedure::Outcome::Done);
}

QTEST_MAIN(TstPortTaken)
#include "tst_porttaken.moc"
