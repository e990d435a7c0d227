/*
 * Checks the simulated meter in-process, with no port or wall clock: a test builds a SimMeter from
 * a model profile, sets its time with advanceTo, then reads and writes registers and compares the
 * results. The helpers above the test class turn register blocks into named values and stored
 * records into fields, so tests can state electrical relations instead of raw words. Registers 0
 * and 1 carry shared state: the first takes the lock and release commands, the second selects a
 * record page. While a page is selected the low addresses show the record store, so the helpers
 * that select one put page 0 back before returning.
 */
#include "modelregistry.h"
#include "recordlayout.h"
#include "rtuframe.h"
#include "simmeter.h"
#include "unitvalues.h"

#include <QtTest>

#include <cmath>

namespace {

// Modbus permits at most 125 registers in one read, so 120 stays inside that limit and is an even
// number, which keeps two-register values whole when a range starts on one.
constexpr int kChunk = 120;

// The defaults give a meter with no stored records and a logging interval of 1, so a test names
// just the figures it depends on. The seed is left at the config's own default.
std::unique_ptr<SimMeter> makeMeter(const QString& model, qint64 records = 0, qint64 empty = 0,
                                    quint32 interval = 1)
{
    SimMeterConfig config;
    config.records = records;
    config.emptyRecords = empty;
    config.logInterval = interval;
    return std::make_unique<SimMeter>(createProfile(model), config);
}

// Reads like the program does, in requests of at most 120 registers.
RegisterVector readRange(SimMeter& meter, int start, int count, ModbusException* error = nullptr)
{
    RegisterVector all;
    // Splits the range into consecutive requests: a count of 250 becomes 120, 120 and 10. The
    // first refused request ends the loop and yields an empty vector, not the part read so far, so
    // callers notice a failure by size. The error output holds the result of the last request
    // made, and stays untouched when count is 0.
    for (int at = start; at < start + count; at += kChunk) {
        RegisterVector part;
        const ModbusException e = meter.readRegisters(quint16(at), quint16(std::min(kChunk, start + count - at)), &part);
        if (error)
            *error = e;
        if (e != NoException)
            return {};
        all += part;
    }
    return all;
}

ModbusException writeWords(SimMeter& meter, int start, const RegisterVector& values)
{
    return meter.writeRegisters(quint16(start), values);
}

// Gives the registers a setting occupies: one for int, three for ascii, and two for other types,
// which covers the float and ulong settings written below.
int widthOf(const RegisterDef& d)
{
    return d.type == QStringLiteral("int") ? 1 : (d.type == QStringLiteral("ascii") ? 3 : 2);
}

// Realtime values by name, read block by block as the poll does.
QHash<QString, double> realtimeValues(SimMeter& meter)
{
    QHash<QString, double> values;
    const auto profile = createProfile(meter.profile().name());
    for (const RegisterBlock& b : profile->units()) {
        const RegisterVector regs = readRange(meter, b.start, b.count);
        // A float needs two registers, so the second must also lie inside what was read: offset 2
        // needs a size of at least 4. When a block is refused, regs is empty and its names are
        // missing from the hash, where value() then gives 0.0 and the range checks fail.
        for (const RegisterDef& d : profile->realtimeRegisters())
            if (d.address >= b.start && d.address - b.start + 1 < regs.size())
                values.insert(d.name, registerFloat(regs, d.address - b.start));
    }
    return values;
}

// On the 5560 the value names start with a unit prefix. The other models use the bare names, so
// one empty prefix lets the same loop serve them as a single unit.
QStringList unitPrefixes(const QString& model)
{
    if (model == QStringLiteral("5560"))
        return {QStringLiteral("第1单元"), QStringLiteral("第2单元"), QStringLiteral("第3单元")};
    return {QString()};
}

// Turns a 0-based slot into a page, counted from 1, and a position on it. With 75 records per
// page, slot 99 is on page 99 / 75 + 1 = 2 at index 24. An empty result means the page was refused
// or the read failed.
RegisterVector recordAt(SimMeter& meter, const RecordLayout& layout, int slot)
{
    const int page = slot / layout.recordsPerPage + 1;
    if (meter.writeRegisters(0, {0, quint16(page)}) != NoException)
        return {};
    const int index = slot % layout.recordsPerPage;
    const RegisterVector words =
        readRange(meter, layout.firstRecordRegister + index * layout.registersPerRecord, layout.registersPerRecord);
    // Page 0 must be restored even after a failed read, because later reads of settings or
    // realtime values by the caller expect the ordinary register map.
    meter.writeRegisters(0, {0, 0});
    return words;
}

// Decodes a single field by passing a one-element field list, so its value is at index 0. A name
// the layout lacks gives NaN, which fails the comparisons made on it instead of passing as a
// plausible zero.
double fieldValue(const RecordLayout& layout, const RegisterVector& words, const QString& name)
{
    for (const RecordField& f : layout.fields)
        if (f.name == name)
            return decodeRecord(layout, {f}, words, false).values.value(0);
    return std::nan("");
}

// The record count is visible only with a page selected, so page 1 is opened briefly. It is a
// 32-bit value in registers 2 and 3: a header of 0, 1, 0, 10, 0, 1732 gives 10.
quint32 headerCount(SimMeter& meter)
{
    meter.writeRegisters(0, {0, 1});
    const RegisterVector h = readRange(meter, 0, 6);
    meter.writeRegisters(0, {0, 0});
    return registerUInt32(h, 2);
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the table
// for its namesake. Each test creates its own meters, so a lock, page or setting left behind does
// not reach the next test.
class TestSimMeter : public QObject
{
    Q_OBJECT

private slots:
    void deviceInformation_data();
    void deviceInformation();
    void realtimeIsConsistent_data();
    void realtimeIsConsistent();
    void valuesMoveAndIntegrate();
    void unlistedRegistersReadZero();
    void unmappedAccessIsRefused_data();
    void unmappedAccessIsRefused();
    void settingsKeepWrites_data();
    void settingsKeepWrites();
    void lockFreezesHarmonics();
    void harmonicAnalysisMovesWhileUnlocked_data();
    void harmonicAnalysisMovesWhileUnlocked();
    void pageRegister_data();
    void pageRegister();
    void storeRingArithmetic();
    void storedRecordsDecode();
    void emptyRecordsHoldNoData();
    void loggingSwitch();
    void loggingStopsWhenFull();
};

void TestSimMeter::deviceInformation_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("modelText");
    QTest::newRow("5120A") << "5120A/5128A" << "5121";
    QTest::newRow("5340A") << "5340A" << "5341";
    QTest::newRow("5560") << "5560" << "5560";
}

// Reads the information block once and cuts the texts out by their offset from kInfoStart. Three
// registers hold a text, enough for the five characters of V1.00. The model text is not the
// profile name: 5120A/5128A reports 5121.
void TestSimMeter::deviceInformation()
{
    QFETCH(QString, model);
    QFETCH(QString, modelText);
    auto meter = makeMeter(model);
    const RegisterVector regs = readRange(*meter, SimMeter::kInfoStart, SimMeter::kInfoCount);
    QCOMPARE(regs.size(), SimMeter::kInfoCount);
    QHash<QString, QString> texts;
    for (const RegisterDef& d : meter->profile().infoRegisters())
        texts.insert(d.name, registerText(regs, d.address - SimMeter::kInfoStart, 3));
    QCOMPARE(texts.value(QStringLiteral("型号")), modelText);
    QCOMPARE(texts.value(QStringLiteral("软件版本")), QStringLiteral("V1.00"));
    QCOMPARE(texts.value(QStringLiteral("硬件版本")), QStringLiteral("V1.00"));
    QCOMPARE(texts.value(QStringLiteral("扩展功能1")), QStringLiteral("-G5"));
    QCOMPARE(texts.value(QStringLiteral("扩展功能2")), QStringLiteral("-C3"));
    QCOMPARE(texts.value(QStringLiteral("扩展功能8")), QString());
}

void TestSimMeter::realtimeIsConsistent_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<double>("at");
    QTest::newRow("5120A at 0 s") << "5120A/5128A" << 0.0;
    QTest::newRow("5340A at 17 s") << "5340A" << 17.0;
    QTest::newRow("5560 at 3 s") << "5560" << 3.0;
    QTest::newRow("5560 at 1234.5 s") << "5560" << 1234.5;
}

