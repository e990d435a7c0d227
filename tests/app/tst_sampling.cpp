#include "tst_sampling_support.h"

#include "modelregistry.h"
#include "samplerow.h"
#include "socatptypair.h"

#include <QListWidget>
#include <QSettings>

using namespace SingleMeter;
using namespace Sampling;

namespace {
const QString kInfoDone = QStringLiteral("设备信息读取完成");

// The four exchanges that must end every finished row: one reply per block, in block
// order, each right after its own request, and nothing failed in between.
void verifyRowFollowsItsBlocks(const QList<LinkEvent>& events, const QVector<RegisterBlock>& blocks)
{
    const int n = int(blocks.size());
    QVERIFY(events.size() >= 2 * n);
    const QList<LinkEvent> tail = events.mid(events.size() - 2 * n);
    for (int b = 0; b < n; ++b) {
        QVERIFY(tail[2 * b].sent);
        QCOMPARE(tail[2 * b].frame, buildReadRequest(1, blocks[b].start, blocks[b].count));
        QVERIFY(!tail[2 * b + 1].sent);
        QCOMPARE(tail[2 * b + 1].start, blocks[b].start);
    }
}

// The row's values against the latest reply of each block, formatted by the row rule.
void verifyRowValues(const QStringList& row, const QList<LinkEvent>& events, const DeviceProfile& profile)
{
    const QVector<RegisterDef> regs = profile.realtimeRegisters();
    QCOMPARE(row.size(), regs.size() + 1);
    QVERIFY2(QDateTime::fromString(row[0], QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).isValid(), qPrintable(row[0]));
    QHash<quint16, QByteArray> latest;
    for (const LinkEvent& e : events) {
        if (!e.sent)
            latest.insert(e.start, e.frame);
    }
    const QVector<RegisterBlock> blocks = profile.units();
    for (int i = 0; i < regs.size(); ++i) {
        QString expected = QStringLiteral("0");
        for (const RegisterBlock& b : blocks) {
            if (regs[i].address >= b.start && regs[i].address + 1 < b.start + b.count)
                expected = QString::number(replyFloat(latest.value(b.start), regs[i].address - b.start), 'g', 6);
        }
        QVERIFY2(row[i + 1] == expected,
                 qPrintable(QStringLiteral("%1: row %2, meter %3").arg(regs[i].name, row[i + 1], expected)));
    }
}

QStringList expectedHeaders(const DeviceProfile& profile)
{
    QStringList h{translate("时间")};
    const QVector<RegisterDef> regs = profile.realtimeRegisters();
    // The unit in brackets after the name, where the register has one.
    for (const RegisterDef& r : regs)
        h << (r.unit.isEmpty() ? translate(r.name) : translate(r.name) + QStringLiteral(" (") + r.unit + QLatin1Char(')'));
    return h;
}
} // namespace

class TstSampling : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void rowsEqualMeter_data();
    void rowsEqualMeter();
    void overSerial();
    void failedBlockDropsSample();
    void fastSamplingNeverQueues();
    void unitSwitchInEnglish();
    void stopStartClearDisconnect();
    void startWithoutLink();
    void settingsSurviveRestart();
};

void TstSampling::init()
{
    setEnglish(false);
    QSettings settings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    settings.clear();
    // With the journal on, a row is shown once it is committed, which on a loaded disk
    // can be after the next sample's first request; these tests tie a row to the
    // exchanges just before it appears. The journal has tests of its own.
    settings.setValue(QStringLiteral("journal/enabled"), false);
}

void TstSampling::rowsEqualMeter_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("interval");
    QTest::newRow("5340A at 1 s") << "5340A" << 1;
    QTest::newRow("5560 at 1 s") << "5560" << 1;
    QTest::newRow("5560 at 0") << "5560" << 0;
}

