/*
 * Exercises the parameter table of the single-meter window: reading settings from a meter, writing
 * an edited cell and refusing input that the register cannot take. A typical case connects, waits
 * until the link is idle, works the table through its buttons, then checks the cell, the prompts
 * and the requests the meter logged. Input falls into three groups: written at once, written after
 * a question because it lies outside the setting's range, and refused without a request.
 */
#include "tst_singlemeter_support.h"

#include "modelregistry.h"
#include "scriptedpeer.h"

#include <cmath>

using namespace SingleMeter;

namespace {
const QString kInfoDone = QStringLiteral("设备信息读取完成");

// The table shows one row for each entry of paramRegisters(), in the same order, so the index is
// the row number. -1 means that the table does not list the address; unknownAddressIsFloat relies
// on that.
int rowOf(const QVector<RegisterDef>& regs, quint16 addr)
{
    for (int i = 0; i < regs.size(); ++i) {
        if (regs[i].address == addr)
            return i;
    }
    return -1;
}

QString cell(Window& w, int row)
{
    return w.paramTable()->item(row, 1)->text();
}

int unreadRows(Window& w)
{
    int n = 0;
    for (int r = 0; r < w.paramTable()->rowCount(); ++r)
        n += cell(w, r) == QLatin1String("--") ? 1 : 0;
    return n;
}

// Finds a button by its label in the current language, which ties the cases to the wording on
// screen and not to object names.
QPushButton* paramButton(Window& w, const char* text)
{
    const QList<QPushButton*> buttons = w.params()->findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        if (b->text() == translate(text))
            return b;
    }
    return nullptr;
}

// Types the text into the row's value cell and presses "写入本行", as an operator would.
void writeRow(Window& w, int row, const QString& text)
{
    // The button acts on the current row, so the row is selected before the click.
    w.paramTable()->setCurrentCell(row, 1);
    w.paramTable()->item(row, 1)->setText(text);
    paramButton(w, "写入本行")->click();
}

QString written(quint16 addr)
{
    // Four hex digits in lower case, padded with zeros: 0x5A gives "参数 0x005a 写入成功".
    return QStringLiteral("参数 0x%1 写入成功").arg(addr, 4, 16, QLatin1Char('0'));
}
} // namespace

class TstSingleMeterParams : public QObject
{
    Q_OBJECT
private slots:
    void readAllMatchesMeter_data();
    void readAllMatchesMeter();
    void writeAndReadBack_data();
    void writeAndReadBack();
    void refusedInput_data();
    void refusedInput();
    void notConnectedDoesNothing();
    void shortReplyLeavesCell();
    void unknownAddressIsFloat();
};

void TstSingleMeterParams::readAllMatchesMeter_data()
{
    QTest::addColumn<QString>("model");
    QTest::newRow("5120A/5128A") << "5120A/5128A";
    QTest::newRow("5340A") << "5340A";
    QTest::newRow("5560") << "5560";
}

