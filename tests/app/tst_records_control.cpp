// How a stored-record read ends when the meter or the user stops it, and the logging
// control, against the meter simulator's fault options and, for replies no simulator
// gives, a scripted peer.

#include "replyscenarios.h"
#include "scriptedpeer.h"
#include "tst_records_support.h"

using namespace SingleMeter;
using namespace Records;

namespace {

// A reply of the length `asked` registers take whose byte count announces only `words`:
// the link accepts the frame, and the reader must notice the shortfall.
QByteArray shortReply(const RegisterVector& words, int asked)
{
    QByteArray payload(1, char(words.size() * 2));
    for (quint16 w : words) {
        payload.append(char(w >> 8));
        payload.append(char(w & 0xFF));
    }
    payload.append(QByteArray(1 + 2 * asked - payload.size(), '\0'));
    return buildRtuFrame(1, kFunctionReadHolding, payload);
}

} // namespace

class TstRecordsControl : public QObject
{
    Q_OBJECT

private slots:
    void simulatorAborts_data();
    void simulatorAborts();
    void peerAborts_data();
    void peerAborts();
    void continueWhereItStopped();
    void recordSizeNotice();
    void cancelDuringHeaderProbe();
    void disconnectDuringRead();
    void connectAsksForUnexportedRecords();
    void startStopClear();
    void clearNotConfirmed();
    void unknownSwitchStates();
};

void TstRecordsControl::simulatorAborts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("withoutData");
    // Where the read stopped, for a read that got as far as the planned page switches.
    const QString stop = QStringLiteral(" —— 已完整读取 %1 条; 停在第 %2 页第 1 条, 可点「继续读取」接着读");
    QTest::newRow("page 1 switch without effect")
        << QStringList{"--records", "200", "--page-stuck", "1"}
        << QStringLiteral("读取中止: 页头自检失败: 页信息=0x00000000(页0), 期望页 1 —— 切页未生效, 已中止(未做任何批量读)") << 0 << 0;
    QTest::newRow("page 3 switch without effect")
        << QStringList{"--records", "200", "--page-stuck", "3"}
        << QStringLiteral("读取中止: 第 3 页切页校验失败(读回页1), 已中止") + stop.arg(0).arg(3) << 0 << 0;
    QTest::newRow("page 1 switch fails") << QStringList{"--records", "200", "--page-fail", "1"}
                                         << QStringLiteral("读取中止: 切换到页 1 失败: 仪表返回异常码 0x4") << 0 << 0;
    QTest::newRow("page 2 switch fails") << QStringList{"--records", "200", "--page-fail", "2"}
                                         << QStringLiteral("读取中止: 切页失败: 仪表返回异常码 0x4") + stop.arg(50).arg(2)
                                         << 50 << 0;
    QTest::newRow("count 0") << QStringList{"--records", "0"}
                             << QStringLiteral("读取中止: 仪表内没有已存储的数据(已记录条数=0, 每条字节数=1732)。\n"
                                               "记录数据需先在仪表上启动 STORE/数据记录功能存储后才能读取")
                             << 0 << 0;
}

void TstRecordsControl::simulatorAborts()
{
    QFETCH(QStringList, args);
    QFETCH(QString, text);
    SimProcess sim;
    QVERIFY(sim.start(QStringList{"--port", "0"} + args));
    RecordWindow w;
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitConnected());
    QVERIFY(w.startRead(true));
    QCOMPARE(w.waitReadEnd(), text);
    QVERIFY(w.statuses.contains(text));
    QCOMPARE(w.statusText(), text);
    // Pages read before the failure stay; of the page cut short nothing was read whole.
    QTEST(w.panel()->recordCount(), "held");
    QTEST(w.panel()->countOf(RecordNoData), "withoutData");
    QVERIFY(w.waitIdle());
    QCOMPARE(readRegisters(sim.port(), 0, 2), RegisterVector({0, 0}));
}