// Checks relations between values rather than fixed numbers, so the simulated course may change as
// long as it stays physically consistent. With 230 V, 2 A and a power factor of 0.8, the active
// power must be 368, the apparent power 460 and the reactive power 276, and the root of 368² +
// 276² is again 460. The tolerances are relative, since the values have passed through 32-bit
// floats.
void TestSimMeter::realtimeIsConsistent()
{
    QFETCH(QString, model);
    QFETCH(double, at);
    auto meter = makeMeter(model);
    meter->advanceTo(at);
    const QHash<QString, double> v = realtimeValues(*meter);
    const bool full = model != QStringLiteral("5120A/5128A");
    double sumP = 0, sumS = 0;
    for (const QString& p : unitPrefixes(model)) {
        const double u = v.value(p + QStringLiteral("电压"));
        const double i = v.value(p + QStringLiteral("电流"));
        const double pw = v.value(p + QStringLiteral("有功功率"));
        const double q = v.value(p + QStringLiteral("无功功率"));
        const double s = v.value(p + QStringLiteral("视在功率"));
        const double pf = v.value(p + QStringLiteral("功率因数"));
        QVERIFY2(u > 220 && u < 240, qPrintable(QString::number(u)));
        QVERIFY2(i > 0.5 && i < 10, qPrintable(QString::number(i)));
        QVERIFY(pf > 0.5 && pf <= 1.0);
        QVERIFY(qAbs(pw - u * i * pf) < 1e-4 * pw);
        QVERIFY(qAbs(s - u * i) < 1e-4 * s);
        QVERIFY(qAbs(std::sqrt(pw * pw + q * q) - s) < 1e-3 * s);
        const double f = v.value(p + QStringLiteral("电压频率"));
        QVERIFY(f > 49.9 && f < 50.1);
        sumP += pw;
        sumS += s;
        // The 5120A/5128A stops here: crest factor, peaks and energy are checked just for the
        // other two models. The sums above are still gathered, but only the 5560 uses them.
        if (!full)
            continue;
        const double crest = v.value(p + QStringLiteral("电压波峰系数"));
        QVERIFY(crest > 1.3 && crest < 1.6);
        QVERIFY(qAbs(v.value(p + QStringLiteral("电压峰值+")) - crest * u) < 1e-3 * u);
        QVERIFY(v.value(p + QStringLiteral("电流峰值-")) < 0);
        QVERIFY(v.value(p + QStringLiteral("功率峰值+")) > pw);
        QVERIFY(v.value(p + QStringLiteral("总有功电能")) >= 0);
    }
    // The Σ block combines its units in two ways: powers are added, while the voltage is the mean
    // of the three units. Apparent power is the plain sum of the unit values, not derived from the
    // summed active and reactive power.
    if (model == QStringLiteral("5560")) {
        QVERIFY(qAbs(v.value(QStringLiteral("Σ单元有功功率")) - sumP) < 1e-4 * sumP);
        QVERIFY(qAbs(v.value(QStringLiteral("Σ单元视在功率")) - sumS) < 1e-4 * sumS);
        const double meanU = (v.value(QStringLiteral("第1单元电压")) + v.value(QStringLiteral("第2单元电压"))
                              + v.value(QStringLiteral("第3单元电压"))) / 3;
        QVERIFY(qAbs(v.value(QStringLiteral("Σ单元电压")) - meanU) < 1e-4 * meanU);
    }
}

