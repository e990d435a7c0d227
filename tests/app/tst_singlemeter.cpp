/*
 * Drives the single-meter window as an operator would and checks what it shows against what a
 * meter was asked and answered. The meter is a simulator where real values matter and a scripted
 * peer where replies must be delayed, refused or malformed. A connection is expected to run in a
 * fixed order: page selection, information block, then cyclic polling of the realtime blocks.
 * Cases share no window; where a meter is needed it is declared before the window, so the window
 * is destroyed first.
 */
#include "tst_singlemeter_support.h"

#include "formatvalue.h"
#include "modelregistry.h"
#include "scriptedpeer.h"
#include "socatptypair.h"

#include <QTcpServer>
#include <csignal>
#include <cmath>

using namespace SingleMeter;

namespace {
const QString kConnectedOpen = QStringLiteral("已连接, 初始化...");
const QString kReadingInfo = QStringLiteral("读取设备信息...");
const QString kInfoDone = QStringLiteral("设备信息读取完成");
const QString kInfoFailed = QStringLiteral("设备信息读取失败, 继续轮询实时数据");

QTableWidget* tileTable(Window& w)
{
    return w.realtime()->findChild<QTableWidget*>();
}

// Where the tile of regs[i] stands.
QPoint tilePosition(const QVector<RegisterDef>& regs, int i)
{
    // QPoint holds column, then row. Without a unit table the tiles run four to a row: i = 6 gives
    // column 2, row 1.
    if (!RealtimePanel::isUnitTable(regs))
        return QPoint(i % 4, i / 4);
    // In a unit table each row lists register indexes by column, so the position of i within a row
    // is its column.
    const RealtimePanel::UnitTable plan = RealtimePanel::planUnitTable(regs);
    for (int row = 0; row < plan.cells.size(); ++row) {
        const int col = plan.cells[row].indexOf(i);
        if (col >= 0)
            return QPoint(col, row);
    }
    // No cell holds this register: cellWidget() finds nothing at -1, -1, and tileText then answers
    // with its text for a missing tile.
    return QPoint(-1, -1);
}

// Reads the tile through the layout rule of tilePosition, so a value in the wrong cell shows up as
// a mismatch. A missing tile gives a text that is no number, which the callers' checks reject.
QString tileText(Window& w, const QVector<RegisterDef>& regs, int i)
{
    const QPoint p = tilePosition(regs, i);
    auto* cell = qobject_cast<MetricCell*>(tileTable(w)->cellWidget(p.y(), p.x()));
    return cell ? tileValue(cell) : QStringLiteral("<no tile>");
}

int dashTiles(Window& w)
{
    int n = 0;
    const QList<MetricCell*> cells = w.tiles();
    for (MetricCell* c : cells)
        n += tileValue(c) == QLatin1String("--") ? 1 : 0;
    return n;
}

// The values wander slowly and the integrated ones (time, energy, ampere-hours) grow;
// our read follows the window's poll by a few exchanges.
bool closeEnough(const RegisterDef& def, double shown, double own)
{
    const bool integrated = def.unit == QLatin1String("S") || def.unit == QLatin1String("Wh")
        || def.unit == QLatin1String("Ah");
    // A meter value of 100 allows a difference of 6.5 here and of 1.01 below; the constant part
    // keeps values near zero from needing an exact match.
    if (integrated)
        return std::fabs(shown - own) <= 0.05 * std::fabs(own) + 1.5;
    return std::fabs(shown - own) <= 0.01 * std::fabs(own) + 0.01;
}

// Right after the window has sent the poll read of the first block, queue reads of our
// own behind it and compare each tile, as shown when our answer arrives, with them.
void compareTilesWithMeter(Window& w, const DeviceProfile& profile)
{
    // Works in three steps: wait for the poll's first frame in the log, queue one read per block
    // behind that poll, then compare. Requests are answered in queue order, so when our reply for
    // a block arrives the window has already had its own for it.
    const QVector<RegisterBlock> blocks = profile.units();
    const QVector<RegisterDef> regs = profile.realtimeRegisters();
    const QString firstPoll = QStringLiteral("[发] ") + frameToHex(buildReadRequest(1, blocks[0].start, blocks[0].count));
    QHash<int, RegisterVector> own;
    QHash<int, QString> shown;
    auto queueOwnReads = [&] {
        for (const RegisterBlock& b : blocks) {
            // b is captured by value because the loop variable is gone when the reply arrives; the
            // rest is captured by reference and used while this function waits.
            w.window->enqueueRead(
                b.start, b.count,
                [&, b](const QByteArray& reply) {
                    for (int i = 0; i < regs.size(); ++i) {
                        // A float takes two words and both must lie in the block: with start
                        // 0x1000 and count 48, address 0x102E is in (0x102F < 0x1030) and 0x102F
                        // is not.
                        if (regs[i].address >= b.start && regs[i].address + 1 < b.start + b.count)
                            shown.insert(i, tileText(w, regs, i));
                    }
                    own.insert(b.start, decodeRegisters(reply));
                },
                ErrorHandler());
        }
    };
    // One shot: the same frame is sent in each cycle, and a second set of reads would overwrite
    // the values of the first.
    bool armed = true;
    const QMetaObject::Connection hook = QObject::connect(
        w.link(), &Transport::logMessage, w.window.get(), [&](const QString& line) {
            if (!armed || line != firstPoll)
                return;
            armed = false;
            // The first poll read is sent from inside pollRealtime; ours must queue
            // behind the rest of that cycle.
            QTimer::singleShot(0, w.window.get(), queueOwnReads);
        });
    // own gains its entry after the block's tiles were noted, so a full own means that shown is
    // complete too.
    QTRY_COMPARE_WITH_TIMEOUT(own.size(), blocks.size(), kSequenceTimeoutMs);
    QObject::disconnect(hook);

    // Fails if a realtime register lies in no polled block.
    QCOMPARE(shown.size(), regs.size());
    for (int i = 0; i < regs.size(); ++i) {
        const RegisterDef& def = regs[i];
        const RegisterBlock* block = nullptr;
        for (const RegisterBlock& b : blocks) {
            if (def.address >= b.start && def.address + 1 < b.start + b.count)
                block = &b;
        }
        QVERIFY2(block, qPrintable(def.name));
        const float ownValue = registerFloat(own.value(block->start), def.address - block->start);
        const QString text = shown.value(i);
        bool ok = false;
        const float shownValue = text.toFloat(&ok);
        QVERIFY2(ok, qPrintable(def.name + QStringLiteral(": ") + text));
        // Formatting the parsed text again must give the same text, so the tile has the exact form
        // that formatValue produces.
        QCOMPARE(text, formatValue(shownValue));
        QVERIFY2(closeEnough(def, shownValue, ownValue),
                 qPrintable(QStringLiteral("%1: shown %2, meter %3").arg(def.name, text, formatValue(ownValue))));
    }
}

// Builds the expected line from a read of its own, not from the window's data. The block starts at
// 0x0002, so a text at address 0x0008 begins at word 6; each is taken as three registers, and
// blank ones are left out together with their separator.
QString expectedInfoLine(const DeviceProfile& profile, quint16 port)
{
    const RegisterVector regs = readRegisters(port, 0x0002, 33);
    QStringList parts;
    const QVector<RegisterDef> info = profile.infoRegisters();
    for (const RegisterDef& r : info) {
        const QString text = registerText(regs, r.address - 2, 3);
        if (!text.isEmpty())
            parts << translate(r.name) + QStringLiteral(": ") + text;
    }
    return parts.join(QStringLiteral("  |  "));
}
} // namespace

