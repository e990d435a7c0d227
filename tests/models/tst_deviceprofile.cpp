/*
 * Compares the device profiles with tab-separated fixtures that hold the expected registers,
 * blocks, unit prefixes and harmonic layouts, and checks rules that must hold within a profile,
 * such as unique names and entries lying inside a block. The helpers turn a register entry into
 * one comparable text and let a fixture row address a layout field by name. The data functions
 * supply model names, and the tests build their own profile from the name before reading its
 * lists. Rows of other models are skipped, so the tests also check counts or emptiness: a fixture
 * without matching rows must not pass unnoticed.
 */
#include "fixturetable.h"
#include "lt5120a.h"
#include "lt5340a.h"
#include "lt5560.h"
#include "modelregistry.h"

#include <QSet>
#include <QtTest>

#include <functional>

namespace {

// A name other than "info" or "realtime" selects the parameters, which the fixture calls "params".
QVector<RegisterDef> listOf(const DeviceProfile& profile, const QString& list)
{
    if (list == QLatin1String("info"))
        return profile.infoRegisters();
    if (list == QLatin1String("realtime"))
        return profile.realtimeRegisters();
    return profile.paramRegisters();
}

// Width in 16-bit registers: an ascii entry takes 3 (six characters), an int 1, and everything
// else 2, which suits the 32-bit float and ulong. A new type of another width needs its own case
// here.
int registerWidth(const RegisterDef& def)
{
    if (def.type == QLatin1String("ascii"))
        return 3;
    return def.type == QLatin1String("int") ? 1 : 2;
}

// Puts all fields into one text, so a failed comparison shows the whole entry and not just the
// field that differs. Address 256 becomes "0x0100".
QString describe(const RegisterDef& d)
{
    // The five texts go in with a single arg() call, which fills its markers in one pass; a
    // percent sign in a name, unit or range is therefore not taken for a marker.
    return QStringLiteral("0x%1|%2|%3|%4|%5|%6")
        .arg(d.address, 4, 16, QLatin1Char('0'))
        .arg(d.name, d.unit, d.type, d.writable ? QStringLiteral("1") : QStringLiteral("0"), d.range);
}

// The rows follow modelNames(), so a model added there runs through all tests that use this
// function and needs its fixture rows as well.
void addModelRows()
{
    QTest::addColumn<QString>("model");
    for (const QString& model : modelNames())
        QTest::newRow(qPrintable(model)) << model;
}

using LayoutGetter = std::function<qint64(const HarmonicLayout&)>;

// Maps the field names used in harmoniclayouts.tsv to the fields. Everything is widened to qint64,
// so registers, counts and the flag (as 1 or 0) compare alike. A new layout field is checked only
// once it has a getter here and a fixture row for each layout; summaryItems is a list and is
// compared separately.
const QHash<QString, LayoutGetter>& layoutGetters()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const QHash<QString, LayoutGetter> getters = {
        {QStringLiteral("summaryStart"), [](const HarmonicLayout& h) { return qint64(h.summaryStart); }},
        {QStringLiteral("summaryCount"), [](const HarmonicLayout& h) { return qint64(h.summaryCount); }},
        {QStringLiteral("harmonicUStart"), [](const HarmonicLayout& h) { return qint64(h.harmonicUStart); }},
        {QStringLiteral("harmonicUCount"), [](const HarmonicLayout& h) { return qint64(h.harmonicUCount); }},
        {QStringLiteral("harmonicIStart"), [](const HarmonicLayout& h) { return qint64(h.harmonicIStart); }},
        {QStringLiteral("harmonicICount"), [](const HarmonicLayout& h) { return qint64(h.harmonicICount); }},
        {QStringLiteral("waveCtrlStart"), [](const HarmonicLayout& h) { return qint64(h.waveCtrlStart); }},
        {QStringLiteral("waveCtrlCount"), [](const HarmonicLayout& h) { return qint64(h.waveCtrlCount); }},
        {QStringLiteral("waveScaleUReg"), [](const HarmonicLayout& h) { return qint64(h.waveScaleUReg); }},
        {QStringLiteral("waveScaleIReg"), [](const HarmonicLayout& h) { return qint64(h.waveScaleIReg); }},
        {QStringLiteral("waveOffsetUReg"), [](const HarmonicLayout& h) { return qint64(h.waveOffsetUReg); }},
        {QStringLiteral("waveOffsetIReg"), [](const HarmonicLayout& h) { return qint64(h.waveOffsetIReg); }},
        {QStringLiteral("offsetsAreFloat"), [](const HarmonicLayout& h) { return qint64(h.offsetsAreFloat); }},
        {QStringLiteral("waveUStart"), [](const HarmonicLayout& h) { return qint64(h.waveUStart); }},
        {QStringLiteral("waveIStart"), [](const HarmonicLayout& h) { return qint64(h.waveIStart); }},
        {QStringLiteral("wavePoints"), [](const HarmonicLayout& h) { return qint64(h.wavePoints); }},
    };
    return getters;
}

} // namespace