void TestSimMeter::valuesMoveAndIntegrate()
{
    auto meter = makeMeter(QStringLiteral("5560"));
    meter->advanceTo(10.0);
    const QHash<QString, double> a = realtimeValues(*meter);
    // advanceTo takes an absolute time, not a step: after 10 and then 610 the integration time
    // must read 610, and the interval between the two snapshots is 600 s.
    meter->advanceTo(610.0);
    const QHash<QString, double> b = realtimeValues(*meter);
    QVERIFY(a.value(QStringLiteral("第1单元电流")) != b.value(QStringLiteral("第1单元电流")));
    QVERIFY(a.value(QStringLiteral("第1单元电压频率")) != b.value(QStringLiteral("第1单元电压频率")));
    QCOMPARE(b.value(QStringLiteral("第1单元积分时间")), 610.0);
    // Over 600 s the energy grows by about the mean power times the time.
    const double p = (a.value(QStringLiteral("第1单元有功功率")) + b.value(QStringLiteral("第1单元有功功率"))) / 2;
    // Dividing watt-seconds by 3600 gives watt-hours: a mean of 360 W over 600 s makes 60. The
    // mean is taken from the two end points only while the load keeps moving, hence the wide
    // tolerance of 10 %.
    const double dE = b.value(QStringLiteral("第1单元总有功电能")) - a.value(QStringLiteral("第1单元总有功电能"));
    QVERIFY2(qAbs(dE - p * 600 / 3600) < 0.1 * dE, qPrintable(QString::number(dE)));
    const double dAh = b.value(QStringLiteral("第1单元总安时")) - a.value(QStringLiteral("第1单元总安时"));
    // 600 s is a sixth of an hour, so 0.2 to 0.6 Ah corresponds to a mean current between 1.2 and
    // 3.6 A.
    QVERIFY(dAh > 0.2 && dAh < 0.6);
    const double sigmaE = b.value(QStringLiteral("第1单元总有功电能")) + b.value(QStringLiteral("第2单元总有功电能"))
        + b.value(QStringLiteral("第3单元总有功电能"));
    QVERIFY(qAbs(b.value(QStringLiteral("Σ单元总有功电能")) - sigmaE) < 1e-3 * sigmaE);

    // Stopping the integration holds the energies; clearing zeroes them.
    QCOMPARE(writeWords(*meter, 0x020A, {0, 0}), NoException);
    // The reference is read after the stop command and before time moves on, so the next
    // comparison can demand exact equality. In this register pair 0 stops the integration, 2
    // clears it, and 7 is refused as a value.
    const double held = realtimeValues(*meter).value(QStringLiteral("第1单元总有功电能"));
    meter->advanceTo(700.0);
    QCOMPARE(realtimeValues(*meter).value(QStringLiteral("第1单元总有功电能")), held);
    QCOMPARE(writeWords(*meter, 0x020A, {0, 2}), NoException);
    QCOMPARE(realtimeValues(*meter).value(QStringLiteral("第1单元总有功电能")), 0.0);
    QCOMPARE(writeWords(*meter, 0x020A, {0, 7}), IllegalDataValue);
}