class TstSingleMeter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void connectSequence_data();
    void connectSequence();
    void connectOverSerial();
    void threeElementPollCycle();
    void busyLinkSkipsTick();
    void shortPollReply();
    void emptyIpAddress();
    void noSerialPort_data();
    void noSerialPort();
    void connectRefused();
    void infoReadFailureStillPolls();
    void silentMeterLeavesWindowResponsive();
    void disconnectAndReconnect();
    void linkModeChangeClosesLinks();
    void sameLinkModeKeepsLink();
};

void TstSingleMeter::initTestCase()
{
    // Qt Test runs no case when initTestCase fails, so a missing catalogue shows here and not as a
    // wrong English text in noSerialPort.
    QVERIFY(!loadCatalog(QCoreApplication::applicationDirPath()).isEmpty());
}

void TstSingleMeter::connectSequence_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("infoStart");
    // Tiles that keep "--" for good. compareTilesWithMeter wants a number for each realtime
    // register, so the 13 on the 5560 belong to no register.
    QTest::addColumn<int>("permanentDashes");
    QTest::newRow("5120A/5128A") << "5120A/5128A" << "型号: 5121" << 0;
    QTest::newRow("5340A") << "5340A" << "型号: 5341  |  软件版本: V1.00" << 0;
    QTest::newRow("5560") << "5560" << "型号: 5560" << 13;
}