void TstRecordsControl::peerAborts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("erased");
    QTest::addColumn<QList<PeerReply>>("script");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("held");
    const PeerReply ok = PeerReply::answer();
    // A reply whose byte count differs from the request is not taken by the link: it asks
    // again and the read goes on with the proper answer.
    QTest::newRow("header short, asked again") << 10 << false
                                  << QList<PeerReply>{ok, PeerReply::rawBytes(shortReply({0, 1, 0, 10}, 6))}
                                  << QStringLiteral("读取完成: 共 10 条") << 10;
    QTest::newRow("header read fails") << 10 << false << QList<PeerReply>{ok, PeerReply::exception(2)}
                                       << QStringLiteral("读取中止: 页头读取失败: 仪表返回异常码 0x2") << 0;
    QTest::newRow("first record all FFFF") << 10 << true << QList<PeerReply>{}
                                           << QStringLiteral("读取中止: 仪表报告有 10 条记录, 但第一条记录开头 120 个寄存器整片为 "
                                                             "FFFF(规约: 未存储时读回 FFFF) —— 判定为无有效数据, 已中止, 未做批量读")
                                           << 0;
    QTest::newRow("first record probe fails") << 10 << false << QList<PeerReply>{ok, ok, PeerReply::exception(4)}
                                              << QStringLiteral("读取中止: 第一条记录探测失败: 仪表返回异常码 0x4") << 0;
    // Page 1 write, header, probe, switch, read-back, then the first range read.
    QTest::newRow("short range reply, asked again") << 10 << false
                                       << QList<PeerReply>{ok, ok, ok, ok, ok, PeerReply::rawBytes(shortReply(RegisterVector(100, 1), 120))}
                                       << QStringLiteral("读取完成: 共 10 条") << 10;
    // A failed range read is asked for once more after a pause.
    QTest::newRow("range read fails once") << 10 << false << QList<PeerReply>{ok, ok, ok, ok, ok, ok, PeerReply::exception(4)}
                                           << QStringLiteral("读取完成: 共 10 条") << 10;
    QTest::newRow("range read fails twice")
        << 10 << false << QList<PeerReply>{ok, ok, ok, ok, ok, ok, PeerReply::exception(4), PeerReply::exception(4)}
        << QStringLiteral("读取中止: 读取存储数据失败: 仪表返回异常码 0x4 —— 已完整读取 0 条; 停在第 1 页第 1 条, 可点「继续读取」接着读")
        << 0;
    QTest::newRow("switch read-back fails") << 10 << false << QList<PeerReply>{ok, ok, ok, ok, PeerReply::exception(4)}
                                            << QStringLiteral("读取中止: 切页校验读取失败: 仪表返回异常码 0x4 —— 已完整读取 0 条; 停在第 1 页第 1 条, 可点「继续读取」接着读") << 0;
}

// The peer keeps whatever is written to registers 0-1, so a page switch reads back.
void TstRecordsControl::peerAborts()
{
    QFETCH(int, count);
    QFETCH(bool, erased);
    QFETCH(QList<PeerReply>, script);
    QFETCH(QString, text);
    QFETCH(int, held);
    ScriptedPeer peer;
    const quint16 port = peer.listen();
    QVERIFY(port);
    peer.setRegisters(2, {0, quint16(count), 0, 1732});
    if (erased)
        peer.setRegisters(6, RegisterVector(120, 0xFFFF));
    RecordWindow w;
    w.connectTcp(QStringLiteral("5560"), port);
    QVERIFY(w.waitConnected());
    QVERIFY(w.waitIdle());
    peer.enqueue(script);
    w.readButton()->click();
    QCOMPARE(w.waitReadEnd(), text);
    // Only records read whole are delivered (the peer's table holds zeros, so every
    // record it gives has no data).
    QCOMPARE(w.panel()->recordCount(), held);
    QCOMPARE(w.panel()->countOf(RecordNoData), held);
    QVERIFY(w.waitIdle());
    QCOMPARE(peer.registerValue(1), quint16(0));
}