void TestSimMeter::unlistedRegistersReadZero()
{
    for (const QString& model : modelNames()) {
        auto meter = makeMeter(model);
        meter->advanceTo(5);
        const auto profile = createProfile(model);
        for (const RegisterBlock& b : profile->units()) {
            const RegisterVector regs = readRange(*meter, b.start, b.count);
            QCOMPARE(regs.size(), int(b.count));
            // Marks the registers claimed by a listed value, two per value, and then demands zero
            // in the rest. The range test inside the loop is needed because the profile's list
            // spans several blocks while listed covers just the current one. A listed value wider
            // than two registers would leave its tail unmarked and fail here.
            QVector<bool> listed(b.count, false);
            for (const RegisterDef& d : profile->realtimeRegisters())
                for (int k = 0; k < 2; ++k)
                    if (d.address + k >= b.start && d.address + k < b.start + b.count)
                        listed[d.address + k - b.start] = true;
            for (int k = 0; k < b.count; ++k)
                if (!listed.at(k))
                    QVERIFY2(regs.at(k) == 0, qPrintable(model + QString::number(b.start + k, 16)));
        }
    }
}

// The exception column holds Modbus codes: 0 for success and 2 for an illegal data address. The
// two waveform rows mark the exact end of the map: one register at 0x982F is readable, but a count
// of 2 touches 0x9830 and the whole request is refused.
void TestSimMeter::unmappedAccessIsRefused_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("exception");
    QTest::newRow("past the realtime block") << "5120A/5128A" << false << 0x0133 << 2 << 2;
    QTest::newRow("nothing there") << "5340A" << false << 0x5000 << 1 << 2;
    QTest::newRow("between Σ block and summary") << "5560" << false << 0x1830 << 1 << 2;
    QTest::newRow("last waveform register") << "5560" << false << 0x982F << 1 << 0;
    QTest::newRow("past the last waveform") << "5560" << false << 0x982F << 2 << 2;
    QTest::newRow("realtime is read-only") << "5560" << true << 0x1000 << 2 << 2;
    QTest::newRow("info is read-only") << "5340A" << true << 0x0002 << 1 << 2;
    // Registers 0 and 1 form one command, so a write that covers only the second is refused by
    // address, whatever its value.
    QTest::newRow("half a command") << "5560" << true << 0x0001 << 1 << 2;
    QTest::newRow("setting") << "5340A" << true << 0x0068 << 2 << 0;
}

void TestSimMeter::unmappedAccessIsRefused()
{
    QFETCH(QString, model);
    QFETCH(bool, write);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(int, exception);
    auto meter = makeMeter(model);
    RegisterVector regs;
    // The parentheses matter: they build count registers that all hold 1, while braces would make
    // a list of the two numbers. The value 1 is accepted by the setting row, so the refusals
    // expected here come from the address.
    const ModbusException e = write ? meter->writeRegisters(quint16(start), RegisterVector(count, 1))
                                    : meter->readRegisters(quint16(start), quint16(count), &regs);
    QCOMPARE(int(e), exception);
}

void TestSimMeter::settingsKeepWrites_data()
{
    QTest::addColumn<QString>("model");
    for (const QString& m : modelNames())
        QTest::newRow(qPrintable(m)) << m;
}