void TstSingleMeter::connectSequence()
{
    QFETCH(QString, model);
    QFETCH(QString, infoStart);
    QFETCH(int, permanentDashes);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", model}));
    Window w;
    w.connectTcp(model, sim.port());
    QVERIFY(w.link()->isOpen());
    QVERIFY(w.waitForStatus(kInfoDone));

    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(sim.port());
    const int first = w.statuses.indexOf(QStringLiteral("已连接 ") + endpoint);
    QVERIFY(first >= 0);
    // Connecting to a meter with several harmonic units also starts a harmonic read.
    QStringList sequence = w.statuses.mid(first);
    sequence.removeAll(QStringLiteral("正在读取谐波...  (读取期间仪表锁定, 实时数据暂停刷新)"));
    QCOMPARE(sequence.mid(0, 4),
             (QStringList{QStringLiteral("已连接 ") + endpoint, kConnectedOpen, kReadingInfo, kInfoDone}));
    QCOMPARE(w.connectButton()->text(), QStringLiteral("断开"));
    QCOMPARE(w.stateLabel()->text(), QStringLiteral("● 网口 ") + endpoint);
    QCOMPARE(w.stateLabel()->styleSheet(), QStringLiteral("color:#67C23A;padding-right:10px;"));

    // The page selection goes before the information block.
    const QStringList served = sim.requests();
    // QStringList::indexOf matches a pattern against the whole entry, hence the trailing .* for
    // the answer that the simulator logs after the request.
    const int info = int(served.indexOf(QRegularExpression(QRegularExpression::escape(readLine(2, 33)) + ".*")));
    QVERIFY(info > 0);
    QVERIFY(served.mid(0, info).contains(writeLine(0, 2) + QStringLiteral(" -> written")));

    const auto profile = createProfile(model);
    QVERIFY(w.infoText().startsWith(infoStart));
    QCOMPARE(w.infoText(), expectedInfoLine(*profile, sim.port()));

    QTRY_COMPARE_WITH_TIMEOUT(dashTiles(w), permanentDashes, kSequenceTimeoutMs);
    compareTilesWithMeter(w, *profile);
    QVERIFY(w.prompts.isEmpty());
}