// Ten records on page 1, each with its number as unit 1's voltage; the read stops in the
// middle of record 4 and is continued: every record once, none cut, none twice.
void TstRecordsControl::continueWhereItStopped()
{
    ScriptedPeer peer;
    const quint16 port = peer.listen();
    QVERIFY(port);
    const RecordLayout l = layout5560();
    peer.setRegisters(2, {0, 10, 0, 1732});
    for (int k = 0; k < 10; ++k)
        peer.setRegisters(quint16(l.firstRecordRegister + k * l.registersPerRecord), floatToRegisters(float(k + 1)));
    RecordWindow w;
    w.connectTcp(QStringLiteral("5560"), port);
    QVERIFY(w.waitConnected());
    QVERIFY(w.startRead(true));
    const PeerReply ok = PeerReply::answer();
    // Page 1 write, header, probe, switch, read-back, 25 range reads (3.46 records), then
    // the 26th fails twice.
    QList<PeerReply> script{ok, ok, ok, ok, ok};
    for (int i = 0; i < 25; ++i)
        script << ok;
    script << PeerReply::exception(4) << PeerReply::exception(4);
    peer.enqueue(script);
    QCOMPARE(w.waitReadEnd(), QStringLiteral("读取中止: 读取存储数据失败: 仪表返回异常码 0x4 —— 已完整读取 3 条; 停在第 1 页第 4 条, "
                                            "可点「继续读取」接着读"));
    QVERIFY(w.pageTexts.contains(QStringLiteral("第 1 页偏移 3000 处读取失败(读取存储数据失败: 仪表返回异常码 0x4), 稍后重试一次…")));
    QCOMPARE(w.panel()->recordCount(), 3);
    QPushButton* more = w.panelButton("recContinueBtn");
    QVERIFY(!more->isHidden() && more->isEnabled());

    w.pageTexts.clear();
    QVERIFY(w.waitIdle());
    more->click();
    QCOMPARE(w.waitReadEnd(), QStringLiteral("读取完成: 共 10 条"));
    QVERIFY(w.pageTexts.contains(QStringLiteral("从第 1 页第 4 条接着读取…")));
    QVERIFY(more->isHidden());
    RecordPanel* p = w.panel();
    QCOMPARE(p->recordCount(), 10);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(p->heldSequence(i), i + 1);
        QCOMPARE(p->heldIndex(i), i);
        QCOMPARE(p->heldValues(i).at(0), double(i + 1));
    }
    // The continued read began with the range that holds the start of record 4 (offset
    // 3 × 866 = 2598 lies in the range at 2520, register 2526); the one before was not
    // read again.
    QCOMPARE(w.tcpLog->logsStartingWith(QStringLiteral("[发] 01 03 09 DE 00 78")), 2);
    QCOMPARE(w.tcpLog->logsStartingWith(QStringLiteral("[发] 01 03 09 66 00 78")), 1);
    QVERIFY(w.waitIdle());
    QCOMPARE(peer.registerValue(1), quint16(0));
}

void TstRecordsControl::recordSizeNotice()
{
    SimProcess sim;
    QVERIFY(sim.start({"--port", "0", "--records", "5", "--record-bytes", "1700"}));
    RecordWindow w;
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitConnected());
    QVERIFY(w.startRead(true));
    QCOMPARE(w.waitReadEnd(), QStringLiteral("读取完成: 共 5 条"));
    QVERIFY(w.pageTexts.contains(QStringLiteral("提示: 每条记录字节数=1700(规约 1732), 该固件此寄存器不可靠, 改用实读探测…")));
    QCOMPARE(w.panel()->countOf(RecordChecksumOk), 5);
}

void TstRecordsControl::cancelDuringHeaderProbe()
{
    SimProcess sim;
    QVERIFY(sim.start({"--port", "0", "--records", "200", "--verbose"}));
    RecordWindow w;
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitConnected());
    QVERIFY(w.startRead(true));
    w.panelButton("recCancelBtn")->click();   // the page 1 switch is in flight
    QCOMPARE(w.pageTexts.last(), QStringLiteral("正在取消…"));
    QCOMPARE(w.waitReadEnd(), QStringLiteral("读取中止: 已取消"));
    QVERIFY(w.waitIdle());
    QCOMPARE(readRegisters(sim.port(), 0, 2), RegisterVector({0, 0}));
    // Both probes ran; no planned op did.
    QVERIFY(w.pageTexts.contains(QStringLiteral("探测第一条记录(1 次请求)…")));
    QCOMPARE(switchedPagesOf(*w.tcpLog), (QList<int>{1}));
    QCOMPARE(w.panel()->recordCount(), 0);
}