void TestSimMeter::settingsKeepWrites()
{
    QFETCH(QString, model);
    auto meter = makeMeter(model);
    const QVector<RegisterDef> settings = meter->profile().paramRegisters();
    // A first pass reads the settings before anything is written, so it sees the meter's initial
    // values. It needs the full width of each setting, and a finite number where the type is
    // float.
    for (const RegisterDef& d : settings) {
        const RegisterVector before = readRange(*meter, d.address, widthOf(d));
        QVERIFY2(before.size() == widthOf(d), qPrintable(d.name));
        if (d.type == QStringLiteral("float"))
            QVERIFY2(std::isfinite(registerFloat(before, 0)), qPrintable(d.name));
    }
    for (const RegisterDef& d : settings) {
        RegisterVector value;
        // The test values are chosen to survive an exact comparison and to expose lost bits. 12.5
        // has an exact float form; 70000 is 0x00011170 and so needs both registers; 0x8001 sets
        // the top and bottom bit of a single one. Switches, the data record entries and the
        // integration control get 1 instead, as they accept only a few command values.
        if (d.type == QStringLiteral("float"))
            value = floatToRegisters(12.5f);
        else if (d.type == QStringLiteral("ulong"))
            value = uint32ToRegisters(d.name.contains(QStringLiteral("开关")) || d.name.startsWith(QStringLiteral("数据记录"))
                                          || d.name == QStringLiteral("积分") ? 1u : 70000u);
        else
            value = wordToRegisters(0x8001);
        QVERIFY2(writeWords(*meter, d.address, value) == NoException, qPrintable(d.name));
        QVERIFY2(readRange(*meter, d.address, widthOf(d)) == value, qPrintable(d.name));
    }
    // One-register settings are independent of their neighbours.
    if (model == QStringLiteral("5340A")) {
        // Relies on the loop above having left 0x8001 in the registers from 0x0068 to 0x006B.
        // Writing only the second must leave the other three as they were.
        QCOMPARE(writeWords(*meter, 0x0069, {0x00F0}), NoException);
        QCOMPARE(readRange(*meter, 0x0068, 4), RegisterVector({0x8001, 0x00F0, 0x8001, 0x8001}));
    }
}

void TestSimMeter::lockFreezesHarmonics()
{
    auto meter = makeMeter(QStringLiteral("5560"));
    // Index 1 is the second unit, while the realtime block below is the first one listed, so the
    // lock is shown to hold across the meter rather than for one unit.
    const HarmonicLayout h = meter->profile().harmonicRegisters().at(1);
    // The realtime display pauses with the analysis: a lock left on shows as frozen values.
    const RegisterBlock live = meter->profile().units().first();
    meter->advanceTo(3.0);
    QCOMPARE(writeWords(*meter, 0, {SimMeter::kLockCommand, 0}), NoException);
    const RegisterVector locked = readRange(*meter, h.summaryStart, h.summaryCount);
    const RegisterVector wave = readRange(*meter, h.waveUStart, 120);
    const RegisterVector realtime = readRange(*meter, live.start, live.count);
    // Time goes on under the lock, but reads must still return the snapshot from 3 s. After the
    // release the same addresses show new values without a further advanceTo, so the meter's time
    // has kept running behind the frozen registers.
    meter->advanceTo(11.0);
    QCOMPARE(readRange(*meter, h.summaryStart, h.summaryCount), locked);
    QCOMPARE(readRange(*meter, h.waveUStart, 120), wave);
    QCOMPARE(readRange(*meter, live.start, live.count), realtime);
    QCOMPARE(writeWords(*meter, 0, {SimMeter::kReleaseCommand, 0}), NoException);
    QVERIFY(readRange(*meter, h.summaryStart, h.summaryCount) != locked);
    QVERIFY(readRange(*meter, live.start, live.count) != realtime);
    QCOMPARE(writeWords(*meter, 0, {0x1234, 0}), IllegalDataValue);
}

void TestSimMeter::harmonicAnalysisMovesWhileUnlocked_data()
{
    // The unit column is a 0-based index into the harmonic layouts, so unit 2 of the 5560 is given
    // as 1.
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("unit");
    QTest::newRow("5120A") << "5120A/5128A" << 0;
    QTest::newRow("5340A") << "5340A" << 0;
    QTest::newRow("5560 unit 2") << "5560" << 1;
}