void TstSingleMeter::connectOverSerial()
{
    SocatPtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    Simulator sim;
    QVERIFY(sim.start({"--model", "5340A", "--serial", pty.secondDevice(), "--baud", "115200"}));
    Window w;
    w.connectSerial(QStringLiteral("5340A"), pty.firstDevice());
    QVERIFY2(w.link()->isOpen(), qPrintable(w.link()->lastError()));
    QVERIFY(w.waitForStatus(kInfoDone));
    const QString endpoint = w.link()->endpoint();
    // Only the part before @ is compared, and only as the tail of the device path, so the endpoint
    // may leave out leading directories.
    QVERIFY2(pty.firstDevice().endsWith(endpoint.section(QLatin1Char('@'), 0, 0)), qPrintable(endpoint));
    QVERIFY(endpoint.endsWith(QStringLiteral("@115200")));
    QCOMPARE(w.stateLabel()->text(), QStringLiteral("● 串口 ") + endpoint);
    QVERIFY(w.statuses.contains(QStringLiteral("已连接 ") + endpoint));
    QVERIFY(w.infoText().startsWith(QStringLiteral("型号: 5341")));
    QCOMPARE(sim.requests().value(0), writeLine(0, 2) + QStringLiteral(" -> written"));
    QTRY_COMPARE_WITH_TIMEOUT(dashTiles(w), 0, kSequenceTimeoutMs);

    // Our own read cannot share the pty, so the values are compared in form only here.
    const QList<MetricCell*> cells = w.tiles();
    for (MetricCell* c : cells) {
        bool ok = false;
        const float v = tileValue(c).toFloat(&ok);
        QVERIFY(ok);
        QCOMPARE(tileValue(c), formatValue(v));
    }
    w.connectButton()->click();
    QVERIFY(!w.link()->isOpen());
    QCOMPARE(w.stateLabel()->text(), QStringLiteral("○ 未连接"));
}

void TstSingleMeter::threeElementPollCycle()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560"}));
    Window w;
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    // Wait for three complete cycles after the information read.
    const QStringList cycle = {readLine(0x1000, 48), readLine(0x1100, 48), readLine(0x1200, 48),
                               readLine(0x1800, 48)};
    // The last block's third read means that three cycles, twelve polls, have been served.
    QTRY_VERIFY_WITH_TIMEOUT(countStartingWith(sim.requests(), cycle[3]) >= 3, kSequenceTimeoutMs);
    QStringList polls;
    const QStringList served = sim.requests();
    for (const QString& l : served) {
        // The harmonic summaries (0x1066 ...) of the read that connecting starts are not polls.
        if (l.startsWith(QStringLiteral("slave 1 fn 0x03 start 0x1")) && l.contains(QStringLiteral(" count 48")))
            polls << l.left(l.indexOf(QStringLiteral(" ->")));
    }
    polls = polls.mid(0, 12);
    for (int i = 0; i < polls.size(); ++i)
        QCOMPARE(polls[i], cycle[i % 4]);
}

void TstSingleMeter::busyLinkSkipsTick()
{
    // Replies slow enough that one cycle of four reads outlasts the poll interval.
    ScriptedPeer peer;
    const quint16 port = peer.listen();
    QVERIFY(port);
    // Connecting to the 5560 starts a harmonic read once the page selection and the
    // information read are done; a refused lock ends it at once with the release.
    peer.enqueue({PeerReply::answer(), PeerReply::answer(), PeerReply::exception(4), PeerReply::answer()});
    // Twelve answers of 450 ms: a cycle of four takes about 1.8 s, so poll ticks fall while reads
    // are still queued.
    for (int i = 0; i < 12; ++i)
        peer.enqueue(PeerReply::answer().delayed(450));
    Window w;
    w.connectTcp(QStringLiteral("5560"), port);
    QVERIFY(w.waitForStatus(kInfoDone));
    QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() >= 4, 20000);
    // Two writes of two words at register 0, alike but for the first word and the checksum: 0x8000
    // for the lock, 0x4000 for the release.
    QCOMPARE(peer.requests().value(2), QByteArray::fromHex("0110000000020480000000da6f"));
    QCOMPARE(peer.requests().value(3), QByteArray::fromHex("0110000000020440000000e66f"));

    int maxPending = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] { maxPending = std::max(maxPending, w.link()->pendingCount()); });
    probe.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() >= 4 + 12, 20000);
    probe.stop();
    // More than 1 shows that the probe did see a queue; at most 4 shows that no tick added a
    // second cycle to one still running.
    QVERIFY(maxPending > 1);
    QVERIFY2(maxPending <= 4, qPrintable(QString::number(maxPending)));

    // The one read of the logging switch after connecting is the record page's.
    QList<QByteArray> requests = peer.requests();
    // removeAll both counts this read and takes it out, so that the position modulo 4 names the
    // block again: index 4 is 0x1000, index 7 is 0x1800, index 8 is 0x1000.
    QCOMPARE(requests.removeAll(buildReadRequest(1, 126, 2)), 1);
    const quint16 starts[] = {0x1000, 0x1100, 0x1200, 0x1800};
    for (int i = 4; i < requests.size(); ++i)
        QCOMPARE(requests[i], buildReadRequest(1, starts[(i - 4) % 4], 48));
}

