/*
 * Clicks through connecting, polling, sampling and exporting on the multi-meter page and compares
 * the result with expectations the test works out itself. Each test builds a Page whose meters
 * point at local ports, clicks connect, waits for connectFinished and then retries its checks
 * while the event loop runs. The simulator and the blackhole listener are started once and shared;
 * tests that need a dropped link or fixed register contents start servers of their own.
 */
#include "tst_multimeter_support.h"

#include "blackholelistener.h"
#include "commlog.h"
#include "modelregistry.h"
#include "multimeterrules.h"
#include "pymodbusserver.h"
#include "simprocess.h"
#include "tcptransport.h"
#include "testenv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace MultiMeter;

namespace {

const QString kHost = QStringLiteral("127.0.0.1");

// A port on which nothing listens: taken from the kernel and given back.
quint16 refusedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    // Read before close(), since a server that no longer listens reports port 0. The port stays
    // refusing only as long as no other process takes it in the meantime.
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

// What a workbook holds for openpyxl: header row, widths by letter and the data rows, as
// texts the way they were written (numbers through Python's repr of the float).
const char kReadBack[] = R"(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = [[('' if c is None else (repr(c) if isinstance(c, float) else str(c))) for c in r] for r in ws.iter_rows(values_only=True)]
print(json.dumps({'title': ws.title, 'rows': rows,
  'widths': {k: v.width for k, v in ws.column_dimensions.items() if v.customWidth}}))
)";

} // namespace

// The multi-meter page over one TCP link per meter, against the meter simulator, pymodbus
// servers and loopback listeners that refuse or never complete the handshake.
class TstMultiMeterTcp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void connectResults_data();
    void connectResults();
    void closedConnectionGoesOffline();
    void samplingAllMetersAndExport();
    void rotatingSampling();
    void samplingInPhaseWithPolling();
    void notConnectedAndEmpty();

private:
    SimProcess m_sim;   // four 5560 meters, one port each
    BlackholeListener m_blackhole;
};

void TstMultiMeterTcp::initTestCase()
{
    // Port 0 leaves the choice of ports to the start, so the tests take the real numbers from
    // ports().
    QVERIFY2(m_sim.start({"--meters", "4", "--port", "0", "--model", "5560"}, 4), qPrintable(m_sim.errorString()));
    QVERIFY(m_blackhole.start());
}

void TstMultiMeterTcp::connectResults_data()
{
    // Each meter: 's' a simulator port (by index), 'r' refused, 'b' the full accept queue.
    QTest::addColumn<QString>("kinds");
    QTest::newRow("four online") << "s0 s1 s2 s3";
    QTest::newRow("one refusing") << "s0 s1 r s2";
    // Six meters, three of them reachable: the failures expected are M2, M4 and M6, in that order,
    // and the label must read 6 in total with 3 online.
    QTest::newRow("unreachable among them") << "s0 b s1 r s2 b";
    QTest::newRow("all unreachable") << "r b r";
}