// The ratio tables and the wave parameters, not only the summary and the samples, change
// from one second to the next, so that a reader that forgets the lock sees it; the same
// seed gives the same course, another seed another one, and the lock holds them all.
void TestSimMeter::harmonicAnalysisMovesWhileUnlocked()
{
    QFETCH(QString, model);
    QFETCH(int, unit);
    auto meterWithSeed = [&](quint32 seed) {
        SimMeterConfig config;
        config.seed = seed;
        return std::make_unique<SimMeter>(createProfile(model), config);
    };
    auto first = meterWithSeed(5);
    auto twin = meterWithSeed(5);
    auto other = meterWithSeed(6);
    const HarmonicLayout h = first->profile().harmonicRegisters().at(unit);
    const QVector<QPair<int, int>> areas = {{h.harmonicUStart, h.harmonicUCount},
                                            {h.harmonicIStart, h.harmonicICount},
                                            {h.waveCtrlStart, h.waveCtrlCount}};
    auto readAreas = [&](SimMeter& meter, double t) {
        meter.advanceTo(t);
        QVector<RegisterVector> all;
        for (const auto& a : areas)
            all << readRange(meter, a.first, a.second);
        return all;
    };
    // The order matters, as one meter is read at 3 s and then at 4 s. The twin takes the same two
    // steps and must match exactly, while the meter with the other seed goes straight to 4 s.
    const QVector<RegisterVector> at3 = readAreas(*first, 3.0);
    const QVector<RegisterVector> at4 = readAreas(*first, 4.0);
    QCOMPARE(readAreas(*twin, 3.0), at3);
    QCOMPARE(readAreas(*twin, 4.0), at4);
    const QVector<RegisterVector> otherAt4 = readAreas(*other, 4.0);
    for (int i = 0; i < areas.size(); ++i) {
        // Compares against the full register count, so a refused read, which comes back empty, is
        // reported as a size error before the contents are compared.
        QCOMPARE(at3.at(i).size(), areas.at(i).second);
        QVERIFY2(at3.at(i) != at4.at(i), qPrintable(QStringLiteral("area %1 stood still").arg(i)));
        QVERIFY2(otherAt4.at(i) != at4.at(i), qPrintable(QStringLiteral("area %1 ignores the seed").arg(i)));
    }
    // The fundamental stays at 100 % and even orders at none while the rest moves.
    QCOMPARE(registerFloat(at4.at(0), 0), 100.0f);
    // The ratio tables hold one float per harmonic order, starting with the first. Offset 0 is
    // therefore the fundamental and offset 2 the second order.
    QCOMPARE(registerFloat(at4.at(1), 2), 0.0f);

    QCOMPARE(first->writeRegisters(0, {SimMeter::kLockCommand, 0}), NoException);
    // The lock was set at 4 s, so reading at 9 s must return the areas from 4 s. After the
    // release, the same read at the same time must differ.
    QCOMPARE(readAreas(*first, 9.0), at4);
    QCOMPARE(first->writeRegisters(0, {SimMeter::kReleaseCommand, 0}), NoException);
    QVERIFY(readAreas(*first, 9.0) != at4);
}

// Twelve pages of 75 records make the 900 slots of the 5560, so 12 is the last page and 13 gives
// code 3, an illegal data value. The pages can be opened even though only 10 records are stored.
// Page 0 is accepted on the 5340A too, which has no others.
void TestSimMeter::pageRegister_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("exception");
    QTest::newRow("5560 page 0") << "5560" << 0 << 0;
    QTest::newRow("5560 page 1") << "5560" << 1 << 0;
    QTest::newRow("5560 page 12") << "5560" << 12 << 0;
    QTest::newRow("5560 page 13") << "5560" << 13 << 3;
    QTest::newRow("5340A page 0") << "5340A" << 0 << 0;
    QTest::newRow("5340A has no pages") << "5340A" << 1 << 3;
}

void TestSimMeter::pageRegister()
{
    QFETCH(QString, model);
    QFETCH(int, page);
    QFETCH(int, exception);
    auto meter = makeMeter(model, 10);
    QCOMPARE(int(writeWords(*meter, 0, {0, quint16(page)})), exception);
    if (exception != 0)
        return;
    QCOMPARE(readRange(*meter, 0, 2), RegisterVector({0, quint16(page)}));
    if (page == 0)
        return;
    // The header repeats the page register, then gives the record count and a record's length as
    // 32-bit values. The length is in bytes: 866 registers of two bytes make 1732.
    QCOMPARE(readRange(*meter, 0, 6), RegisterVector({0, quint16(page), 0, 10, 0, 1732}));
    // The page ends after its 75th record; nothing but the page register is writable.
    const int end = 6 + 75 * 866;
    RegisterVector regs;
    // end is 6 + 64950 = 64956, still within a 16-bit address. Register 64955 is the last one of
    // the page, and a read of two from there crosses the end and is refused as a whole.
    QCOMPARE(meter->readRegisters(quint16(end - 1), 1, &regs), NoException);
    QCOMPARE(meter->readRegisters(quint16(end - 1), 2, &regs), IllegalDataAddress);
    QCOMPARE(writeWords(*meter, 0x0040, {0, 1}), IllegalDataAddress);
    QCOMPARE(writeWords(*meter, 0, {0, 0}), NoException);
    QCOMPARE(realtimeValues(*meter).isEmpty(), false);
}