class TestDeviceProfile : public QObject
{
    Q_OBJECT

private slots:
    void registerLists_data();
    void registerLists();
    void identity_data();
    void identity();
    void listSizes_data();
    void listSizes();
    void infoTilesHeaderBlock_data() { addModelRows(); }
    void infoTilesHeaderBlock();
    void entryTypesPerList_data() { addModelRows(); }
    void entryTypesPerList();
    void realtimeInsideUnits_data() { addModelRows(); }
    void realtimeInsideUnits();
    void namesUniquePerList_data() { addModelRows(); }
    void namesUniquePerList();
    void unitsAndMetrics_data() { addModelRows(); }
    void unitsAndMetrics();
    void harmonicLayouts_data() { addModelRows(); }
    void harmonicLayouts();
    void waveformsAdjoin_data() { addModelRows(); }
    void waveformsAdjoin();
    void createProfile_data();
    // Inside the class this slot hides the free function of the same name, which is why the tests
    // write ::createProfile.
    void createProfile();
    void modelNamesInSelectorOrder();
    void listsAreFreshEachCall();
};

void TestDeviceProfile::registerLists_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("list");
    for (const QString& model : modelNames()) {
        for (const char* list : {"info", "realtime", "params"})
            QTest::addRow("%s %s", qPrintable(model), list) << model << QString::fromLatin1(list);
    }
}

// Every field of every entry, in order, against the register tables.
void TestDeviceProfile::registerLists()
{
    QFETCH(QString, model);
    QFETCH(QString, list);
    QStringList expected;
    for (const QStringList& row : readFixture(QStringLiteral("registers.tsv"))) {
        // Checked before any column is indexed. An empty range still counts as a column, because
        // the split keeps empty parts.
        QCOMPARE(row.size(), 8);
        if (row[0] != model || row[1] != list)
            continue;
        RegisterDef d;
        bool ok = false;
        d.address = quint16(fixtureNumber(row[2], &ok));
        QVERIFY(ok);
        d.name = row[3];
        d.unit = row[4];
        d.type = row[5];
        d.writable = row[6] == QLatin1String("1");
        d.range = row[7];
        expected << describe(d);
    }
    // Without this, an empty profile list would agree with a fixture that has no rows for it.
    QVERIFY(!expected.isEmpty());

    const auto profile = ::createProfile(model);
    QVERIFY(profile);
    QStringList actual;
    for (const RegisterDef& d : listOf(*profile, list))
        actual << describe(d);
    // Entries are compared before the sizes: if one is left out in the middle, the test stops at
    // that place and shows both texts instead of two bare counts. The shorter length bounds the
    // index, and the size check then catches entries left out at the end.
    for (int i = 0; i < qMin(actual.size(), expected.size()); ++i)
        QCOMPARE(actual[i], expected[i]);
    QCOMPARE(actual.size(), expected.size());
}

void TestDeviceProfile::identity_data()
{
    // The row names are just labels. The model column needs the full name, since createProfile
    // knows no "5120A" on its own.
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("example");
    QTest::newRow("5120A") << "5120A/5128A" << 115200 << "5121";
    QTest::newRow("5340A") << "5340A" << 115200 << "5341";
    QTest::newRow("5560") << "5560" << 115200 << "5560";
}