void TstRecordsControl::disconnectDuringRead()
{
    SimProcess sim;
    QVERIFY(sim.start({"--port", "0", "--records", "200"}));
    RecordWindow w;
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitConnected());
    QVERIFY(w.startRead(true));
    auto* progress = w.panel()->findChild<QProgressBar*>(QStringLiteral("recProgress"));
    QVERIFY(!w.waitPageText({QStringLiteral("共 200 条")}).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() >= 20, kReadTimeoutMs);
    w.connectButton()->click();
    // Page 3 was partly read: the records read whole are kept, and the text says so.
    const int held = w.panel()->recordCount();
    QVERIFY(held >= 1 && held < 50);
    QCOMPARE(w.statusText(), QStringLiteral("连接已断开, 读取中止 —— 已完整读取 %1 条; 停在第 3 页第 %2 条, 可点「继续读取」接着读")
                                 .arg(held)
                                 .arg(held + 1));
    for (int i = 0; i < held; ++i) {
        QCOMPARE(w.panel()->heldPage(i), 3);
        QCOMPARE(w.panel()->heldIndex(i), i);
        QCOMPARE(int(w.panel()->heldStatus(i)), int(RecordChecksumOk));
    }
    QCOMPARE(w.switchText(), QStringLiteral("状态未知"));
    // Connected again (the records read are dropped, after the question), the old read
    // leaves no trace: no late reply reaches the page.
    w.pageTexts.clear();
    w.prompts.clear();
    w.connectButton()->click();
    QCOMPARE(w.prompts.size(), 1);
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    QVERIFY(w.waitIdle());
    QCOMPARE(w.panel()->recordCount(), 0);
    QVERIFY(w.pageTexts.isEmpty());
    QVERIFY(w.readButton()->isEnabled());
}

// A connect drops the held records: it asks first while no export has them.
void TstRecordsControl::connectAsksForUnexportedRecords()
{
    SimProcess sim;
    QVERIFY(sim.start({"--port", "0", "--records", "5"}));
    RecordWindow w;
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitConnected());
    QVERIFY(w.startRead(false));
    QCOMPARE(w.waitReadEnd(), QStringLiteral("读取完成: 共 5 条"));
    QVERIFY(w.waitIdle());
    w.connectButton()->click();   // disconnect: the records stay
    QCOMPARE(w.panel()->recordCount(), 5);

    int answer = 2;   // cancel
    QList<UserPrompt::Prompt> asked;
    UserPrompt::setPromptHandler([&](QWidget*, const UserPrompt::Prompt& p) {
        asked << p;
        return answer;
    });
    const QString question = QStringLiteral("记录页上有 5 条读取的存储记录尚未导出, 连接后将被清除。");
    w.connectButton()->click();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].text, question);
    QCOMPARE(asked[0].defaultButton, 2);
    QVERIFY(!w.link()->isOpen());
    QCOMPARE(w.panel()->recordCount(), 5);

    // Export first: a failed export connects nothing; a written one connects.
    answer = 1;
    QTemporaryDir dir;
    QString target = dir.filePath(QStringLiteral("missing/records.xlsx"));
    UserPrompt::setSaveHandler([&](QWidget*, const UserPrompt::SaveRequest&) { return target; });
    w.connectButton()->click();
    QVERIFY(!w.link()->isOpen());
    target = dir.filePath(QStringLiteral("records.xlsx"));
    w.connectButton()->click();
    UserPrompt::setSaveHandler({});
    QCOMPARE(asked.size(), 3);
    QVERIFY(QFileInfo::exists(target));
    QVERIFY(w.link()->isOpen());
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    QCOMPARE(w.panel()->recordCount(), 0);

    // Nothing held: no question.
    QVERIFY(w.waitIdle());
    w.connectButton()->click();
    w.connectButton()->click();
    QCOMPARE(asked.size(), 3);
    QVERIFY(w.link()->isOpen());
}