void TstSampling::rowsEqualMeter()
{
    QFETCH(QString, model);
    QFETCH(int, interval);
    const auto profile = createProfile(model);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", model}));
    Window w;
    Page page(w);
    Traffic traffic(w.window->findChild<TcpTransport*>(), page.rows());
    w.connectTcp(model, sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    startSampling(w, page, interval);
    QVERIFY(page.isSampling());
    QCOMPARE(page.startStop->text(), QStringLiteral("停止召测"));
    QVERIFY(!page.interval->isEnabled());
    // Export takes the rows up to the moment, also while sampling goes on.
    QVERIFY(page.exportBtn->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 3, kSequenceTimeoutMs);
    QCOMPARE(page.headers(), expectedHeaders(*profile));
    QCOMPARE(page.table->columnWidth(0), 200);
    QCOMPARE(page.table->verticalHeader()->defaultSectionSize(), 30);
    for (int r = 0; r < 3; ++r) {
        verifyRowFollowsItsBlocks(traffic.eventsBeforeRow.value(r), profile->units());
        verifyRowValues(page.row(r), traffic.eventsBeforeRow.value(r), *profile);
    }
    QCOMPARE(page.count->text(), QStringLiteral("已采集 %1 组").arg(page.rowCount()));
    QCOMPARE(page.chart->series(0).size(), page.rowCount());
    QCOMPARE(page.hint->text(), QStringLiteral("正在召测, 曲线实时更新"));
    // Without the journal the rows are held in memory, and the page says so.
    auto* notice = page.panel->findChild<QLabel*>(QStringLiteral("storeNotice"));
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("采集日志未启用, 召测数据只保存在内存中"));
    // Unit 0 of the 5560 is 第1单元; the single-phase models have no unit list.
    const int voltageColumn = page.headers().indexOf(model == QLatin1String("5560") ? "第1单元电压 (V)" : "电压 (V)");
    QCOMPARE(sampleValueText(page.chart->series(0).at(0)), page.row(0).at(voltageColumn));
}

void TstSampling::overSerial()
{
    SocatPtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    Simulator sim;
    QVERIFY(sim.start({"--model", "5340A", "--serial", pty.secondDevice(), "--baud", "115200"}));
    const auto profile = createProfile(QStringLiteral("5340A"));
    Window w;
    Page page(w);
    Traffic traffic(w.window->findChild<SerialTransport*>(), page.rows());
    w.connectSerial(QStringLiteral("5340A"), pty.firstDevice());
    QVERIFY(w.waitForStatus(kInfoDone));
    startSampling(w, page, 1);
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 2, kSequenceTimeoutMs);
    for (int r = 0; r < 2; ++r) {
        verifyRowFollowsItsBlocks(traffic.eventsBeforeRow.value(r), profile->units());
        verifyRowValues(page.row(r), traffic.eventsBeforeRow.value(r), *profile);
    }
}

void TstSampling::failedBlockDropsSample()
{
    // Exception replies fail a block at once, without retransmission.
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560", "--exception-rate", "0.15", "--seed", "7"}));
    const auto profile = createProfile(QStringLiteral("5560"));
    Window w;
    Page page(w);
    Traffic traffic(w.window->findChild<TcpTransport*>(), page.rows());
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QTRY_VERIFY_WITH_TIMEOUT(w.statuses.contains(kInfoDone)
                                 || w.statuses.contains(QStringLiteral("设备信息读取失败, 继续轮询实时数据")),
                             kSequenceTimeoutMs);
    startSampling(w, page, 0);
    auto exceptions = [&sim] {
        int n = 0;
        const QStringList lines = sim.requests();
        for (const QString& l : lines)
            n += l.contains(QStringLiteral("start 0x1")) && l.contains(QStringLiteral("-> exception")) ? 1 : 0;
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(exceptions() >= 3 && page.rowCount() >= 8, 30000);
    page.startStop->click();
    for (int r = 0; r < page.rowCount(); ++r) {
        verifyRowFollowsItsBlocks(traffic.eventsBeforeRow.value(r), profile->units());
        verifyRowValues(page.row(r), traffic.eventsBeforeRow.value(r), *profile);
    }
}

void TstSampling::fastSamplingNeverQueues()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560"}));
    Window w;
    Page page(w);
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    // The logging switch is read once after connecting, when the harmonic read of the
    // connect is over, which may be after the information: that one-off request may
    // join a sample's four. Measured from its answer on, only samples and polls remain.
    const QString switchRead = QStringLiteral("[发] ")
        + frameToHex(buildReadRequest(1, createProfile(QStringLiteral("5560"))->recordLayout().switchRegister, 2));
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->logs.contains(switchRead), kSequenceTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->logs.lastIndexOf(switchRead) < w.tcpLog->logs.size() - 1, kSequenceTimeoutMs);
    int maxPending = 0;
    QObject::connect(w.link(), &Transport::logMessage, w.window.get(),
                     [&] { maxPending = std::max(maxPending, w.link()->pendingCount()); });
    startSampling(w, page, 0);
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 12, kSequenceTimeoutMs);
    // Four blocks of one sample (or of one poll cycle), never a second sample behind them.
    QVERIFY2(maxPending <= 4, qPrintable(QString::number(maxPending)));
    QVERIFY(maxPending >= 3);
}