void TestDeviceProfile::identity()
{
    QFETCH(QString, model);
    QFETCH(int, baud);
    QFETCH(QString, example);
    const auto profile = ::createProfile(model);
    QVERIFY(profile);
    QCOMPARE(profile->name(), model);
    QCOMPARE(profile->defaultBaud(), baud);
    QCOMPARE(profile->exampleModel(), example);
}

void TestDeviceProfile::listSizes_data()
{
    // These counts stand apart from the fixtures, so an entry removed from both a profile and its
    // fixture is still noticed.
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("info");
    QTest::addColumn<int>("realtime");
    QTest::addColumn<int>("params");
    QTest::addColumn<int>("harmonic");
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("metrics");
    QTest::newRow("5120A") << "5120A/5128A" << 11 << 11 << 49 << 1 << 1 << 0;
    QTest::newRow("5340A") << "5340A" << 11 << 26 << 71 << 1 << 1 << 0;
    QTest::newRow("5560") << "5560" << 11 << 83 << 35 << 3 << 4 << 4;
}

void TestDeviceProfile::listSizes()
{
    QFETCH(QString, model);
    const auto profile = ::createProfile(model);
    QVERIFY(profile);
    // QTEST fetches the column by name and needs exactly its type, hence the casts to int.
    QTEST(int(profile->infoRegisters().size()), "info");
    QTEST(int(profile->realtimeRegisters().size()), "realtime");
    QTEST(int(profile->paramRegisters().size()), "params");
    QTEST(int(profile->harmonicRegisters().size()), "harmonic");
    QTEST(int(profile->units().size()), "units");
    QTEST(int(profile->unitMetrics().size()), "metrics");
}

// The device information is read as one block of 33 registers from 0x0002.
void TestDeviceProfile::infoTilesHeaderBlock()
{
    QFETCH(QString, model);
    const auto profile = ::createProfile(model);
    QVERIFY(profile);
    int next = 0x0002;
    for (const RegisterDef& d : profile->infoRegisters()) {
        QCOMPARE(d.type, QStringLiteral("ascii"));
        QCOMPARE(registerWidth(d), 3);
        // Each entry must start where the one before it ended, so a gap, an overlap or a changed
        // order fails here.
        QCOMPARE(int(d.address), next);
        next += registerWidth(d);
    }
    // Eleven entries of 3 registers make 33: from 0x0002 next ends at 0x0023, one past the last
    // register.
    QCOMPARE(next - 1, 0x0022);
}

void TestDeviceProfile::entryTypesPerList()
{
    QFETCH(QString, model);
    const auto profile = ::createProfile(model);
    QVERIFY(profile);
    for (const RegisterDef& d : profile->infoRegisters())
        QVERIFY2(!d.writable, qPrintable(d.name));
    for (const RegisterDef& d : profile->realtimeRegisters()) {
        QCOMPARE(d.type, QStringLiteral("float"));
        QVERIFY2(!d.writable, qPrintable(d.name));
    }
    // Text is not allowed among the parameters; all of them must be numeric and writable.
    const QSet<QString> settingTypes = {QStringLiteral("float"), QStringLiteral("ulong"),
                                        QStringLiteral("int")};
    for (const RegisterDef& d : profile->paramRegisters()) {
        QVERIFY2(settingTypes.contains(d.type), qPrintable(d.name + QLatin1Char(' ') + d.type));
        QVERIFY2(d.writable, qPrintable(d.name));
    }
}

// The realtime poll decodes only the entries whose registers one block read returned.
void TestDeviceProfile::realtimeInsideUnits()
{
    QFETCH(QString, model);
    const auto profile = ::createProfile(model);
    QVERIFY(profile);
    const QVector<RegisterBlock> blocks = profile->units();
    for (const RegisterDef& d : profile->realtimeRegisters()) {
        const int first = d.address;
        // The last register the entry occupies. A block of 52 from 0x0100 ends at 0x0133: a float
        // at 0x0132 just fits, while one at 0x0133 would need 0x0134 and has no holder.
        const int last = first + registerWidth(d) - 1;
        int holders = 0;
        for (const RegisterBlock& b : blocks) {
            if (first >= b.start && last < b.start + b.count)
                ++holders;
        }
        // No holder means that no single block read returns the whole value, also when it
        // straddles two blocks; two holders mean that blocks overlap there.
        QVERIFY2(holders == 1, qPrintable(describe(d)));
    }
}