void TstMultiMeterTcp::connectResults()
{
    QFETCH(QString, kinds);
    QVector<MeterDevice> meters;
    const QStringList list = kinds.split(QLatin1Char(' '));
    for (int i = 0; i < list.size(); ++i) {
        const QString k = list.at(i);
        // The digit after 's' is the index into the simulator's ports, so "s2" connects to the
        // third one.
        const quint16 port = k.startsWith('s') ? m_sim.ports().at(k.mid(1).toInt())
                           : k == "r"          ? refusedPort()
                                               : m_blackhole.port();
        meters << meter(QStringLiteral("M%1").arg(i + 1), 1, kHost, port);
    }

    // The reference: the blocking connect, one meter after the other.
    QStringList expectedFailures;
    QVector<bool> expectedOpen;
    for (const MeterDevice& m : meters) {
        // Declared inside the loop, so each reference link is destroyed before the next meter is
        // tried and before the page opens its own links.
        TcpTransport link;
        const bool ok = link.connectTo(m.host, m.port);
        expectedOpen << ok;
        if (!ok)
            expectedFailures << QStringLiteral("%1 (%2:%3)").arg(m.name, m.host).arg(m.port);
    }
    const int expectedOnline = int(expectedOpen.count(true));

    Page page(meters, "5560", true);
    QSignalSpy finished(page.panel.get(), &MultiMeterPanel::connectFinished);
    page.connectButton()->click();
    QVERIFY(finished.wait(kConnectTimeoutMs));

    // With no meter reached the page counts as not connected: the button offers connecting again
    // and the label shows 0 of 0, not 0 of 3.
    if (expectedOnline == 0) {
        QCOMPARE(page.prompts.size(), 1);
        QCOMPARE(page.prompts.at(0).title, QStringLiteral("连接失败"));
        QCOMPARE(page.prompts.at(0).text, expectedFailures.join('\n'));
        QVERIFY(!page.panel->isConnected());
        QCOMPARE(page.connectButton()->text(), QStringLiteral("连 接"));
        QCOMPARE(page.onlineText(), onlineLine(0, 0));
        return;
    }
    // However many meters fail, there is a single prompt with one line per failure. The lines
    // follow the meter list, not the order in which the attempts ended.
    if (expectedFailures.isEmpty()) {
        QCOMPARE(page.prompts.size(), 0);
    } else {
        QCOMPARE(page.prompts.size(), 1);
        QCOMPARE(page.prompts.at(0).title, QStringLiteral("部分设备未连上"));
        QCOMPARE(page.prompts.at(0).text, expectedFailures.join('\n'));
    }
    QVERIFY(page.panel->isConnected());
    QCOMPARE(page.connectButton()->text(), QStringLiteral("断开"));
    // The link's own state and the session's online flag are checked separately, because the label
    // and the polling could agree with one and not the other.
    for (int i = 0; i < meters.size(); ++i) {
        QCOMPARE(page.session()->tcpLink(i)->isOpen(), expectedOpen.at(i));
        QCOMPARE(page.session()->meters().at(i).online, expectedOpen.at(i));
    }
    QCOMPARE(page.onlineText(), onlineLine(meters.size(), expectedOnline));
    QVERIFY(page.session()->isPolling());
    // The online meters answer the polls: each has values from the meter.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // The lambda runs again on each retry until it returns true. Meters expected to be
            // offline are skipped, as no link is open to bring them values.
            for (int i = 0; i < meters.size(); ++i) {
                if (expectedOpen.at(i) && page.session()->meters().at(i).values.isEmpty())
                    return false;
            }
            return true;
        }(),
        kSequenceTimeoutMs);
    // The same button disconnects. The checks follow without any wait, so the page must have reset
    // itself by the time click() returns.
    page.connectButton()->click();
    QVERIFY(!page.panel->isConnected());
    QCOMPARE(page.onlineText(), onlineLine(0, 0));
}