void TstRecordsControl::startStopClear()
{
    SimProcess sim;
    QVERIFY(sim.start({"--port", "0", "--records", "40", "--log-interval", "3600"}));
    RecordWindow w;
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitConnected());
    QTRY_COMPARE_WITH_TIMEOUT(w.switchText(), QStringLiteral("○ 已停止"), kReadTimeoutMs);
    const quint16 sw = layout5560().switchRegister;

    w.panelButton("recStartBtn")->click();
    QCOMPARE(w.pageTexts.last(), QStringLiteral("正在启动记录…"));
    QCOMPARE(w.waitPageText({QStringLiteral("启动记录")}), QStringLiteral("启动记录完成"));
    QTRY_COMPARE_WITH_TIMEOUT(w.switchText(), QStringLiteral("● 记录中"), kReadTimeoutMs);
    QCOMPARE(readRegisters(sim.port(), sw, 2), RegisterVector({0, 1}));
    QVERIFY(!w.readButton()->isEnabled());
    QVERIFY(!w.panelButton("recStartBtn")->isEnabled());
    // Polling resumes after the command.
    w.statuses.clear();
    QVERIFY(w.waitIdle());
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->logsStartingWith(QStringLiteral("[发] 01 03 10 00")) > 0, kReadTimeoutMs);

    // Reading is refused while the meter logs.
    w.prompts.clear();
    QMetaObject::invokeMethod(w.panel(), "readRequested", Q_ARG(bool, true));
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts.at(0).text, QStringLiteral("仪表正在记录数据, 读取已禁用 —— 请先点「停止」再读取。"));

    w.panelButton("recStopBtn")->click();
    QCOMPARE(w.waitPageText({QStringLiteral("停止记录完")}), QStringLiteral("停止记录完成"));
    QTRY_COMPARE_WITH_TIMEOUT(w.switchText(), QStringLiteral("○ 已停止"), kReadTimeoutMs);
    QCOMPARE(readRegisters(sim.port(), sw, 2), RegisterVector({0, 0}));

    // Clear with records held: the prompt names them; the handler answers "清空".
    QVERIFY(w.startRead(false));
    QCOMPARE(w.waitReadEnd(), QStringLiteral("读取完成: 共 40 条"));
    w.prompts.clear();
    w.panelButton("recEraseBtn")->click();
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts.at(0).title, QStringLiteral("清空仪表记录"));
    QCOMPARE(w.prompts.at(0).text, QStringLiteral("将删除仪表内部存储的全部记录数据。"));
    QCOMPARE(w.prompts.at(0).informativeText,
             QStringLiteral("本页已读取 40 条, 仪表里可能还有更多。\n此操作不可撤销 —— 建议先「导出 Excel」保存。"));
    QCOMPARE(w.prompts.at(0).buttons.at(w.prompts.at(0).defaultButton).text, QStringLiteral("取消"));
    QCOMPARE(w.waitPageText({QStringLiteral("清空记录完")}), QStringLiteral("清空记录完成"));
    OwnReader own;
    QVERIFY(own.open(sim.port()));
    QVERIFY(own.write(0, {0, 1}));
    QCOMPARE(registerUInt32(own.read(0, 6), 2), 0u);
    QVERIFY(own.write(0, {0, 0}));
}

void TstRecordsControl::clearNotConfirmed()
{
    SimProcess sim;
    QVERIFY(sim.start({"--port", "0", "--records", "10", "--verbose"}));
    RecordWindow w;
    UserPrompt::setPromptHandler([&w](QWidget*, const UserPrompt::Prompt& p) {
        w.prompts.append(p);
        return p.defaultButton;
    });
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitConnected());
    QVERIFY(w.waitIdle());
    const int sent = w.tcpLog->logsStartingWith(QStringLiteral("[发] 01 10"));
    w.panelButton("recEraseBtn")->click();
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts.at(0).informativeText, QStringLiteral("此操作不可撤销 —— 建议先「读取数据」并「导出 Excel」保存。"));
    QVERIFY(w.waitIdle());
    QCOMPARE(w.tcpLog->logsStartingWith(QStringLiteral("[发] 01 10")), sent);
    QVERIFY(w.readButton()->isEnabled());
    QVERIFY(w.pageTexts.isEmpty());
}

void TstRecordsControl::unknownSwitchStates()
{
    ScriptedPeer peer;
    const quint16 port = peer.listen();
    QVERIFY(port);
    peer.setRegisters(126, {0, 5});
    RecordWindow w;
    w.connectTcp(QStringLiteral("5560"), port);
    QVERIFY(w.waitConnected());
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->logsStartingWith(QStringLiteral("[收] 01 03 04 00 00 00 05")) > 0, kReadTimeoutMs);
    QCOMPARE(w.switchText(), QStringLiteral("状态未知"));
    peer.setRegisters(126, {0, 0});
    QVERIFY(w.waitIdle());
    w.panelButton("recStopBtn")->click();
    QCOMPARE(w.waitPageText({QStringLiteral("停止记录")}), QStringLiteral("停止记录完成"));
    QTRY_COMPARE_WITH_TIMEOUT(w.switchText(), QStringLiteral("○ 已停止"), kReadTimeoutMs);
    w.connectButton()->click();
    QCOMPARE(w.switchText(), QStringLiteral("状态未知"));
}

QTEST_MAIN(TstRecordsControl)
#include "tst_records_control.moc"