void TestDeviceProfile::namesUniquePerList()
{
    QFETCH(QString, model);
    const auto profile = ::createProfile(model);
    QVERIFY(profile);
    // Names must be unique within a list, because values are looked up by name; the same name may
    // occur in both lists.
    for (const QVector<RegisterDef>& list : {profile->realtimeRegisters(), profile->paramRegisters()}) {
        QSet<QString> seen;
        for (const RegisterDef& d : list) {
            QVERIFY2(!seen.contains(d.name), qPrintable(d.name));
            seen.insert(d.name);
        }
    }
}

void TestDeviceProfile::unitsAndMetrics()
{
    QFETCH(QString, model);
    const auto profile = ::createProfile(model);
    QVERIFY(profile);

    QVector<RegisterBlock> blocks;
    for (const QStringList& row : readFixture(QStringLiteral("units.tsv"))) {
        if (row[0] != model)
            continue;
        bool okStart = false;
        bool okCount = false;
        blocks.append({quint16(fixtureNumber(row[1], &okStart)), quint16(fixtureNumber(row[2], &okCount))});
        QVERIFY(okStart && okCount);
    }
    // Only a model without rows gets this default. If units.tsv could not be read, the 5560 would
    // still fail, as it has four blocks and not one.
    if (blocks.isEmpty())
        blocks.append({0x0100, 52});   // the single measurement block of the single-phase meters
    QCOMPARE(profile->units(), blocks);

    QVector<UnitPrefix> metrics;
    for (const QStringList& row : readFixture(QStringLiteral("unitmetrics.tsv"))) {
        if (row[0] == model)
            metrics.append({row[1], row[2]});
    }
    // Order counts as well as content. A model without rows must return an empty list, and the
    // loop below then has nothing to check.
    QCOMPARE(profile->unitMetrics(), metrics);

    // Sampling finds a unit's values by prefix plus base name.
    const QVector<RegisterDef> realtime = profile->realtimeRegisters();
    for (const UnitPrefix& p : profile->unitMetrics()) {
        const QString voltage = p.prefix + QStringLiteral("电压");
        // Both iterators must come from the same vector; two separate calls of realtimeRegisters()
        // would give iterators into different lists.
        QVERIFY2(std::any_of(realtime.cbegin(), realtime.cend(),
                             [&](const RegisterDef& d) { return d.name == voltage; }),
                 qPrintable(voltage));
    }
}

void TestDeviceProfile::harmonicLayouts()
{
    QFETCH(QString, model);
    const auto profile = ::createProfile(model);
    QVERIFY(profile);
    const QVector<HarmonicLayout> layouts = profile->harmonicRegisters();

    int fieldRows = 0;
    for (const QStringList& row : readFixture(QStringLiteral("harmoniclayouts.tsv"))) {
        if (row[0] != model)
            continue;
        const int index = row[1].toInt();
        // The index in the fixture counts from 0; it is checked here because it is used on the
        // profile's own list below.
        QVERIFY(index < layouts.size());
        // An unknown field name would give an empty std::function, and calling that throws.
        QVERIFY2(layoutGetters().contains(row[2]), qPrintable(row[2]));
        bool ok = false;
        const qint64 expected = fixtureNumber(row[3], &ok);
        QVERIFY2(ok, qPrintable(row[3]));
        const qint64 actual = layoutGetters().value(row[2])(layouts[index]);
        QVERIFY2(actual == expected,
                 qPrintable(QStringLiteral("layout %1 %2: %3, expected %4")
                                .arg(index).arg(row[2]).arg(actual).arg(expected)));
        ++fieldRows;
    }
    // Every layout needs a row for every getter: with 16 getters that is 16 rows for one layout
    // and 48 for the three of the 5560.
    QCOMPARE(fieldRows, layouts.size() * layoutGetters().size());

    // One list per layout, filled in fixture order, so the comparison below also checks the order
    // of the items.
    QVector<QVector<HarmonicItem>> items(layouts.size());
    for (const QStringList& row : readFixture(QStringLiteral("summaryitems.tsv"))) {
        if (row[0] != model)
            continue;
        const int index = row[1].toInt();
        QVERIFY(index < items.size());
        items[index].append({row[2], row[3].toInt(), row[4]});
    }
    for (int i = 0; i < layouts.size(); ++i) {
        QVERIFY(!items[i].isEmpty());
        QCOMPARE(layouts[i].summaryItems, items[i]);
        // The offset counts from the start of the summary block and a value takes two registers;
        // in a block of 12 the last possible offset is 10.
        for (const HarmonicItem& item : layouts[i].summaryItems)
            QVERIFY2(item.offset + 2 <= layouts[i].summaryCount, qPrintable(item.name));
    }
}