void TestSimMeter::storeRingArithmetic()
{
    auto meter = makeMeter(QStringLiteral("5560"), 1000, 0, 60);
    const RecordLayout layout = meter->profile().recordLayout();
    // The header reports 1000 although the ring has room for 900: it counts the records taken, not
    // those still present.
    QCOMPARE(headerCount(*meter), 1000u);
    auto time = [&](int slot) {
        return fieldValue(layout, recordAt(*meter, layout, slot), QStringLiteral("第1单元积分时间"));
    };
    // Record n (0-based) was taken at (n + 1) × interval. Slot 100 holds the oldest
    // (n = 100), slot 99 on page 2 the newest (n = 999), slot 101 the record after the oldest.
    QCOMPARE(time(100), 101.0 * 60);
    QCOMPARE(time(99), 1000.0 * 60);
    // Record n lies in slot n modulo 900. Slot 0 was overwritten by n = 900, taken at 901
    // intervals, while slot 899 still holds n = 899, taken at 900 intervals.
    QCOMPARE(time(0), 901.0 * 60);
    QCOMPARE(time(899), 900.0 * 60);

    auto few = makeMeter(QStringLiteral("5560"), 10);
    // With ten records, slots 0 to 9 are filled and slot 10 is the first unwritten one. It can be
    // read without error and shows 0xFFFF throughout.
    const RegisterVector unwritten = recordAt(*few, layout, 10);
    QCOMPARE(unwritten, RegisterVector(866, 0xFFFF));
    QVERIFY(recordAt(*few, layout, 9) != unwritten);
}

void TestSimMeter::storedRecordsDecode()
{
    auto meter = makeMeter(QStringLiteral("5560"), 75);
    const RecordLayout layout = meter->profile().recordLayout();
    QCOMPARE(writeWords(*meter, 0, {0, 1}), NoException);
    // 75 records fill page 1 exactly and are fetched in one sweep of 64950 registers, with the
    // page selected just once. Request boundaries at 120 registers fall in the middle of records,
    // so this also shows that chunks join up correctly.
    const RegisterVector page = readRange(*meter, layout.firstRecordRegister, 75 * layout.registersPerRecord);
    QCOMPARE(page.size(), 75 * 866);
    // The step of 37 picks records 0, 37 and 74: the first, the middle and the last of the page.
    for (int k = 0; k < 75; k += 37) {
        const RegisterVector words = page.mid(k * 866, 866);
        const DecodedRecord r = decodeRecord(layout, layout.fields, words, true);
        QCOMPARE(int(r.status), int(RecordChecksumOk));
        QHash<QString, double> v;
        // Decoded values come in the order of the field list passed in, so the same index pairs a
        // value with its name.
        for (int f = 0; f < layout.fields.size(); ++f)
            v.insert(layout.fields.at(f).name, r.values.at(f));
        for (const QString& p : {QStringLiteral("第1单元"), QStringLiteral("第2单元"), QStringLiteral("第3单元")}) {
            const double u = v.value(p + QStringLiteral("电压"));
            QVERIFY(u > 220 && u < 240);
            QVERIFY(qAbs(v.value(p + QStringLiteral("有功功率")) - u * v.value(p + QStringLiteral("电流"))
                         * v.value(p + QStringLiteral("功率因数"))) < 1e-3 * u);
            QCOMPARE(v.value(p + QStringLiteral("1次电压谐波比率")), 100.0);
            QVERIFY(v.value(p + QStringLiteral("3次电流谐波比率")) > 1.0);
            QCOMPARE(v.value(p + QStringLiteral("2次电流谐波比率")), 0.0);
            QVERIFY(qAbs(v.value(p + QStringLiteral("电压有效值")) - u) < 1e-3);
            // The total RMS value also contains the harmonics, so the fundamental alone must be
            // smaller.
            QVERIFY(v.value(p + QStringLiteral("基波电压有效值")) < u);
            QVERIFY(v.value(p + QStringLiteral("总有功电能")) > 0);
        }
        const double sigmaP = v.value(QStringLiteral("第1单元有功功率")) + v.value(QStringLiteral("第2单元有功功率"))
            + v.value(QStringLiteral("第3单元有功功率"));
        QVERIFY(qAbs(v.value(QStringLiteral("Σ单元有功功率")) - sigmaP) < 1e-3 * sigmaP);
        // A flipped byte breaks the checksum.
        RegisterVector broken = words;
        // Toggles a single bit in the upper byte of one register, for example 0x1234 to 0x1334.
        // XOR guarantees a change whatever the record holds there.
        broken[10] ^= 0x0100;
        QCOMPARE(int(decodeRecord(layout, layout.fields, broken, true).status), int(RecordChecksumBad));
    }
}

