/*
 * Checks the rules of multi-meter polling as plain functions, with no link or timer. The tests
 * follow the path of the data: a typed address list becomes meter addresses, a staggering rule
 * picks the meters for a cycle, a reply frame is decoded into floats, and these become texts,
 * labels and export rows. Most cases are table rows run through one method. The language is
 * global, so tests that depend on it set it themselves.
 */
#include "addresslist.h"
#include "catalog.h"
#include "multimeterrules.h"

#include <QtTest>

// Makes the vector known to Qt's metatype system, which addColumn and QFETCH use to carry the
// address lists.
Q_DECLARE_METATYPE(QVector<quint8>)

// The pure parts of the multi-meter page: address lists, who is polled in a cycle, the
// decode of a block, the value texts and the export table.
class TstMultiMeterRules : public QObject
{
    Q_OBJECT
private slots:
    void addressList_data();
    void addressList();
    void staggering_data();
    void staggering();
    void offlineMeterPolledEveryThirdCycle();
    void decodeKeepsStraddlingValueOut_data();
    void decodeKeepsStraddlingValueOut();
    void decodeStaysInsideTheFrame();
    void valueText_data();
    void valueText();
    void exportNumbersUnnamedMetersAmongThemselves();
    void labels_data();
    void labels();
};

// Parts are split at commas, and a part is taken whole or rejected whole: "4-256" yields no
// address at all, not 4 to 255. Valid addresses are 1 to 255, a repeated one keeps its first
// position, and empty parts are neither accepted nor reported. Rejected parts come back without
// surrounding blanks.
void TstMultiMeterRules::addressList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<quint8>>("addresses");
    QTest::addColumn<QStringList>("rejected");
    auto range = [](int a, int b) {
        QVector<quint8> v;
        for (int i = a; i <= b; ++i)
            v << quint8(i);
        return v;
    };
    QTest::newRow("single") << "5" << QVector<quint8>{5} << QStringList();
    QTest::newRow("range") << "1-8" << range(1, 8) << QStringList();
    QTest::newRow("reversed range") << "8-1" << range(1, 8) << QStringList();
    QTest::newRow("overlap kept once, first order") << "1-3,2,7" << QVector<quint8>{1, 2, 3, 7} << QStringList();
    QTest::newRow("blanks and empty parts") << " 1 - 3 , , 2 ,10 " << QVector<quint8>{1, 2, 3, 10} << QStringList();
    QTest::newRow("bounds") << "1,255" << QVector<quint8>{1, 255} << QStringList();
    QTest::newRow("empty") << "" << QVector<quint8>{} << QStringList();
    QTest::newRow("range from 0") << "0-3" << QVector<quint8>{} << QStringList{"0-3"};
    QTest::newRow("above 255") << "300" << QVector<quint8>{} << QStringList{"300"};
    QTest::newRow("letters in range") << "a-3" << QVector<quint8>{} << QStringList{"a-3"};
    QTest::newRow("zero") << "0" << QVector<quint8>{} << QStringList{"0"};
    QTest::newRow("negative") << "-5" << QVector<quint8>{} << QStringList{"-5"};
    QTest::newRow("open range") << "5-" << QVector<quint8>{} << QStringList{"5-"};
    QTest::newRow("double dash") << "1-2-3" << QVector<quint8>{} << QStringList{"1-2-3"};
    QTest::newRow("hex is not decimal") << "0x10" << QVector<quint8>{} << QStringList{"0x10"};
    QTest::newRow("good parts kept, bad named") << "1, x, 4-256, 9" << QVector<quint8>{1, 9}
                                                << QStringList{"x", "4-256"};
    QTest::newRow("semicolon is no separator") << "1;2" << QVector<quint8>{} << QStringList{"1;2"};
}

void TstMultiMeterRules::addressList()
{
    QFETCH(QString, text);
    QFETCH(QVector<quint8>, addresses);
    QFETCH(QStringList, rejected);
    // Both entry points must agree on the accepted addresses; checkAddressList also names the
    // parts it refused.
    QCOMPARE(parseAddressList(text), addresses);
    const AddressList checked = checkAddressList(text);
    QCOMPARE(checked.addresses, addresses);
    QCOMPARE(checked.rejected, rejected);
}