void TestDeviceProfile::waveformsAdjoin()
{
    QFETCH(QString, model);
    const auto profile = ::createProfile(model);
    QVERIFY(profile);
    // One register per point, the current directly after the voltage: 256 points from 0x1000 would
    // put the current at 0x1100.
    for (const HarmonicLayout& h : profile->harmonicRegisters())
        QCOMPARE(int(h.waveUStart) + h.wavePoints, int(h.waveIStart));
}

void TestDeviceProfile::createProfile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");   // empty: no profile
    QTest::newRow("5120A/5128A") << "5120A/5128A" << "LT5120A";
    QTest::newRow("5340A") << "5340A" << "LT5340A";
    QTest::newRow("5560") << "5560" << "LT5560";
    // The name must match as a whole: no part before the slash, no trimming of blanks and no
    // change of case.
    QTest::newRow("variant alone") << "5120A" << "";
    QTest::newRow("trailing blank") << "5560 " << "";
    QTest::newRow("leading blank") << " 5340A" << "";
    QTest::newRow("lower case") << "5340a" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("null") << QString() << "";
}

void TestDeviceProfile::createProfile()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::shared_ptr<DeviceProfile> profile = ::createProfile(text);
    if (expected.isEmpty()) {
        QVERIFY(!profile);
        return;
    }
    QVERIFY(profile);
    QString actual;
    // The cast gives null for another class. If none of the three fits, actual stays empty and
    // differs from the expected name.
    if (std::dynamic_pointer_cast<LT5120A>(profile))
        actual = QStringLiteral("LT5120A");
    else if (std::dynamic_pointer_cast<LT5340A>(profile))
        actual = QStringLiteral("LT5340A");
    else if (std::dynamic_pointer_cast<LT5560>(profile))
        actual = QStringLiteral("LT5560");
    QCOMPARE(actual, expected);
    QCOMPARE(profile->name(), text);
    // The first object is still held here, so the second cannot happen to get the same address.
    QVERIFY(profile != ::createProfile(text));   // a fresh object each time
}

void TestDeviceProfile::modelNamesInSelectorOrder()
{
    // The order is part of the check, and these are the exact texts that createProfile accepts.
    QCOMPARE(modelNames(), QStringList({QStringLiteral("5120A/5128A"), QStringLiteral("5340A"),
                                        QStringLiteral("5560")}));
}

void TestDeviceProfile::listsAreFreshEachCall()
{
    const LT5560 profile;
    QVector<RegisterDef> first = profile.paramRegisters();
    const QVector<RegisterDef> second = profile.paramRegisters();
    QCOMPARE(first, second);
    // Changes the caller's copy only; if the profile handed out shared state, the next call would
    // show the new name and the removed entry.
    first[0].name = QStringLiteral("changed");
    first.removeLast();
    QCOMPARE(profile.paramRegisters(), second);
    QCOMPARE(second.size(), 35);
    // Size and first name are checked against fixed values, so that the two lists cannot agree
    // merely by both having changed.
    QCOMPARE(second[0].name, QStringLiteral("倍率控制开关"));

    QVector<HarmonicLayout> layouts = profile.harmonicRegisters();
    // Here the change is one level deeper, in a list inside a layout; a new call must still return
    // all six items.
    layouts[0].summaryItems.clear();
    QCOMPARE(profile.harmonicRegisters()[0].summaryItems.size(), 6);
}

QTEST_GUILESS_MAIN(TestDeviceProfile)
#include "tst_deviceprofile.moc"