void TstSingleMeter::shortPollReply()
{
    // A reply of the full length whose byte count announces three words: the first
    // value is complete, the second has lost its low word.
    QByteArray payload = QByteArray::fromHex("06436600004120");
    // The payload so far is byte count 6, the words 0x4366 0x0000, which make the float 230, and
    // 0x4120 alone. A reply to 52 words has 5 + 2 * 52 = 109 bytes; buildRtuFrame adds slave,
    // function and a two-byte checksum, so these 7 bytes need 98 zeros to make 105.
    payload.append(QByteArray(5 + 2 * 52 - 2 - payload.size() - 2, '\0'));
    ScriptedPeer peer;
    const quint16 port = peer.listen();
    QVERIFY(port);
    // Replies go out in the order of the requests: page selection, information block, the crafted
    // answer to the first poll, then a good one held back for 3 s.
    peer.enqueue({PeerReply::answer(), PeerReply::answer(), PeerReply::rawBytes(buildRtuFrame(1, 3, payload)),
                  PeerReply::answer().delayed(3000)});
    Window w;
    w.connectTcp(QStringLiteral("5340A"), port);
    QVERIFY(w.waitForStatus(kInfoDone));
    // Blank information texts are left out, so an all-blank block gives an empty line.
    QCOMPARE(w.infoText(), QString());
    const QVector<RegisterDef> regs = createProfile(QStringLiteral("5340A"))->realtimeRegisters();
    // The link refuses it (the byte count does not fit the read) and takes the answer to
    // its retransmission, all zeros from the peer's table: no value of the short frame shows.
    const QString rejected = QStringLiteral("[拒收] %1 (字节数不符)").arg(frameToHex(buildRtuFrame(1, 3, payload)));
    QTRY_COMPARE_WITH_TIMEOUT(w.tcpLog->logCount(rejected), 1, kSequenceTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(tileText(w, regs, 0), QStringLiteral("0.000"), kSequenceTimeoutMs);
    QCOMPARE(tileText(w, regs, 1), QStringLiteral("0.000"));
}

void TstSingleMeter::emptyIpAddress()
{
    Window w;
    w.connectTcp(QStringLiteral("5340A"), 2000, QStringLiteral("   "));
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts[0].title, QStringLiteral("提示"));
    QCOMPARE(w.prompts[0].text, QStringLiteral("请填写仪表 IP 地址"));
    QVERIFY(!w.link()->isOpen());
    QCOMPARE(w.connectButton()->text(), QStringLiteral("连 接"));
}

void TstSingleMeter::noSerialPort_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("chinese") << false << "提示" << "未检测到串口";
    QTest::newRow("english") << true << "Notice" << "No serial port detected";
}