void TstSampling::unitSwitchInEnglish()
{
    QVERIFY(!loadCatalog(QString()).isEmpty());
    setEnglish(true);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560"}));
    const auto profile = createProfile(QStringLiteral("5560"));
    Window w;
    Page page(w);
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitForStatus(translate("设备信息读取完成")));
    QCOMPARE(page.unit->count(), 4);
    startSampling(w, page, 0);
    QTRY_VERIFY_WITH_TIMEOUT(page.chart->series(0).size() >= 2, kSequenceTimeoutMs);
    QCOMPARE(page.headers().value(0), QStringLiteral("Time"));
    QCOMPARE(page.headers(), expectedHeaders(*profile));

    const int rowsBefore = page.rowCount();
    QVERIFY(rowsBefore > 0);
    page.unit->setCurrentIndex(3);
    // The whole run is drawn again with the Σ unit's values, from the rows already taken.
    QCOMPARE(page.chart->series(0).size(), page.rowCount());
    QCOMPARE(page.hint->text(), QStringLiteral("Unit switched, curve re-acquiring"));
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= rowsBefore + 2, kSequenceTimeoutMs);
    page.startStop->click();
    QCOMPARE(page.hint->text(), QStringLiteral("Logging stopped"));
    // Each point of the Σ unit is the row of the same sample, column by column.
    const QStringList headers = page.headers();
    const int columns[3] = {int(headers.indexOf(translate("Σ单元电压") + " (V)")),
                            int(headers.indexOf(translate("Σ单元电流") + " (A)")),
                            int(headers.indexOf(translate("Σ单元有功功率") + " (W)"))};
    const int points = page.chart->series(0).size();
    QCOMPARE(points, page.rowCount());
    for (int k = 0; k < points; ++k) {
        const QStringList row = page.row(page.rowCount() - points + k);
        for (int c = 0; c < 3; ++c) {
            QVERIFY(columns[c] > 0);
            QCOMPARE(sampleValueText(page.chart->series(c).at(k)), row.at(columns[c]));
        }
    }
    // The Σ voltage is not unit 1's: the chart really switched.
    QVERIFY(page.row(page.rowCount() - 1).at(columns[0])
            != page.row(page.rowCount() - 1).at(headers.indexOf(translate("第1单元电压") + " (V)")));
    setEnglish(false);
}