// Two conditions must both hold. The link must be serial or have fewer than two requests pending,
// and the meter must be online, have under 3 failures, or have its turn, when (index + cycle) % 3
// is 0.
void TstMultiMeterRules::staggering_data()
{
    QTest::addColumn<bool>("serial");
    QTest::addColumn<int>("tcpPending");
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("failCount");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("cycle");
    QTest::addColumn<bool>("polled");
    // Not this meter's turn, as (0 + 1) % 3 is 1, and 7 failures: being online is enough by
    // itself.
    QTest::newRow("online") << true << 0 << true << 7 << 0 << 1 << true;
    QTest::newRow("offline, 2 failures") << true << 0 << false << 2 << 0 << 1 << true;
    QTest::newRow("offline, 3 failures, off turn") << true << 0 << false << 3 << 0 << 1 << false;
    QTest::newRow("offline, 3 failures, its turn") << true << 0 << false << 3 << 1 << 2 << true;
    QTest::newRow("serial ignores link load") << true << 9 << true << 0 << 0 << 1 << true;
    QTest::newRow("tcp with one pending") << false << 1 << true << 0 << 0 << 1 << true;
    QTest::newRow("tcp with two pending") << false << 2 << true << 0 << 0 << 1 << false;
    // Here (0 + 3) % 3 is 0, so the turn has come, yet the busy link still rules the poll out.
    QTest::newRow("tcp busy, its turn") << false << 2 << false << 5 << 0 << 3 << false;
}

void TstMultiMeterRules::staggering()
{
    QFETCH(bool, serial);
    QFETCH(int, tcpPending);
    QFETCH(bool, online);
    QFETCH(int, failCount);
    QFETCH(int, index);
    QFETCH(int, cycle);
    QFETCH(bool, polled);
    QCOMPARE(shouldPollMeter(serial, tcpPending, online, failCount, index, cycle), polled);
}

void TstMultiMeterRules::offlineMeterPolledEveryThirdCycle()
{
    // Four dead meters: in every cycle exactly the ones whose (index + cycle) % 3 == 0.
    for (int cycle = 1; cycle <= 9; ++cycle) {
        QList<int> polled;
        for (int i = 0; i < 4; ++i) {
            if (shouldPollMeter(true, 0, false, 3, i, cycle))
                polled << i;
        }
        QList<int> expected;
        for (int i = 0; i < 4; ++i) {
            if ((i + cycle) % 3 == 0)
                expected << i;
        }
        QCOMPARE(polled, expected);
        // Among four consecutive numbers one or two are multiples of 3, so dead meters cost at
        // most two polls a cycle and no cycle passes without one. Cycle 1 polls index 2, cycle 3
        // polls 0 and 3.
        QVERIFY(!polled.isEmpty() && polled.size() <= 2);
    }
}

// A float takes two registers, the high word first, and both must lie in the block of 100 to 105.
// Address 104 uses 104 and 105 and is decoded; 105 would need 106, and 99 would start one register
// too early.
void TstMultiMeterRules::decodeKeepsStraddlingValueOut_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<float>("value");
    // The block is 6 words from 100: 230.5 = 0x43668000, 1.25 = 0x3FA00000, 10.0 = 0x41200000.
    QTest::newRow("first register") << 100 << true << 230.5f;
    QTest::newRow("ends on the last register") << 104 << true << 10.0f;
    QTest::newRow("starts on the last register") << 105 << false << 0.0f;
    QTest::newRow("after the block") << 106 << false << 0.0f;
    QTest::newRow("straddles the start") << 99 << false << 0.0f;
    QTest::newRow("before the block") << 98 << false << 0.0f;
}

void TstMultiMeterRules::decodeKeepsStraddlingValueOut()
{
    QFETCH(int, address);
    QFETCH(bool, decoded);
    // Slave 1, function 3, 12 bytes, the 6 words, and a CRC the link has already checked.
    const QByteArray reply = QByteArray::fromHex("01030c436680003fa00000412000000000");
    // Registers are deliberately not in address order: each is located by its address, not by its
    // place in the profile. Address 102 starts at byte 3 + 2 * (102 - 100) = 7 of the reply, where
    // 3FA00000 begins.
    QVector<RegisterDef> regs(3);
    regs[0].address = 102; regs[0].name = "I";
    regs[1].address = quint16(address); regs[1].name = "probe";
    regs[2].address = 98; regs[2].name = "before";
    // The starting values differ from anything in the block, so a slot that was written can be
    // told from one left alone.
    QVector<float> values{-1.0f, -1.0f, 7.0f};
    decodeBlockValues(reply, 100, regs, &values);
    QCOMPARE(values.size(), 3);
    QCOMPARE(values.at(0), 1.25f);
    if (decoded)
        QTEST(values.at(1), "value");
    else
        QCOMPARE(values.at(1), -1.0f);
    // A value the block does not hold keeps what another block gave it.
    QCOMPARE(values.at(2), 7.0f);
}

