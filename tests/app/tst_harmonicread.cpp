/*
 * Tests reading harmonics from a meter, showing them on the page and exporting them. A read sends
 * a lock frame, then the summary, voltage ratios, current ratios, wave control and both waveforms
 * in chunks, then a release frame; polls stop while its blocks are read. Tests of whole reads use
 * the simulator and check the frames in the link's log. Tests of a refused request use
 * ScriptedPeer, whose replies are queued in the order the requests will arrive, so a change in the
 * request sequence shifts which request gets the exception. Exported files are read back through
 * Python.
 */
#include "tst_harmonics_support.h"
#include "csvreadback.h"

#include "modelregistry.h"
#include "scriptedpeer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

using namespace SingleMeter;
using namespace HarmonicTest;

namespace {
const QString kInfoDone = QStringLiteral("设备信息读取完成");
const QString kFailed = QStringLiteral("读取失败");
constexpr int kReadTimeoutMs = 20000;

// What openpyxl reads back: every cell with its kind, and the custom column widths.
const char kOpenpyxlScript[] = R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb[sys.argv[2]]
rows = [[['number' if isinstance(c.value, (int, float)) else type(c.value).__name__, c.value] for c in r]
        for r in ws.iter_rows()]
print(json.dumps({'rows': rows, 'sheets': wb.sheetnames,
                  'widths': {k: v.width for k, v in ws.column_dimensions.items() if v.customWidth}}))
)";

// The sheet of the order table unless another is named.
QJsonObject openpyxl(const QString& file, const QString& sheet = QStringLiteral("谐波含有率"))
{
    QProcess p;
    p.start(TestEnv::debianPython(), {QStringLiteral("-c"), QString::fromLatin1(kOpenpyxlScript), file, sheet});
    // A failed run only warns: with no valid JSON on its output the result is an empty object, and
    // the callers' row counts then fail.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qWarning("openpyxl: %s", p.readAllStandardError().constData());
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

bool isPoll(const QByteArray& frame)
{
    // The size test comes first so that the fixed positions exist. A request has an address byte,
    // a function byte, a start and a count of two bytes each, high byte first, and a CRC; count
    // bytes 00 34 give 52, which marks a poll.
    if (frame.size() != 8 || quint8(frame.at(1)) != 3)
        return false;
    const int count = quint8(frame.at(4)) << 8 | quint8(frame.at(5));
    return count == 52 || count == 48;
}

// The frame must have at least four bytes, since at() requires a valid index. Bytes 02 66 give
// 0x0266.
int startOf(const QByteArray& frame) { return quint8(frame.at(2)) << 8 | quint8(frame.at(3)); }
int countOf(const QByteArray& frame) { return quint8(frame.at(4)) << 8 | quint8(frame.at(5)); }

void clickRead(Window& w)
{
    pageChild<QPushButton>(w, "primaryBtn")->click();
}

// Connected to a scripted peer as a 5120A, with the first poll answered and the link
// idle: the next requests are those of a read started now (the next tick is a second away).
void connectIdle(Window& w, ScriptedPeer& peer)
{
    w.connectTcp(QStringLiteral("5120A/5128A"), peer.listen());
    QVERIFY(w.waitForStatus(kInfoDone));
    // The three requests are the page initialisation, the device information and the first poll,
    // so the requests of a read started after this helper begin at index 3.
    QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() == 3 && w.link()->pendingCount() == 0, kReadTimeoutMs);
}
} // namespace

class TstHarmonicRead : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readMatchesMeter_data();
    void readMatchesMeter();
    void lockFails();
    void ratioReadFails();
    void waveChunkFails();
    void unitSwitchRefusedDuringRead();
    void anotherMeterClearsThePage();
    void disconnectLeavesTheReleaseToTheNextConnect();
    void exportWorkbook();
    void exportRefusals();
    void savedUnit_data();
    void savedUnit();
};

void TstHarmonicRead::initTestCase()
{
    QVERIFY(!loadCatalog(QCoreApplication::applicationDirPath()).isEmpty());
}