void TstSingleMeter::noSerialPort()
{
    QFETCH(bool, english);
    QFETCH(QString, title);
    QFETCH(QString, text);
    setEnglish(english);
    Window w;
    w.child<QComboBox>("linkModeCombo")->setCurrentIndex(0);
    auto* ports = w.child<QComboBox>("portCombo");
    ports->clear();
    // The placeholder entry is put in by hand, so the case does not depend on the ports of the
    // machine it runs on.
    ports->addItem(translate("(无串口)"));
    w.connectButton()->click();
    // The language is global and a failed QCOMPARE returns at once, so it is set back before the
    // first check.
    setEnglish(false);
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts[0].title, title);
    QCOMPARE(w.prompts[0].text, text);
    QVERIFY(!w.link()->isOpen());
}

void TstSingleMeter::connectRefused()
{
    quint16 port = 0;
    {
        // Asks the system for a free port and closes the listener at the end of the block, which
        // leaves a local port that refuses connections.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Window w;
    w.connectTcp(QStringLiteral("5340A"), port);
    QVERIFY(!w.link()->isOpen());
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts[0].title, QStringLiteral("连接失败"));
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(port);
    const QString head = QStringLiteral("通讯方式: 网口 (Modbus RTU over TCP)\n连接目标: %1\n失败原因: 连接 %1 失败: ").arg(endpoint);
    QVERIFY2(w.prompts[0].text.startsWith(head), qPrintable(w.prompts[0].text));
    // The reason for the failure follows and its wording can vary, so only its presence is
    // checked.
    QVERIFY(w.prompts[0].text.size() > head.size());
    QCOMPARE(w.stateLabel()->text(), QStringLiteral("○ 未连接"));
}

void TstSingleMeter::infoReadFailureStillPolls()
{
    ScriptedPeer peer;
    const quint16 port = peer.listen();
    QVERIFY(port);
    peer.enqueue({PeerReply::answer(), PeerReply::exception(0x02)});
    Window w;
    w.connectTcp(QStringLiteral("5340A"), port);
    QVERIFY(w.waitForStatus(kInfoFailed));
    QVERIFY(!w.statuses.contains(kInfoDone));
    QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() >= 3, kSequenceTimeoutMs);
    QCOMPARE(peer.requests()[0], buildWriteRequest(1, 0, {0, 0}));
    QCOMPARE(peer.requests()[1], buildReadRequest(1, 2, 33));
    QCOMPARE(peer.requests()[2], buildReadRequest(1, 0x0100, 52));
    // The line of a previous connection never stays: it says that the read failed.
    QCOMPARE(w.infoText(), translate("设备信息读取失败"));
    // The peer's table is all zero: the tiles show it.
    QTRY_COMPARE_WITH_TIMEOUT(tileValue(w.tiles().first()), QStringLiteral("0.000"), kSequenceTimeoutMs);
}

void TstSingleMeter::silentMeterLeavesWindowResponsive()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5340A"}));
    Window w;
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    QTRY_COMPARE_WITH_TIMEOUT(dashTiles(w), 0, kSequenceTimeoutMs);

    ::kill(pid_t(sim.pid()), SIGSTOP);
    // SIGSTOP freezes the simulator without closing its socket, so the link stays open and only
    // the answers are missing.
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->logCount(QStringLiteral("[错误] 响应超时")) >= 1, 20000);
    // Polling hides the failure from the status bar; the log has it.
    for (const QString& s : qAsConst(w.statuses))
        QVERIFY2(!s.contains(QStringLiteral("响应超时")), qPrintable(s));
    // A timer can fire only if the event loop runs, so this fails if waiting for the meter blocks
    // the window.
    bool timerRan = false;
    QTimer::singleShot(10, w.window.get(), [&] { timerRan = true; });
    QTRY_VERIFY_WITH_TIMEOUT(timerRan, 1000);
    // Disconnecting must take effect at once, even with a request unanswered. SIGCONT afterwards
    // lets the simulator run again so that it can be ended.
    w.connectButton()->click();
    QVERIFY(!w.link()->isOpen());
    QCOMPARE(w.connectButton()->text(), QStringLiteral("连 接"));
    ::kill(pid_t(sim.pid()), SIGCONT);
}