void TstMultiMeterRules::decodeStaysInsideTheFrame()
{
    QVector<RegisterDef> regs(3);
    regs[0].address = 100; regs[0].name = "U";
    regs[1].address = 104; regs[1].name = "f";
    regs[2].address = 106; regs[2].name = "beyond";
    // A byte count larger than the frame: only the words that are there are read.
    const QByteArray reply = QByteArray::fromHex("0103ff436680003fa00000412000000000");
    // An empty vector is brought to one entry per register, filled with 0, before decoding.
    QVector<float> values;
    decodeBlockValues(reply, 100, regs, &values);
    QCOMPARE(values, (QVector<float>{230.5f, 10.0f, 0.0f}));
    // Texts and names in the profile's order; a register no block held reads 0.
    QCOMPARE(sampleValueTexts(regs, values), (QStringList{"230.5", "10", "0"}));
    QCOMPARE(sampleValueTexts(regs, {}), (QStringList{"0", "0", "0"}));
    const QHash<QString, float> named = valuesByName(regs, values);
    QCOMPARE(named.value("U"), 230.5f);
    QCOMPARE(named.value("f"), 10.0f);
    QCOMPARE(named.size(), 3);
    QVector<float> untouched;
    // Even a frame too short to hold any data leaves the vector at full size, so later steps can
    // index it by register.
    decodeBlockValues(QByteArray::fromHex("0103"), 100, regs, &untouched);
    QCOMPARE(untouched, (QVector<float>{0.0f, 0.0f, 0.0f}));
}

// Texts have six significant digits without trailing zeros and change to an exponent for very
// large or small values, like printf's %g.
void TstMultiMeterRules::valueText_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << 230.5f << "230.5";
    QTest::newRow("six digits") << 1234.5678f << "1234.57";
    QTest::newRow("large") << 12345678.0f << "1.23457e+07";
    QTest::newRow("small") << 0.00001f << "1e-05";
    QTest::newRow("zero") << 0.0f << "0";
    QTest::newRow("negative") << -0.5f << "-0.5";
}

void TstMultiMeterRules::valueText()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(sampleValueText(value), text);
}

// Unnamed meters are numbered among themselves, and a meter without rows still uses up its number.
// The blank name is 表1, the third meter is 2 but has nothing to export, and the fourth is 表3. A
// row with neither time nor values is dropped.
void TstMultiMeterRules::exportNumbersUnnamedMetersAmongThemselves()
{
    setEnglish(false);
    QVector<MeterDevice> meters(4);
    meters[0].name = "进线";
    meters[0].addr = 3;
    meters[0].rows = {{"2024-01-02 03:04:05", {"1", "2"}}, {"2024-01-02 03:04:06", {"3", "4"}}};
    meters[1].name = "  ";
    meters[1].addr = 7;
    meters[1].rows = {{"t1", {"5"}}, {QString(), {}}};
    meters[2].name = QString();
    meters[2].addr = 9;
    meters[3].name = QString();
    meters[3].addr = 11;
    meters[3].rows = {{"t2", {"6"}}};
    const QList<QStringList> rows = multiExportRows(meters);
    const QList<QStringList> expected{
        {"2024-01-02 03:04:05", "进线", "3", "1", "2"},
        {"2024-01-02 03:04:06", "进线", "3", "3", "4"},
        {"t1", "表1", "7", "5"},
        {"t2", "表3", "11", "6"},
    };
    QCOMPARE(rows, expected);
    QCOMPARE(multiExportHeaders({"A", "B"}), (QStringList{"时间", "设备", "地址", "A", "B"}));
    // Three fixed columns for time, device and address, then one width of 12 for each register.
    QCOMPARE(multiExportWidths(2), (QList<int>{20, 14, 8, 12, 12}));
}

void TstMultiMeterRules::labels_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("label");
    QTest::newRow("named") << false << " 进线 " << 1 << "进线(地址7)";
    // A name is free text and may contain Qt's place markers. Were the address filled in by a
    // second arg() call after the name, "Line%2" would turn into "Line7".
    QTest::newRow("place marker in the name") << false << "Line%2" << 1 << "Line%2(地址7)";
    QTest::newRow("marker %1") << false << "%1%2" << 1 << "%1%2(地址7)";
    // The number is used only when the name is empty; the named rows pass 1 and it does not appear
    // in their labels.
    QTest::newRow("unnamed") << false << "" << 3 << "表3(地址7)";
    QTest::newRow("English") << true << "Line%2" << 1 << "Line%2 (Address 7)";
}

void TstMultiMeterRules::labels()
{
    QFETCH(bool, english);
    QFETCH(QString, name);
    QFETCH(int, number);
    QFETCH(QString, label);
    loadCatalog(QStringLiteral("/nonexistent"));   // the built-in catalog
    // Set before the label is built, since both the wording around the address and the default
    // name depend on the language.
    setEnglish(english);
    QCOMPARE(meterLabel(name, number, 7), label);
    setEnglish(false);
}

QTEST_GUILESS_MAIN(TstMultiMeterRules)
#include "tst_multimeterrules.moc"