void TstHarmonicRead::readMatchesMeter_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("unit");   // -1: the read button of a single-unit model
    QTest::addColumn<int>("chunks");
    QTest::addColumn<int>("lastChunk");
    // The chunk figures follow from 120 points a request: 1000 points are 8 * 120 + 40, nine
    // requests with 40 in the last; the other models' 18 requests ending in 8 come to 17 * 120 + 8
    // = 2048 points.
    QTest::newRow("5120A/5128A") << "5120A/5128A" << -1 << 9 << 40;
    QTest::newRow("5340A") << "5340A" << -1 << 18 << 8;
    QTest::newRow("5560 unit 1, read on connecting") << "5560" << 0 << 18 << 8;
    QTest::newRow("5560 unit 2") << "5560" << 1 << 18 << 8;
    QTest::newRow("5560 unit 3") << "5560" << 2 << 18 << 8;
}

void TstHarmonicRead::readMatchesMeter()
{
    QFETCH(QString, model);
    QFETCH(int, unit);
    QFETCH(int, chunks);
    QFETCH(int, lastChunk);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", model}));
    Window w;
    w.connectTcp(model, sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    auto* combo = pageChild<QComboBox>(w, "harmUnitCombo");
    QCOMPARE(combo->count(), model == QLatin1String("5560") ? 3 : 0);

    int from = 0;   // the read on connecting starts with the first frame
    // Unit 0 of the 5560 is read on connecting, so its frames are looked for from the start of the
    // log. The other rows start a read themselves: a 5560 must first finish the one from
    // connecting, then the link must be idle, so that no earlier lock or release falls after from.
    if (unit != 0) {
        if (unit > 0)
            QTRY_COMPARE_WITH_TIMEOUT(pageStatus(w), kComplete, kReadTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(w.link()->pendingCount() == 0, kReadTimeoutMs);
        // Cleared because the status may already be kComplete; left as it was, the wait below
        // would pass before the new read had done anything.
        panel(w)->setStatus(QString());
        from = w.tcpLog->logs.size();
        if (unit > 0)
            combo->setCurrentIndex(unit);
        else
            clickRead(w);
    }
    QTRY_COMPARE_WITH_TIMEOUT(pageStatus(w), kComplete, kReadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(sentFrames(w.tcpLog->logs, from).contains(kReleaseFrame), kReadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.link()->pendingCount() == 0, kReadTimeoutMs);

    // A single-unit model has unit -1 and uses the first layout.
    const HarmonicLayout h = createProfile(model)->harmonicRegisters().value(std::max(unit, 0));
    const QList<QByteArray> sent = sentFrames(w.tcpLog->logs, from);
    const int lock = int(sent.indexOf(kLockFrame));
    const int release = int(sent.indexOf(kReleaseFrame));
    QVERIFY(lock >= 0 && release > lock);
    QCOMPARE(int(sent.lastIndexOf(kLockFrame)), lock);
    int firstBlock = -1;
    int lastHarmonic = -1;
    QList<int> waveU;
    for (int k = lock + 1; k < sent.size(); ++k) {
        const QByteArray& f = sent[k];
        // Polls, the information block and the record page's read of the logging switch
        // (once after connecting) are no part of the procedure.
        if (f == kReleaseFrame || quint8(f.at(1)) != 3 || isPoll(f) || startOf(f) == 2 || startOf(f) == 126)
            continue;
        if (firstBlock < 0)
            firstBlock = k;
        // The scan runs past the release: a block read sent after it would move lastHarmonic
        // beyond release and fail the check below.
        lastHarmonic = k;
        if (startOf(f) >= h.waveUStart && startOf(f) < h.waveIStart)
            waveU << countOf(f);
    }
    QCOMPARE(startOf(sent[firstBlock]), int(h.summaryStart));
    QVERIFY2(lastHarmonic < release, "the release comes after every read of the procedure");
    // Starts at the first block, not at the lock, so a poll sent between the two does not fail the
    // test.
    for (int k = firstBlock; k < release; ++k)
        QVERIFY2(!isPoll(sent[k]), "no poll while the read keeps the link busy");
    QCOMPARE(waveU.size(), chunks);
    QCOMPARE(waveU.last(), lastChunk);
    QCOMPARE(pageChild<QLabel>(w, "harmVoltageWaveTitle")->text(),
             QStringLiteral("电压波形 (%1 点)").arg(h.wavePoints));
    verifyRead(w, h, exchanges(w.tcpLog->logs, from));
    QVERIFY(pageChild<QPushButton>(w, "harmExportBtn")->isEnabled());
    QVERIFY(w.statuses.contains(QStringLiteral("正在读取谐波...  (读取期间仪表锁定, 实时数据暂停刷新)")));
}

void TstHarmonicRead::lockFails()
{
    // The read that connecting to a 5560 starts: its lock write is the first request
    // after the page initialisation and the device information.
    ScriptedPeer peer;
    // The first two answers serve the requests made on connecting; the exception meets the lock
    // write. The release is expected even though the lock was refused.
    peer.enqueue({PeerReply::answer(), PeerReply::answer(), PeerReply::exception(4)});
    Window w;
    w.connectTcp(QStringLiteral("5560"), peer.listen());
    QVERIFY(w.waitForStatus(kInfoDone));
    QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() >= 4, kReadTimeoutMs);
    QCOMPARE(peer.requests().value(0), QByteArray::fromHex("0110000000020400000000f3af"));
    QCOMPARE(startOf(peer.requests().value(1)), 2);
    QCOMPARE(peer.requests().value(2), kLockFrame);
    QCOMPARE(peer.requests().value(3), kReleaseFrame);
    const QString failed = kFailed + QStringLiteral(": 锁定命令: 仪表返回异常码 0x4");
    QTRY_COMPARE_WITH_TIMEOUT(pageStatus(w), failed, kReadTimeoutMs);
    QVERIFY(w.statuses.contains(QStringLiteral("谐波读取 ") + failed));
    QCOMPARE(pageChild<QTableWidget>(w, "harmTable")->rowCount(), 0);
    QVERIFY(!pageChild<QPushButton>(w, "harmExportBtn")->isEnabled());
    QVERIFY(!pageChild<WaveformView>(w, "harmVoltageWave")->hasData());
    // No block of the harmonics may be requested after a refused lock; polls are allowed at
    // whatever address they use.
    for (const QByteArray& r : peer.requests())
        QVERIFY(startOf(r) < 0x1000 || isPoll(r));
}

void TstHarmonicRead::ratioReadFails()
{
    ScriptedPeer peer;
    // Floats take two registers, high word first: 0x40A0 0x0000 is 5.0 and 0x42C8 0x0000 is 100.
    peer.setRegisters(0x0160, {0x0000, 0x0001, 0x40A0, 0x0000});   // CSA, THDu 5.0
    peer.setRegisters(0x01D6, {0x42C8, 0x0000, 0x4020, 0x0000});   // current ratios 100, 2.5
    peer.enqueue({PeerReply::answer(), PeerReply::answer(), PeerReply::answer()});
    peer.enqueue({PeerReply::answer(), PeerReply::answer(), PeerReply::exception(2)});
    Window w;
    connectIdle(w, peer);
    clickRead(w);
    QTRY_VERIFY_WITH_TIMEOUT(peer.requests().contains(kReleaseFrame), kReadTimeoutMs);
    const QList<QByteArray> r = peer.requests().mid(3);
    QCOMPARE(r.value(0), kLockFrame);
    QCOMPARE(r.value(1), buildReadRequest(1, 0x0160, 18));
    // 50 orders of two registers make 100, so the current ratios start at 0x0172 + 100 = 0x01D6.
    QCOMPARE(r.value(2), buildReadRequest(1, 0x0172, 100));
    // The reads queued behind the failed one are dropped (against a silent meter each
    // would cost its retransmissions); the release follows at once.
    QCOMPARE(r.value(3), kReleaseFrame);
    // Seven replies: three from connecting, then lock, summary, the refused ratios and the
    // release.
    QTRY_VERIFY_WITH_TIMEOUT(peer.replyTimes().size() >= 7 && w.link()->pendingCount() == 0, kReadTimeoutMs);
    QVERIFY(!peer.requests().contains(buildReadRequest(1, 0x01D6, 100)));
    // Ended at once with what had arrived: the summary, but not the later current ratios;
    // the block and the reason are named.
    QCOMPARE(pageStatus(w), kFailed + QStringLiteral(": 电压谐波含有率: 仪表返回异常码 0x2"));
    QCOMPARE(pageChild<QLabel>(w, "harmInfo:标准")->text(), QStringLiteral("CSA"));
    QCOMPARE(pageChild<QLabel>(w, "harmInfo:THDu")->text(), QStringLiteral("5.0000"));
    // The peer holds current ratios of 100 and 2.5, so an empty chart shows that they were not
    // fetched, not that they were zero.
    QVERIFY(pageChild<HarmonicWidget>(w, "harmCurrentChart")->values().isEmpty());
    QCOMPARE(pageChild<QTableWidget>(w, "harmTable")->rowCount(), 0);
    for (const QByteArray& f : peer.requests())
        QVERIFY2(startOf(f) < 0x0266, "no waveform chunk after a failed block read");
}

// A failed waveform chunk, unlike failed voltage ratios, does not end the read: the remaining
// chunks are still requested, the waveform with the gap is left empty, and the status reports a
// partial failure that names the points.
void TstHarmonicRead::waveChunkFails()
{
    ScriptedPeer peer;
    // Scales 1.0 and 0.5, offsets 0 and -2 (16-bit); voltage samples 100, current 8.
    peer.setRegisters(0x0260, {0x3F80, 0x0000, 0x3F00, 0x0000, 0x0000, 0xFFFE});
    peer.setRegisters(0x0266, QVector<quint16>(1000, 100));
    peer.setRegisters(0x064E, QVector<quint16>(1000, 8));
    peer.enqueue({PeerReply::answer(), PeerReply::answer(), PeerReply::answer()});
    // Lock, summary, ratios, wave control; then the second voltage chunk fails.
    for (int i = 0; i < 6; ++i)
        peer.enqueue(PeerReply::answer());
    // Five of the six answers cover lock, summary, two ratio blocks and wave control, the sixth
    // the first voltage chunk; this exception then meets points 121 to 240.
    peer.enqueue(PeerReply::exception(4));
    Window w;
    connectIdle(w, peer);
    clickRead(w);
    const QString partial = QStringLiteral("部分失败: 电压波形 第 121-240 点: 仪表返回异常码 0x4");
    QTRY_COMPARE_WITH_TIMEOUT(pageStatus(w), partial, kReadTimeoutMs);
    QVERIFY(w.statuses.contains(QStringLiteral("谐波读取 ") + partial));
    QTRY_VERIFY_WITH_TIMEOUT(peer.requests().contains(kReleaseFrame), kReadTimeoutMs);
    QCOMPARE(peer.requests()[3 + 6], buildReadRequest(1, 0x0266 + 120, 120));
    // Three requests from connecting, the lock, four blocks and 9 + 9 chunks put the release at
    // index 26; a repeated or dropped chunk or a poll in between would move it.
    QCOMPARE(peer.requests().indexOf(kReleaseFrame), 3 + 1 + 4 + 18);
    const QVector<float> u = pageChild<WaveformView>(w, "harmVoltageWave")->voltage();
    const QVector<float> i = pageChild<WaveformView>(w, "harmCurrentWave")->current();
    // The voltage waveform has a hole: not drawn as if the meter had sent zeros there.
    QCOMPARE(u.size(), 0);
    QCOMPARE(i.size(), 1000);
    // The offset comes off before scaling: (8 - (-2)) * 0.5 = 5.0, where scaling first would give
    // 6.0. 0xFFFE has to be read as signed for this.
    for (int k = 0; k < 1000; ++k)
        QCOMPARE(i[k], 5.0f);
}

void TstHarmonicRead::unitSwitchRefusedDuringRead()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560"}));
    Window w;
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QTRY_COMPARE_WITH_TIMEOUT(pageStatus(w), kComplete, kReadTimeoutMs);
    auto* combo = pageChild<QComboBox>(w, "harmUnitCombo");
    const int from = w.tcpLog->logs.size();
    combo->setCurrentIndex(1);
    QCOMPARE(pageStatus(w), QStringLiteral("读取中..."));
    combo->setCurrentIndex(2);
    QCOMPARE(w.window->statusBar()->currentMessage(), QStringLiteral("谐波读取中, 稍后再切换"));
    // The refused choice stays selected in the box, although the read goes on for unit 2 at index
    // 1.
    QCOMPARE(combo->currentIndex(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(pageStatus(w), kComplete, kReadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(sentFrames(w.tcpLog->logs, from).contains(kReleaseFrame), kReadTimeoutMs);
    const QList<QByteArray> sent = sentFrames(w.tcpLog->logs, from);
    QCOMPARE(sent.count(kLockFrame), 1);
    const QVector<HarmonicLayout> units = createProfile(QStringLiteral("5560"))->harmonicRegisters();
    // Matches block reads by their exact start and waveform reads by range. One range covers both
    // waveforms, from the start of the voltage to the end of the current points, at one register a
    // point.
    auto belongsTo = [](const HarmonicLayout& h, const QByteArray& f) {
        const int a = startOf(f);
        return quint8(f.at(1)) == 3
            && (a == h.summaryStart || a == h.harmonicUStart || a == h.harmonicIStart || a == h.waveCtrlStart
                || (a >= h.waveUStart && a < h.waveIStart + h.wavePoints));
    };
    int unit2 = 0;
    for (const QByteArray& f : sent) {
        QVERIFY2(!belongsTo(units[2], f), "nothing of unit 3 is read");
        unit2 += belongsTo(units[1], f) ? 1 : 0;
    }
    // Summary, two ratio blocks and wave control are 4 reads, and two waveforms of 18 chunks add
    // 36, so 40: unit 2 was read once and completely.
    QCOMPARE(unit2, 4 + 2 * 18);
}

void TstHarmonicRead::disconnectLeavesTheReleaseToTheNextConnect()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5120A"}));
    Window w;
    w.connectTcp(QStringLiteral("5120A/5128A"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    // The log line of the first voltage chunk: when it shows up the lock has been sent and the
    // release is still far off.
    const QString firstChunk = QStringLiteral("[发] ") + frameToHex(buildReadRequest(1, 0x0266, 120));
    bool clicked = false;
    QObject::connect(w.link(), &Transport::logMessage, w.window.get(), [&](const QString& line) {
        if (line == firstChunk && !clicked) {
            clicked = true;
            // The click waits for the event loop, so that the link is not closed from inside its
            // own log signal; clicked keeps it to one disconnect.
            QTimer::singleShot(0, w.window.get(), [&w] { w.connectButton()->click(); });
        }
    });
    const int from = w.tcpLog->logs.size();
    clickRead(w);
    QTRY_VERIFY_WITH_TIMEOUT(clicked && !w.link()->isOpen(), kReadTimeoutMs);
    const QList<QByteArray> sent = sentFrames(w.tcpLog->logs, from);
    QVERIFY(sent.contains(kLockFrame));
    QVERIFY(!sent.contains(kReleaseFrame));

    // Connected again, the read is not running any more; the meter was left locked, so
    // the release is the first request. A new read starts and completes.
    w.statuses.clear();
    const int reconnected = w.tcpLog->logs.size();
    w.connectButton()->click();
    QVERIFY(w.waitForStatus(kInfoDone));
    QCOMPARE(sentFrames(w.tcpLog->logs, reconnected).value(0), kReleaseFrame);
    panel(w)->setStatus(QString());
    const int again = w.tcpLog->logs.size();
    clickRead(w);
    QTRY_COMPARE_WITH_TIMEOUT(pageStatus(w), kComplete, kReadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(sentFrames(w.tcpLog->logs, again).contains(kReleaseFrame), kReadTimeoutMs);
    // The meter saw page selection, lock, then release, page selection, lock, release.
    QTRY_COMPARE_WITH_TIMEOUT(countStartingWith(sim.requests(), writeLine(0, 2)), 6, kReadTimeoutMs);
}

// The harmonics of the 5560 are not shown as those of the 5120A connected next, and the
// export has nothing to write until that meter is read.
void TstHarmonicRead::anotherMeterClearsThePage()
{
    Simulator first;
    QVERIFY(first.start({"--port", "0", "--model", "5560"}));
    Window w;
    w.connectTcp(QStringLiteral("5560"), first.port());
    QTRY_COMPARE_WITH_TIMEOUT(pageStatus(w), kComplete, kReadTimeoutMs);
    // Makes sure that the page was filled; otherwise the checks for an empty page further down
    // would pass without any clearing.
    QVERIFY(pageChild<WaveformView>(w, "harmVoltageWave")->hasData());
    QVERIFY(pageChild<QLabel>(w, "harmInfo:THDu")->text() != QStringLiteral("--"));
    // Waits for the session to give up its exclusive use, so that the disconnect comes after the
    // whole read and not in the middle of it.
    QTRY_VERIFY_WITH_TIMEOUT(!w.window->session()->exclusive(), kReadTimeoutMs);
    w.connectButton()->click();   // disconnect

    Simulator second;
    QVERIFY(second.start({"--port", "0", "--model", "5120A"}));
    w.connectTcp(QStringLiteral("5120A/5128A"), second.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    QCOMPARE(pageStatus(w), QStringLiteral("未读取"));
    QCOMPARE(pageChild<QTableWidget>(w, "harmTable")->rowCount(), 0);
    QVERIFY(!pageChild<WaveformView>(w, "harmVoltageWave")->hasData());
    QVERIFY(!pageChild<WaveformView>(w, "harmCurrentWave")->hasData());
    QVERIFY(pageChild<HarmonicWidget>(w, "harmVoltageChart")->values().isEmpty());
    QCOMPARE(pageChild<QLabel>(w, "harmInfo:THDu")->text(), QStringLiteral("--"));
    QVERIFY(!pageChild<QPushButton>(w, "harmExportBtn")->isEnabled());
    w.prompts.clear();
    // Called by name because the export button is disabled and click() on a disabled button does
    // nothing.
    QVERIFY(QMetaObject::invokeMethod(w.window.get(), "onHarmonicExport"));
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts[0].text, QStringLiteral("暂无谐波数据, 请先点击「读取谐波」"));
}

void TstHarmonicRead::exportWorkbook()
{
    // Voltage ratios arrive, the current ratios fail: the table holds "--" for them.
    ScriptedPeer peer;
    peer.setRegisters(0x0172, {0x42C8, 0x0000, 0x4020, 0x0000, 0x3F9E, 0x0419});   // 100, 2.5, 1.2345
    peer.enqueue({PeerReply::answer(), PeerReply::answer(), PeerReply::answer()});
    // Lock, summary and voltage ratios are answered and the current ratios refused. That is
    // reported as a partial failure, whereas refused voltage ratios end the read as failed.
    peer.enqueue({PeerReply::answer(), PeerReply::answer(), PeerReply::answer(), PeerReply::exception(2)});
    Window w;
    connectIdle(w, peer);
    clickRead(w);
    const QString partial = QStringLiteral("部分失败: 电流谐波含有率: 仪表返回异常码 0x2");
    QTRY_COMPARE_WITH_TIMEOUT(pageStatus(w), partial, kReadTimeoutMs);

    QTemporaryDir dir;
    QList<UserPrompt::SaveRequest> asked;
    const QString path = dir.filePath(QStringLiteral("谐波.xlsx"));
    // Stands in for the save dialog: it keeps the request for the checks below and returns the
    // path to write.
    UserPrompt::setSaveHandler([&](QWidget*, const UserPrompt::SaveRequest& r) {
        asked << r;
        return path;
    });
    pageChild<QPushButton>(w, "harmExportBtn")->click();
    UserPrompt::setSaveHandler({});
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].caption, QStringLiteral("保存谐波数据"));
    QCOMPARE(asked[0].filter, QStringLiteral("Excel 文件 (*.xlsx)"));
    QVERIFY2(QRegularExpression(QStringLiteral("/谐波数据_\\d{8}_\\d{6}\\.xlsx$")).match(asked[0].path).hasMatch(),
             qPrintable(asked[0].path));
    QCOMPARE(w.window->statusBar()->currentMessage(), QStringLiteral("已导出谐波数据到 %1").arg(path));

    const QJsonObject book = openpyxl(path);
    const QJsonArray rows = book.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 51);
    // A cell is a pair of kind and value, so index 0 tells a number from text and index 1 holds
    // the content.
    auto cell = [&](int r, int c) { return rows.at(r).toArray().at(c).toArray(); };
    QCOMPARE(cell(0, 0).at(1).toString(), QStringLiteral("谐波次数"));
    QCOMPARE(cell(0, 1).at(1).toString(), QStringLiteral("电压含有率 (%)"));
    QCOMPARE(cell(0, 2).at(1).toString(), QStringLiteral("电流含有率 (%)"));
    // The third ratio is stored just above 1.2345, and the expected 1.235 is that value rounded to
    // three decimals.
    const double expectedU[] = {100.0, 2.5, 1.235};
    for (int r = 1; r <= 50; ++r) {
        QCOMPARE(cell(r, 0).at(0).toString(), QStringLiteral("number"));
        QCOMPARE(cell(r, 0).at(1).toDouble(), double(r));
        QCOMPARE(cell(r, 1).at(0).toString(), QStringLiteral("number"));
        QCOMPARE(cell(r, 1).at(1).toDouble(), r <= 3 ? expectedU[r - 1] : 0.0);
        // A value that was not read is the text --, not a zero that could pass for a measurement.
        QCOMPARE(cell(r, 2).at(0).toString(), QStringLiteral("str"));
        QCOMPARE(cell(r, 2).at(1).toString(), QStringLiteral("--"));
    }
    QCOMPARE(book.value(QStringLiteral("sheets")).toArray(),
             QJsonArray({QStringLiteral("谐波汇总"), QStringLiteral("谐波含有率"), QStringLiteral("波形")}));
    // The workbook says the read was partial, first thing on its first sheet.
    const QJsonArray summary = openpyxl(path, QStringLiteral("谐波汇总")).value(QStringLiteral("rows")).toArray();
    QCOMPARE(summary.at(1).toArray().at(0).toArray().at(1).toString(), QStringLiteral("读取状态"));
    QCOMPARE(summary.at(1).toArray().at(1).toArray().at(1).toString(), partial);
    const QJsonObject widths = book.value(QStringLiteral("widths")).toObject();
    QCOMPARE(widths.value(QStringLiteral("A")).toDouble(), 12.0);
    QCOMPARE(widths.value(QStringLiteral("B")).toDouble(), 18.0);
    QCOMPARE(widths.value(QStringLiteral("C")).toDouble(), 18.0);

    // Beside the workbook, a CSV of each sheet, named for it, read by Python's csv.
    for (const QString& sheet : {QStringLiteral("谐波汇总"), QStringLiteral("谐波含有率"), QStringLiteral("波形")})
        QVERIFY2(QFileInfo::exists(dir.filePath(QStringLiteral("谐波_%1.csv").arg(sheet))), qPrintable(sheet));
    const CsvReadBack csv = readCsvWithPython(dir.filePath(QStringLiteral("谐波_谐波含有率.csv")));
    QVERIFY(csv.read);
    // The byte order mark lets spreadsheet programs recognise the file as UTF-8.
    QVERIFY(csv.bom);
    QCOMPARE(csv.rows.size(), 51);
    QCOMPARE(csv.rows.at(0).toArray(), QJsonArray({QStringLiteral("谐波次数"), QStringLiteral("电压含有率 (%)"),
                                                   QStringLiteral("电流含有率 (%)")}));
    for (int r = 1; r <= 50; ++r) {
        const QJsonArray fields = csv.rows.at(r).toArray();
        QCOMPARE(fields.at(0).toString().toDouble(), double(r));
        QCOMPARE(fields.at(1).toString().toDouble(), r <= 3 ? expectedU[r - 1] : 0.0);
        QCOMPARE(fields.at(2).toString(), QStringLiteral("--"));
    }
    const CsvReadBack summaryCsv = readCsvWithPython(dir.filePath(QStringLiteral("谐波_谐波汇总.csv")));
    QCOMPARE(summaryCsv.rows.at(1).toArray().at(1).toString(), partial);
}

void TstHarmonicRead::exportRefusals()
{
    Window w;
    int dialogs = 0;
    QString answer;
    // Refers to answer and dialogs, so each step below sets the outcome of the next dialog, and it
    // has to be removed before the two go out of scope.
    UserPrompt::setSaveHandler([&](QWidget*, const UserPrompt::SaveRequest&) {
        ++dialogs;
        return answer;
    });
    // Nothing read yet: the box, no dialog.
    QVERIFY(QMetaObject::invokeMethod(w.window.get(), "onHarmonicExport"));
    QCOMPARE(dialogs, 0);
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts[0].title, QStringLiteral("提示"));
    QCOMPARE(w.prompts[0].text, QStringLiteral("暂无谐波数据, 请先点击「读取谐波」"));

    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5120A"}));
    w.connectTcp(QStringLiteral("5120A/5128A"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    clickRead(w);
    QTRY_COMPARE_WITH_TIMEOUT(pageStatus(w), kComplete, kReadTimeoutMs);

    QTemporaryDir dir;
    auto* exportBtn = pageChild<QPushButton>(w, "harmExportBtn");
    answer.clear();   // cancelled
    exportBtn->click();
    QCOMPARE(dialogs, 1);
    QVERIFY(QDir(dir.path()).isEmpty());

    // The folder does not exist, and the export reports that instead of creating it.
    answer = dir.filePath(QStringLiteral("missing/harmonics.xlsx"));
    w.statuses.clear();
    exportBtn->click();
    QCOMPARE(w.window->statusBar()->currentMessage(), QStringLiteral("导出失败: %1: 文件夹不存在").arg(answer));
    QVERIFY(!QFileInfo::exists(answer));

    answer = dir.filePath(QStringLiteral("harmonics.xlsx"));
    exportBtn->click();
    UserPrompt::setSaveHandler({});
    QVERIFY(QFileInfo::exists(answer));
    QCOMPARE(openpyxl(answer).value(QStringLiteral("rows")).toArray().size(), 51);
    // Still the one box from the start: a cancelled dialog, a missing folder and a good export add
    // none.
    QCOMPARE(w.prompts.size(), 1);
}

void TstHarmonicRead::savedUnit_data()
{
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("selected");
    // Three units have indexes 0 to 2: a saved 2 is taken as it is, a saved 7 falls back to 0.
    QTest::newRow("unit 3") << 2 << 2;
    QTest::newRow("beyond the list") << 7 << 0;
}

void TstHarmonicRead::savedUnit()
{
    QFETCH(int, saved);
    QFETCH(int, selected);
    {
        // The scope ends before the window is built, and the QSettings destructor writes out what
        // is still pending.
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        // The model has to be saved too, since the unit list of the 5560 is what index 2 refers
        // to.
        s.setValue(QStringLiteral("model"), QStringLiteral("5560"));
        s.setValue(QStringLiteral("harmUnit"), saved);
    }
    {
        Window w;
        // The profile of the saved model fills the list before the unit is restored; with
        // the link closed nothing is read.
        QCOMPARE(pageChild<QComboBox>(w, "harmUnitCombo")->currentIndex(), selected);
        QCOMPARE(pageStatus(w), QStringLiteral("未读取"));
        // Changing the unit and closing the window is what saves the new index read back below.
        pageChild<QComboBox>(w, "harmUnitCombo")->setCurrentIndex(1);
        w.window->close();
    }
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    QCOMPARE(s.value(QStringLiteral("harmUnit")).toInt(), 1);
    // Leaves no stored model or unit behind for the next row.
    s.clear();
}

QTEST_MAIN(TstHarmonicRead)
#include "tst_harmonicread.moc"