void TstSingleMeter::disconnectAndReconnect()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5120A"}));
    Window w;
    w.connectTcp(QStringLiteral("5120A/5128A"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    QTRY_COMPARE_WITH_TIMEOUT(dashTiles(w), 0, kSequenceTimeoutMs);

    w.connectButton()->click();
    QVERIFY(!w.link()->isOpen());
    QCOMPARE(w.connectButton()->text(), QStringLiteral("连 接"));
    QCOMPARE(w.stateLabel()->text(), QStringLiteral("○ 未连接"));
    QCOMPARE(w.stateLabel()->styleSheet(), QStringLiteral("color:#909399;padding-right:10px;"));
    QCOMPARE(w.window->statusBar()->currentMessage(), QStringLiteral("○ 未连接"));
    // Values stay on the tiles after a disconnection.
    QCOMPARE(dashTiles(w), 0);

    // No poll reaches the meter while disconnected: a new connection's sequence starts
    // with the page selection again.
    const int before = sim.requests().size();
    // The first connection left kInfoDone in the list; once cleared, it cannot be taken for the
    // second one's.
    w.statuses.clear();
    w.connectButton()->click();
    QVERIFY(w.waitForStatus(kInfoDone));
    const QStringList served = sim.requests().mid(before);
    QCOMPARE(served.value(0), writeLine(0, 2) + QStringLiteral(" -> written"));
    // The tiles still hold the old values, so dashes cannot show progress; two new polls do.
    QTRY_VERIFY_WITH_TIMEOUT(countStartingWith(sim.requests().mid(before), readLine(0x0100, 52)) >= 2,
                             kSequenceTimeoutMs);
    compareTilesWithMeter(w, *createProfile(QStringLiteral("5120A/5128A")));
}

void TstSingleMeter::linkModeChangeClosesLinks()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5340A"}));
    Window w;
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    // Kept because link() returns the serial transport after the switch, while the TCP one is
    // checked below.
    Transport* tcp = w.link();

    w.child<QComboBox>("linkModeCombo")->setCurrentIndex(0);
    QVERIFY(!tcp->isOpen());
    QCOMPARE(w.connectButton()->text(), QStringLiteral("连 接"));
    QCOMPARE(w.stateLabel()->text(), QStringLiteral("○ 未连接"));
    // isHidden() tells whether the group itself was hidden; isVisible() would also depend on its
    // parents being shown.
    QVERIFY(w.child<QWidget>("netGroup")->isHidden());
    QVERIFY(!w.child<QWidget>("serialGroup")->isHidden());
    QCOMPARE(w.link(), static_cast<Transport*>(w.window->findChild<SerialTransport*>()));

    // Switching back reconnects nothing by itself.
    w.child<QComboBox>("linkModeCombo")->setCurrentIndex(1);
    QVERIFY(!w.link()->isOpen());
    QVERIFY(w.child<QWidget>("serialGroup")->isHidden());
}

void TstSingleMeter::sameLinkModeKeepsLink()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5120A"}));
    Window w;
    w.connectTcp(QStringLiteral("5120A/5128A"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));

    // The selector reports the mode already in force.
    QVERIFY(QMetaObject::invokeMethod(w.window.get(), "onLinkModeChanged"));
    // Setting a combo box to the index it already has emits no change, so the slot is called by
    // name. It must not close the link.
    QVERIFY(w.link()->isOpen());
    QCOMPARE(w.connectButton()->text(), QStringLiteral("断开"));
    // An open link is not enough: the count must still rise, which shows that polling goes on too.
    const int before = countStartingWith(sim.requests(), readLine(0x0100, 52));
    QTRY_VERIFY_WITH_TIMEOUT(countStartingWith(sim.requests(), readLine(0x0100, 52)) > before,
                             kSequenceTimeoutMs);
}

QTEST_MAIN(TstSingleMeter)
#include "tst_singlemeter.moc"