void TstSingleMeterParams::readAllMatchesMeter()
{
    QFETCH(QString, model);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", model}));
    Window w;
    w.connectTcp(model, sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    QVERIFY(w.waitForIdle());
    const QVector<RegisterDef> regs = createProfile(model)->paramRegisters();
    QCOMPARE(w.paramTable()->rowCount(), regs.size());
    QCOMPARE(unreadRows(w), regs.size());

    paramButton(w, "读取全部")->click();
    // 30 s, because the rows are read with one request each.
    QTRY_COMPARE_WITH_TIMEOUT(unreadRows(w), 0, 30000);

    for (int r = 0; r < regs.size(); ++r) {
        const RegisterDef& def = regs[r];
        // An "int" is a single word; float and ulong take two.
        const bool twoWords = def.type != QLatin1String("int");
        const RegisterVector own = readRegisters(sim.port(), def.address, twoWords ? 2 : 1);
        QCOMPARE(own.size(), twoWords ? 2 : 1);
        const QString text = cell(w, r);
        if (def.type == QLatin1String("float")) {
            bool ok = false;
            const double shown = text.toDouble(&ok);
            QVERIFY2(ok, qPrintable(def.name + QStringLiteral(": ") + text));
            const double meter = registerFloat(own, 0);
            // The cell shows a rounded text, so for a meter value of 230 it may differ by about
            // 0.0023; the fixed part is for values at or near 0.
            QVERIFY2(std::fabs(shown - meter) <= 1e-5 * std::fabs(meter) + 1e-9,
                     qPrintable(QStringLiteral("%1: %2 vs %3").arg(def.name, text).arg(meter)));
        } else if (def.type == QLatin1String("ulong")) {
            QCOMPARE(text, QString::number(registerUInt32(own, 0)));
        } else {
            QCOMPARE(text, QString::number(qint16(registerWord(own, 0))));
        }
    }
    // One read per row; the information block at 0x0002 and the realtime block are
    // other requests. The record page also reads the logging switch (a setting too)
    // once after connecting, before or after the table's read of it.
    const RecordLayout store = createProfile(model)->recordLayout();
    const QStringList served = sim.requests();
    int paramReads = 0;
    int switchReads = 0;
    for (const QString& l : served) {
        for (const RegisterDef& def : regs) {
            // The " ->" after the count matters: without it a read of count 2 would also match one
            // of count 20 at the same address.
            if (l.startsWith(readLine(def.address, def.type == QLatin1String("int") ? 1 : 2) + QStringLiteral(" ->"))) {
                if (store.supported && def.address == store.switchRegister)
                    ++switchReads;
                else
                    ++paramReads;
                break;
            }
        }
    }
    if (store.supported) {
        QCOMPARE(paramReads, regs.size() - 1);
        QVERIFY2(switchReads == 1 || switchReads == 2, qPrintable(QString::number(switchReads)));
    } else {
        QCOMPARE(paramReads, regs.size());
    }
}

void TstSingleMeterParams::writeAndReadBack_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("words");     // what the meter holds afterwards
    QTest::addColumn<QString>("readBack");  // what the row shows 500 ms later
    QTest::addColumn<bool>("outOfRange");   // asked first; the recorded answer is "write anyway"
    QTest::addColumn<bool>("afterReadAll"); // every row holds a value read before the edit

    // The words are the float's bits, high word at the lower address: 1000 is 0x447a0000.
    QTest::newRow("5340A float 1e3") << "5340A" << 0x0042 << "1e3" << "447a0000" << "1000" << false << false;
    QTest::newRow("5340A float with blanks") << "5340A" << 0x0044 << " 12.5 " << "41480000" << "12.5" << false << false;
    // The register can hold this value but the setting's range does not include it, so the write
    // goes ahead only after the question.
    QTest::newRow("5340A ulong max") << "5340A" << 0x005A << "4294967295" << "ffffffff" << "4294967295" << true << false;
    // A signed setting reads 40000 back as -25536: asked first, with the type's range.
    QTest::newRow("5340A int 40000") << "5340A" << 0x0068 << "40000" << "9c40" << "-25536" << true << false;
    QTest::newRow("5340A int -1") << "5340A" << 0x0068 << "-1" << "ffff" << "-1" << true << false;
    // Sixteen flag bits: every value 0..65535, decimal or hexadecimal, shown unsigned.
    QTest::newRow("5340A bitmap 40000") << "5340A" << 0x0069 << "40000" << "9c40" << "40000" << false << false;
    QTest::newRow("5340A bitmap hex") << "5340A" << 0x006B << " 0xFFFF " << "ffff" << "65535" << false << false;
    QTest::newRow("5340A bitmap hex lower") << "5340A" << 0x0069 << "0x00a5" << "00a5" << "165" << false << false;
    QTest::newRow("5120A float") << "5120A/5128A" << 0x0042 << "2.5" << "40200000" << "2.5" << false << false;
    QTest::newRow("5120A ulong") << "5120A/5128A" << 0x00C8 << "7" << "00000007" << "7" << false << false;
    QTest::newRow("5560 float") << "5560" << 0x0200 << "0.001" << "3a83126f" << "0.001" << false << false;
    QTest::newRow("5560 ulong") << "5560" << 0x0080 << "60" << "0000003c" << "60" << false << false;
    // From here on the rows are filled first, so the edit replaces a value read from the meter and
    // not "--".
    QTest::newRow("5340A float after a full read") << "5340A" << 0x0042 << "2.5" << "40200000" << "2.5" << false << true;
    QTest::newRow("5340A bitmap after a full read") << "5340A" << 0x006B << "65535" << "ffff" << "65535" << false << true;
    QTest::newRow("5560 ulong after a full read") << "5560" << 0x0080 << "60" << "0000003c" << "60" << false << true;
}