void TstSampling::stopStartClearDisconnect()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5340A"}));
    Window w;
    Page page(w);
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    startSampling(w, page, 0);
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 3, kSequenceTimeoutMs);

    page.startStop->click();
    const int kept = page.rowCount();
    const QStringList lastRow = page.row(kept - 1);
    QVERIFY(!page.isSampling());
    QCOMPARE(page.startStop->text(), QStringLiteral("开始召测"));
    QVERIFY(page.interval->isEnabled());
    QVERIFY(page.exportBtn->isEnabled());
    QCOMPARE(page.count->text(), QStringLiteral("已采集 %1 组").arg(kept));
    // Late replies of a stopped run change nothing: wait for the link to fall quiet.
    QTRY_COMPARE_WITH_TIMEOUT(w.link()->pendingCount(), 0, kSequenceTimeoutMs);
    QCOMPARE(page.rowCount(), kept);
    QCOMPARE(page.row(kept - 1), lastRow);

    // A new run starts empty.
    page.startStop->click();
    QCOMPARE(page.count->text(), QStringLiteral("已采集 0 组"));
    QVERIFY(page.rowCount() <= 1);
    QVERIFY(page.chart->series(0).size() <= 1);
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 2, kSequenceTimeoutMs);
    const int columns = page.rows()->columnCount();

    // Clear during the run: table and chart empty, sampling goes on with the same columns.
    QVERIFY(page.clearBtn->isEnabled());
    page.clearBtn->click();
    QCOMPARE(page.rowCount(), 0);
    QCOMPARE(page.chart->series(0).size(), 0);
    QVERIFY(!page.clearBtn->isEnabled());
    QVERIFY(w.statuses.contains(QStringLiteral("已清除召测数据")));
    QVERIFY(page.isSampling());
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 2, kSequenceTimeoutMs);
    QCOMPARE(page.rows()->columnCount(), columns);
    QCOMPARE(page.count->text(), QStringLiteral("已采集 %1 组").arg(page.rowCount()));

    // The operator disconnects: sampling stops, rows stay.
    w.connectButton()->click();
    QVERIFY(!w.link()->isOpen());
    QVERIFY(!page.isSampling());
    QCOMPARE(page.startStop->text(), QStringLiteral("开始召测"));
    QVERIFY(page.interval->isEnabled());
    QVERIFY(page.exportBtn->isEnabled());
    QVERIFY(page.rowCount() >= 2);
}

void TstSampling::startWithoutLink()
{
    Window w;
    Page page(w);
    startSampling(w, page, 1);
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts[0].title, QStringLiteral("提示"));
    QCOMPARE(w.prompts[0].text, QStringLiteral("请先连接仪表"));
    QVERIFY(!page.isSampling());
    QCOMPARE(page.startStop->text(), QStringLiteral("开始召测"));
    QVERIFY(page.interval->isEnabled());
}

void TstSampling::settingsSurviveRestart()
{
    {
        Window w;
        Page page(w);
        QVERIFY(!page.unit->isVisibleTo(page.panel));
        w.selectModel(QStringLiteral("5560"));
        w.window->close();
    }
    {
        // The 5560 is applied at start-up, so its unit list is there for the saved unit.
        Window w;
        Page page(w);
        QCOMPARE(page.unit->count(), 4);
        QVERIFY(page.unit->isVisibleTo(page.panel));
        page.interval->setValue(7);
        page.unit->setCurrentIndex(2);
        page.xWindow->setValue(320);
        page.panel->findChild<QCheckBox*>(QStringLiteral("chI"))->setChecked(false);
        w.window->close();
    }
    {
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        QCOMPARE(s.value(QStringLiteral("wave/unit")).toInt(), 2);
        QCOMPARE(s.value(QStringLiteral("wave/chI")).toBool(), false);
    }
    Window w;
    Page page(w);
    QCOMPARE(page.interval->value(), 7);
    QCOMPARE(page.unit->currentIndex(), 2);
    QCOMPARE(page.xWindow->value(), 320);
    QCOMPARE(page.chart->xWindow(), 320);
    QVERIFY(page.panel->findChild<QCheckBox*>(QStringLiteral("chV"))->isChecked());
    QVERIFY(!page.panel->findChild<QCheckBox*>(QStringLiteral("chI"))->isChecked());
    QVERIFY(!page.chart->isChannelVisible(1));
    QVERIFY(page.chart->isChannelVisible(2));
}

QTEST_MAIN(TstSampling)
#include "tst_sampling.moc"