void TstMultiMeterTcp::closedConnectionGoesOffline()
{
    // A simulator of its own, since one that drops its connection would disturb the tests sharing
    // m_sim.
    SimProcess closing;
    QVERIFY(closing.start({"--port", "0", "--model", "5560", "--disconnect-after", "6"}));
    // Removed so that the searches at the end are not answered by lines an earlier run left
    // behind.
    QFile::remove(logPath());
    Page page({meter("A", 1, kHost, m_sim.ports().at(0)), meter("B", 1, kHost, closing.port()),
               meter("C", 1, kHost, m_sim.ports().at(1))},
              "5560", true);
    QSignalSpy finished(page.panel.get(), &MultiMeterPanel::connectFinished);
    page.connectButton()->click();
    QVERIFY(finished.wait(kConnectTimeoutMs));
    // Waiting for 3 of 3 first proves that B had been online; without it, a failed connect to B
    // would also end in 3 of 2 and pass.
    QTRY_COMPARE_WITH_TIMEOUT(page.onlineText(), onlineLine(3, 3), kSequenceTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(page.onlineText(), onlineLine(3, 2), kSequenceTimeoutMs);
    // Index 1 is B, the meter on the closing simulator. Losing it leaves A online and the page
    // connected, and the total stays at 3.
    QVERIFY(!page.session()->meters().at(1).online);
    QVERIFY(page.session()->meters().at(0).online);
    QVERIFY(page.panel->isConnected());

    // The page's TCP links write to the communication log.
    flushLog();
    QFile log(logPath());
    QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromLocal8Bit(log.readAll());
    QVERIFY(text.contains(QStringLiteral(" [网口] 连接已断开")));
    // Address 1 and Modbus function 03, read holding registers, open the request and the reply
    // alike. An exception reply would carry 83 in place of 03, so the next check also shows that a
    // regular answer came back.
    QVERIFY(text.contains(QStringLiteral(" [发] 01 03 ")));
    QVERIFY(text.contains(QStringLiteral(" [收] 01 03 ")));
}

void TstMultiMeterTcp::samplingAllMetersAndExport()
{
    // Fixed registers, different on every meter, so that each row can be told apart.
    const auto profile = createProfile(QStringLiteral("5120A/5128A"));
    const RegisterBlock block = profile->units().at(0);
    const QVector<RegisterDef> regs = profile->realtimeRegisters();
    std::vector<std::unique_ptr<PymodbusServer>> servers;
    QVector<MeterDevice> meters;
    QVector<QStringList> expectedValues;
    for (int k = 0; k < 3; ++k) {
        QVector<quint16> words(block.count, 0);
        QMap<QString, float> values;
        for (int j = 0; j < regs.size(); ++j) {
            // Register j of meter k holds (k + 1) * 100 + j * 0.25, so the fourth register of the
            // second meter is 200.75. Quarters are exact in a float and fit the six digits of %g,
            // so the expected texts involve no rounding.
            const float v = float(k + 1) * 100.0f + float(j) * 0.25f;
            const RegisterVector w = floatToRegisters(v);
            // Offset of the register within the served block. A float fills two words: a register
            // four addresses after the block start takes words 4 and 5.
            const int at = regs.at(j).address - block.start;
            words[at] = w.at(0);
            words[at + 1] = w.at(1);
            values.insert(regs.at(j).name, v);
        }
        QStringList texts;
        for (const RegisterDef& r : regs)
            texts << QString::asprintf("%g", double(values.value(r.name)));
        expectedValues << texts;
        auto server = std::make_unique<PymodbusServer>();
        server->addBlock(block.start, words);
        QVERIFY2(server->startTcp(), qPrintable(server->errorString()));
        // The second meter gets no name, to bring out the substitute labels. The port is read here
        // because the next line moves the server away.
        meters << meter(k == 1 ? QString() : QStringLiteral("表计%1").arg(k + 1), 10 + k, kHost, server->port());
        // The vector keeps the servers running until the test ends; a server held only by the loop
        // variable would be gone before the page connects.
        servers.push_back(std::move(server));
    }

    Page page(meters, "5120A/5128A", true, 9600, 1);
    QSignalSpy finished(page.panel.get(), &MultiMeterPanel::connectFinished);
    page.connectButton()->click();
    QVERIFY(finished.wait(kConnectTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(page.onlineText(), onlineLine(3, 3), kSequenceTimeoutMs);
    page.sampleButton()->click();
    QCOMPARE(page.sampleButton()->text(), QStringLiteral("停止召测"));
    // Six rows are two passes over three meters, enough to compare the row counts between meters.
    QTRY_VERIFY_WITH_TIMEOUT(page.table()->rowCount() >= 6, kSequenceTimeoutMs);
    // Stopped before the rows are counted, so that table, session and workbook are compared over
    // the same set of rows.
    page.sampleButton()->click();
    QCOMPARE(page.sampleButton()->text(), QStringLiteral("开始召测"));

    // In the table the unnamed meter is numbered by its place in the list, hence 表2 with address
    // 11.
    const QStringList labels{"表计1(地址10)", "表2(地址11)", "表计3(地址12)"};
    const int rows = page.table()->rowCount();
    // Every pass gives one row per meter.
    int fewest = rows;
    int most = 0;
    for (int k = 0; k < 3; ++k) {
        fewest = qMin(fewest, int(page.session()->rowsOf(k).size()));
        most = qMax(most, int(page.session()->rowsOf(k).size()));
    }
    // Stopping may cut a pass short, so counts such as 3, 2 and 2 are fine; a difference of 2
    // would mean that a meter was left out of a pass.
    QVERIFY2(most - fewest <= 1, qPrintable(QStringLiteral("%1..%2").arg(fewest).arg(most)));
    QStringList firstPass;
    for (int r = 0; r < 3; ++r)
        firstPass << page.device(r);
    // Within one pass the meters may answer in any order, so both lists are sorted and only their
    // contents are compared.
    firstPass.sort();
    QStringList sortedLabels = labels;
    sortedLabels.sort();
    QCOMPARE(firstPass, sortedLabels);
    for (int r = 0; r < rows; ++r) {
        // Finds the meter from the label in the row. An unknown label gives -1 and has to stop the
        // test before it is used as an index.
        const int k = labels.indexOf(page.device(r));
        QVERIFY2(k >= 0, qPrintable(page.device(r)));
        QCOMPARE(page.table()->columnCount(), 2 + regs.size());
        for (int c = 0; c < regs.size(); ++c)
            QCOMPARE(page.table()->item(r, 2 + c)->text(), expectedValues.at(k).at(c));
    }
    QCOMPARE(page.rowsText(), QStringLiteral("已采集 %1 行").arg(rows));

    QTemporaryDir dir;
    // The save handler returns this path at the click below, whatever name the page suggests in
    // its request.
    page.savePath = dir.filePath("multi.xlsx");
    page.panel->findChild<QPushButton*>("multExportBtn")->click();
    QCOMPARE(page.saveRequests.size(), 1);
    QCOMPARE(page.saveRequests.at(0).filter, QStringLiteral("Excel 文件 (*.xlsx)"));
    QVERIFY(page.saveRequests.at(0).path.contains(QStringLiteral("召测数据_")));
    QProcess py;
    py.start(TestEnv::debianPython(), {"-c", QString::fromLatin1(kReadBack), page.savePath});
    QVERIFY(py.waitForFinished(60000));
    // If the script fails, its output does not parse, the object is empty and the title comparison
    // reports it.
    const QJsonObject book = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    QCOMPARE(book.value("title").toString(), QStringLiteral("电能数据"));
    const QJsonArray sheet = book.value("rows").toArray();
    QCOMPARE(sheet.size(), 1 + rows);
    QStringList header;
    for (const QJsonValue& v : sheet.at(0).toArray())
        header << v.toString();
    // The workbook has three leading columns because the address stands on its own, where the
    // table has two and shows the address inside the label.
    QStringList expectedHeader{"时间", "设备", "地址"};
    for (const RegisterDef& r : regs)
        expectedHeader << r.name;
    QCOMPARE(header, expectedHeader);
    const QJsonObject widths = book.value("widths").toObject();
    QCOMPARE(widths.value("A").toDouble(), 20.0);
    QCOMPARE(widths.value("B").toDouble(), 14.0);
    QCOMPARE(widths.value("C").toDouble(), 8.0);
    QCOMPARE(widths.value("D").toDouble(), 12.0);
    // Meter by meter in list order; the unnamed second meter is the first unnamed one.
    int line = 1;
    const QStringList exportNames{"表计1", "表1", "表计3"};
    for (int k = 0; k < 3; ++k) {
        for (const SampleRow& s : page.session()->rowsOf(k)) {
            const QJsonArray row = sheet.at(line++).toArray();
            QCOMPARE(row.at(0).toString(), s.time);
            QCOMPARE(row.at(1).toString(), exportNames.at(k));
            QCOMPARE(row.at(2).toString(), QString::number(10 + k));
            // Compared as numbers, because the script prints 100.0 where %g gives 100.
            for (int c = 0; c < regs.size(); ++c)
                QCOMPARE(row.at(3 + c).toString().toDouble(), expectedValues.at(k).at(c).toDouble());
        }
    }

    // A target that cannot be written is named with the reason.
    page.savePath = dir.filePath("multi.xlsx/inner.xlsx");
    page.panel->onExportSamples();
    QCOMPARE(page.prompts.last().text, QStringLiteral("导出失败: %1: 路径中的文件夹是一个文件").arg(page.savePath));

    // Clearing empties the table; an export then has nothing to write.
    page.panel->findChild<QPushButton*>("multClearBtn")->click();
    QCOMPARE(page.table()->rowCount(), 0);
    QCOMPARE(page.rowsText(), QStringLiteral("已采集 0 行"));
    QVERIFY(!page.panel->findChild<QPushButton*>("multExportBtn")->isEnabled());
    // Called directly, since click() does nothing on a disabled button.
    page.panel->onExportSamples();
    QCOMPARE(page.prompts.last().text, QStringLiteral("暂无召测数据, 请先开始召测"));
}

void TstMultiMeterTcp::rotatingSampling()
{
    // The last argument, an interval of 0, selects the rotating mode in which the meters are
    // sampled in turn.
    Page page({meter("A", 1, kHost, m_sim.ports().at(0)), meter("B", 1, kHost, m_sim.ports().at(1)),
               meter("C", 1, kHost, m_sim.ports().at(2))},
              "5560", true, 9600, 0);
    QSignalSpy finished(page.panel.get(), &MultiMeterPanel::connectFinished);
    page.connectButton()->click();
    QVERIFY(finished.wait(kConnectTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(page.onlineText(), onlineLine(3, 3), kSequenceTimeoutMs);
    // Without polls in between, every tick finds its meter's link idle.
    page.session()->stopPolling();
    // Stopping the polls does not take back those already queued, so sampling waits until the
    // links have worked them off.
    QTRY_VERIFY_WITH_TIMEOUT(page.session()->tcpLink(0)->pendingCount() + page.session()->tcpLink(1)->pendingCount()
                                     + page.session()->tcpLink(2)->pendingCount() == 0,
                             kSequenceTimeoutMs);
    page.sampleButton()->click();
    QVERIFY(page.session()->isRotating());
    QTRY_VERIFY_WITH_TIMEOUT(page.table()->rowCount() >= 7, kSequenceTimeoutMs);
    page.panel->onSampling(false);
    const QStringList order{"A(地址1)", "B(地址1)", "C(地址1)"};
    // Seven rows are two full rounds and the start of a third: row 4 must be B (4 % 3 = 1) and row
    // 6 must be A again.
    for (int r = 0; r < 7; ++r)
        QCOMPARE(page.device(r), order.at(r % 3));
}

void TstMultiMeterTcp::samplingInPhaseWithPolling()
{
    // Sampling started right after a poll went out: with both timers at 1000 ms every
    // sample tick falls on a poll exchange. The samples must still be taken.
    Page page({meter("A", 1, kHost, m_sim.ports().at(0)), meter("B", 1, kHost, m_sim.ports().at(1))}, "5560", true,
              9600, 1);
    QSignalSpy finished(page.panel.get(), &MultiMeterPanel::connectFinished);
    page.connectButton()->click();
    QVERIFY(finished.wait(kConnectTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(page.onlineText(), onlineLine(2, 2), kSequenceTimeoutMs);
    bool armed = true;
    QObject::connect(page.session()->tcpLink(1), &Transport::logMessage, page.panel.get(), [&](const QString& line) {
        if (armed && line.startsWith(QStringLiteral("[发]"))) {
            // Cleared before sampling starts, because sampling can send on this same link and log
            // another "[发]" line, which would start it a second time.
            armed = false;
            page.panel->onSampling(true);
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(!armed, kSequenceTimeoutMs);
    // Three rows on each meter show that sampling keeps going and does not just get one lucky
    // reading through.
    QTRY_VERIFY_WITH_TIMEOUT(page.session()->rowsOf(0).size() >= 3
                                 && page.session()->rowsOf(1).size() >= 3,
                             kSequenceTimeoutMs);
}

void TstMultiMeterTcp::notConnectedAndEmpty()
{
    {
        // Kept in its own block so that this Page is gone before the next one is built; its
        // destructor clears the shared handlers and would otherwise take away those of the second
        // Page.
        Page page({}, "5560", true);
        // An empty multDevices falls back to multAddrs: one meter without a host.
        QCOMPARE(page.panel->configuredMeters().size(), 1);
        page.panel->onSampling(true);
        QCOMPARE(page.prompts.last().text, QStringLiteral("请先连接仪表"));
        QCOMPARE(page.sampleButton()->text(), QStringLiteral("开始召测"));
    }
    // A meter whose host is empty cannot be reached: "连接失败" with its line.
    Page page({meter("X", 1, QString(), 2000)}, "5560", true);
    QSignalSpy finished(page.panel.get(), &MultiMeterPanel::connectFinished);
    page.connectButton()->click();
    // wait() only notices a new signal. With no host the attempt may already have ended inside
    // click(), so the count is looked at first.
    QVERIFY(finished.count() == 1 || finished.wait(kConnectTimeoutMs));
    QCOMPARE(page.prompts.last().title, QStringLiteral("连接失败"));
    // The usual line format with nothing between the bracket and the colon.
    QCOMPARE(page.prompts.last().text, QStringLiteral("X (:2000)"));
}

QTEST_MAIN(TstMultiMeterTcp)
#include "tst_multimeter_tcp.moc"