void TstSingleMeterParams::writeAndReadBack()
{
    QFETCH(QString, model);
    QFETCH(int, address);
    QFETCH(QString, input);
    QFETCH(QString, words);
    QFETCH(QString, readBack);
    QFETCH(bool, outOfRange);
    QFETCH(bool, afterReadAll);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", model}));
    Window w;
    w.connectTcp(model, sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    QVERIFY(w.waitForIdle());
    const int row = rowOf(createProfile(model)->paramRegisters(), quint16(address));
    QVERIFY(row >= 0);
    if (afterReadAll) {
        paramButton(w, "读取全部")->click();
        QTRY_COMPARE_WITH_TIMEOUT(unreadRows(w), 0, 30000);
        // If the meter already held the input, the words and the read-back would prove nothing.
        QVERIFY(cell(w, row) != input.trimmed());
    }

    writeRow(w, row, input);
    // The prompt is answered by a handler, so the question has been asked and answered when the
    // click returns.
    QCOMPARE(w.prompts.size(), outOfRange ? 1 : 0);
    if (outOfRange)
        QCOMPARE(w.prompts[0].title, QStringLiteral("超出取值范围"));
    QVERIFY(w.waitForStatus(written(quint16(address))));
    // Four hex digits to a register: "40200000" is two, "9c40" is one.
    const int count = words.size() / 4;
    QCOMPARE(sim.requests().filter(writeLine(address, count)).size(), 1);
    const RegisterVector own = readRegisters(sim.port(), quint16(address), quint16(count));
    // Each word is padded to four digits before fromHex: 0x00a5 prints as "a5" and would otherwise
    // lose its zero byte.
    QByteArray held;
    for (quint16 v : qAsConst(own))
        held += QByteArray::fromHex(QByteArray::number(v, 16).rightJustified(4, '0'));
    QCOMPARE(QString::fromLatin1(held.toHex()), words);
    QTRY_COMPARE_WITH_TIMEOUT(cell(w, row), readBack, 5000);
}

void TstSingleMeterParams::refusedInput_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("reason");   // empty: "无法解析值: <input>"
    // Text that is no number for the type is quoted in the prompt; a number the register cannot
    // hold is answered with the range instead.
    QTest::newRow("never read") << 0x0042 << "--" << "";
    QTest::newRow("ulong negative") << 0x005A << "-1" << "值 -1 超出寄存器能存的范围 0~4294967295";
    QTest::newRow("ulong too large") << 0x005A << "4294967296" << "值 4294967296 超出寄存器能存的范围 0~4294967295";
    QTest::newRow("ulong fraction") << 0x005A << "1.5" << "";
    QTest::newRow("int text") << 0x0069 << "abc" << "";
    // Above 32 bits the value must still be recognised as a number, or the prompt would call it
    // unreadable instead of giving the range.
    QTest::newRow("int beyond 32 bits") << 0x0068 << "5000000000" << "值 5000000000 超出寄存器能存的范围 -32768~65535";
    QTest::newRow("float empty") << 0x0042 << "" << "";
    QTest::newRow("float comma") << 0x0042 << "1,5" << "";
    // QString's conversion accepts "inf" as a number, so a float needs a check of its own for it.
    QTest::newRow("float not finite") << 0x0042 << "inf" << "";
    // Beyond what the register holds: once written modulo 2^16, now refused.
    QTest::newRow("int 70000") << 0x0068 << "70000" << "值 70000 超出寄存器能存的范围 -32768~65535";
    // The limits join both readings of a 16-bit word, signed from -32768 and unsigned to 65535:
    // 40000 passes with a question in writeAndReadBack, -40000 does not pass at all.
    QTest::newRow("int -40000") << 0x0068 << "-40000" << "值 -40000 超出寄存器能存的范围 -32768~65535";
    QTest::newRow("bitmap -1") << 0x0069 << "-1" << "值 -1 超出寄存器能存的范围 0~65535";
    QTest::newRow("bitmap 65536") << 0x006B << "65536" << "值 65536 超出寄存器能存的范围 0~65535";
    QTest::newRow("bitmap hex 0x10000") << 0x006B << "0x10000" << "值 0x10000 超出寄存器能存的范围 0~65535";
    QTest::newRow("bitmap hex garbage") << 0x0069 << "0xFG" << "";
    QTest::newRow("bitmap fraction") << 0x0069 << "1.5" << "";
    // Hexadecimal is taken by flag registers such as 0x0069; this plain int refuses it.
    QTest::newRow("int hex") << 0x0068 << "0x10" << "";
}

void TstSingleMeterParams::refusedInput()
{
    QFETCH(int, address);
    QFETCH(QString, input);
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5340A"}));
    Window w;
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    QVERIFY(w.waitForIdle());
    const int row = rowOf(createProfile(QStringLiteral("5340A"))->paramRegisters(), quint16(address));

    writeRow(w, row, input);
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts[0].title, QStringLiteral("输入错误"));
    QFETCH(QString, reason);
    QCOMPARE(w.prompts[0].text, reason.isEmpty() ? QStringLiteral("无法解析值: %1").arg(input) : reason);
    // Nothing was sent: the page selection is the only write the meter has seen.
    QTest::qWait(200);
    // An absent request cannot be waited for, hence the fixed 200 ms before the count.
    QCOMPARE(countStartingWith(sim.requests(), QStringLiteral("slave 1 fn 0x10")), 1);
}