void TestSimMeter::emptyRecordsHoldNoData()
{
    auto meter = makeMeter(QStringLiteral("5560"), 150, 12);
    const RecordLayout layout = meter->profile().recordLayout();
    int empty = 0;
    for (int slot = 0; slot < 150; ++slot) {
        const RegisterVector words = recordAt(*meter, layout, slot);
        const DecodedRecord r = decodeRecord(layout, layout.fields, words, true);
        if (r.status == RecordNoData) {
            ++empty;
            // An empty record keeps its integration time, and its status is no data rather than a
            // bad checksum. The field is decoded on its own, and a missing name would give NaN and
            // fail this test too.
            QVERIFY(fieldValue(layout, words, QStringLiteral("第1单元积分时间")) > 0);
        } else {
            QCOMPARE(int(r.status), int(RecordChecksumOk));
        }
    }
    QCOMPARE(empty, 12);
}

void TestSimMeter::loggingSwitch()
{
    auto meter = makeMeter(QStringLiteral("5560"), 0, 0, 2);
    const RecordLayout layout = meter->profile().recordLayout();
    const quint16 sw = layout.switchRegister;
    // Logging is off at the start and the interval is 2 s. Switched on at 1 s, the first record
    // falls one full interval later, at 3 s. After 7 s the next would be due at 9 s, beyond the
    // 8.5 s reached here.
    QCOMPARE(readRange(*meter, sw, 2), RegisterVector({0, 0}));
    meter->advanceTo(1.0);
    QCOMPARE(writeWords(*meter, sw, {0, 1}), NoException);
    QCOMPARE(readRange(*meter, sw, 2), RegisterVector({0, 1}));
    meter->advanceTo(8.5);
    QCOMPARE(headerCount(*meter), 3u);   // at 3, 5 and 7 s
    QCOMPARE(writeWords(*meter, sw, {0, 0}), NoException);
    meter->advanceTo(30.0);
    QCOMPARE(headerCount(*meter), 3u);
    const double t = fieldValue(layout, recordAt(*meter, layout, 2), QStringLiteral("第2单元积分时间"));
    QCOMPARE(t, 7.0);
    // Writing 2 empties the store and is not kept: the switch reads 0 afterwards and the slots
    // return to 0xFFFF. A refused value such as 3 leaves the switch as it was.
    QCOMPARE(writeWords(*meter, sw, {0, 2}), NoException);
    QCOMPARE(headerCount(*meter), 0u);
    QCOMPARE(readRange(*meter, sw, 2), RegisterVector({0, 0}));
    QCOMPARE(recordAt(*meter, layout, 0), RegisterVector(866, 0xFFFF));
    QCOMPARE(writeWords(*meter, sw, {0, 3}), IllegalDataValue);
    QCOMPARE(readRange(*meter, sw, 2), RegisterVector({0, 0}));
}

void TestSimMeter::loggingStopsWhenFull()
{
    auto meter = makeMeter(QStringLiteral("5560"), 898);
    const quint16 sw = meter->profile().recordLayout().switchRegister;
    QCOMPARE(writeWords(*meter, 0x0082, {0, 0}), NoException);   // stop when full
    QCOMPARE(writeWords(*meter, sw, {0, 1}), NoException);
    // Two of the 900 slots are free and the interval is 1 s, so ten seconds offer more records
    // than fit. The count stops at 900 and the meter turns its own switch back to 0.
    meter->advanceTo(10.0);
    QCOMPARE(headerCount(*meter), 900u);
    QCOMPARE(readRange(*meter, sw, 2), RegisterVector({0, 0}));
}

QTEST_GUILESS_MAIN(TestSimMeter)
#include "tst_simmeter.moc"