void TstSingleMeterParams::notConnectedDoesNothing()
{
    Window w;
    w.selectModel(QStringLiteral("5340A"));
    const int rows = w.paramTable()->rowCount();
    QVERIFY(rows > 0);
    paramButton(w, "读取全部")->click();
    // "--" is refused with a prompt when connected; here nothing may be said, so the connection
    // has to be checked before the text.
    writeRow(w, 0, QStringLiteral("--"));
    writeRow(w, 0, QStringLiteral("1"));
    QVERIFY(w.prompts.isEmpty());
    QCOMPARE(w.link()->pendingCount(), 0);
    // Row 0 keeps the typed "1" and no reply overwrites it; the others still show "--".
    QCOMPARE(unreadRows(w), rows - 1);
    QCOMPARE(cell(w, 0), QStringLiteral("1"));
}

void TstSingleMeterParams::shortReplyLeavesCell()
{
    ScriptedPeer peer;
    const quint16 port = peer.listen();
    QVERIFY(port);
    // 2.5 is both the first value read and the answer to the later retransmission, so any other
    // text in the cell would come from the short frame.
    peer.setRegisters(0x0042, floatToRegisters(2.5f));
    Window w;
    w.connectTcp(QStringLiteral("5340A"), port);
    QVERIFY(w.waitForStatus(kInfoDone));
    QVERIFY(w.waitForIdle());
    const int row = rowOf(createProfile(QStringLiteral("5340A"))->paramRegisters(), 0x0042);
    // Reading goes by row, so the current cell need not be in the value column.
    w.paramTable()->setCurrentCell(row, 0);
    paramButton(w, "读取本行")->click();
    QTRY_COMPARE_WITH_TIMEOUT(cell(w, row), QStringLiteral("2.5"), kSequenceTimeoutMs);

    // A reply of the right length whose byte count announces one word only. It is
    // scripted just after a poll has been answered, so the row read is the next request.
    const QByteArray shortReply = buildRtuFrame(1, 0x03, QByteArray::fromHex("02abcd0000"));
    // shortReply holds byte count 2, the word 0xabcd and two filler bytes; with slave, function
    // and checksum that is 9 bytes, the length of a reply to a two-word read.
    const int before = peer.requests().size();
    bool armed = true;
    QObject::connect(&peer, &ScriptedPeer::replied, &peer, [&](int index) {
        if (!armed || peer.requests().at(index) != buildReadRequest(1, 0x0100, 52))
            return;
        armed = false;
        // Scripted before the click, because the peer takes the reply to the next request from
        // this queue.
        peer.enqueue(PeerReply::rawBytes(shortReply));
        paramButton(w, "读取本行")->click();
    });
    QTRY_VERIFY_WITH_TIMEOUT(!armed, kSequenceTimeoutMs);
    // The link turns the frame away (its byte count does not fit the read) and takes
    // the answer to its retransmission; the short frame never reaches the cell.
    const QString rejected = QStringLiteral("[拒收] %1 (字节数不符)").arg(frameToHex(shortReply));
    QTRY_COMPARE_WITH_TIMEOUT(w.tcpLog->logCount(rejected), 1, kSequenceTimeoutMs);
    // Counting from before leaves out the first good read: the request whose reply was refused and
    // its retransmission make 2.
    QTRY_COMPARE_WITH_TIMEOUT(peer.requests().mid(before).count(buildReadRequest(1, 0x0042, 2)), 2,
                              kSequenceTimeoutMs);
    QCOMPARE(w.tcpLog->logCount(QStringLiteral("[收] ") + frameToHex(shortReply)), 0);
    QCOMPARE(cell(w, row), QStringLiteral("2.5"));
}

void TstSingleMeterParams::unknownAddressIsFloat()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5120A"}));
    Window w;
    w.connectTcp(QStringLiteral("5120A/5128A"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    QVERIFY(w.waitForIdle());
    constexpr quint16 kUnlisted = 0x0300;
    QCOMPARE(rowOf(createProfile(QStringLiteral("5120A/5128A"))->paramRegisters(), kUnlisted), -1);

    // The table has no row for this address, so the panel's signals are raised directly. A request
    // for two words shows that the address is read as a two-word type.
    emit w.params()->readRequested(kUnlisted);
    QTRY_COMPARE_WITH_TIMEOUT(countStartingWith(sim.requests(), readLine(kUnlisted, 2)), 1,
                              kSequenceTimeoutMs);
    // A fraction parses only as a float; an integer type would refuse it.
    emit w.params()->writeRequested(kUnlisted, QStringLiteral("1.5"));
    QVERIFY(w.prompts.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(countStartingWith(sim.requests(), writeLine(kUnlisted, 2)), 1,
                              kSequenceTimeoutMs);
}

QTEST_MAIN(TstSingleMeterParams)
#include "tst_singlemeter_params.moc"
