#include "samplerow.h"
#include "samplestore.h"

#include <QtTest>

class TstSampleStore : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void clearAndReuse();
    void rowTexts();
    void trendKeys_data();
    void trendKeys();
};

void TstSampleStore::roundTrip_data()
{
    QTest::addColumn<QStringList>("row");
    QTest::newRow("sample") << QStringList{"2024-05-01 10:30:00", "230.001", "-0.5", "1.23457e+06", "0"};
    QTest::newRow("empty cells") << QStringList{"", "1", "", ""};
    QTest::newRow("one empty cell") << QStringList{""};
    QTest::newRow("no cells") << QStringList{};
    QTest::newRow("non-ASCII") << QStringList{"时间", "Σ单元", "µ"};
}

void TstSampleStore::roundTrip()
{
    QFETCH(QStringList, row);
    SampleStore store;
    store.append({"before"});
    store.append(row);
    store.append({"after", "x"});
    QCOMPARE(store.size(), 3);
    QCOMPARE(store.rowAt(1), row);
    QCOMPARE(store.cellCount(1), row.size());
    for (int c = 0; c < row.size(); ++c)
        QCOMPARE(store.cell(1, c), row[c]);
    QCOMPARE(store.cell(1, row.size()), QString());
    QCOMPARE(store.rowAt(2), (QStringList{"after", "x"}));
    QCOMPARE(store.rowAt(3), QStringList());
    QCOMPARE(store.cell(-1, 0), QString());
}

void TstSampleStore::clearAndReuse()
{
    SampleStore store;
    for (int i = 0; i < 1000; ++i)
        store.append({QString::number(i)});
    store.clear();
    QVERIFY(store.isEmpty());
    QCOMPARE(store.rowAt(0), QStringList());
    store.append({"a"});
    QCOMPARE(store.rowAt(0), QStringList{"a"});
}

void TstSampleStore::rowTexts()
{
    const QVector<RegisterDef> regs = {{0x10, "电压", "V", "float", false, ""}, {0x12, "电流", "A", "float", false, ""},
                                       {0x14, "有功功率", "W", "float", false, ""}, {0x16, "频率", "Hz", "float", false, ""}};
    const QHash<QString, float> values = {{"电压", 230.123456f}, {"电流", -0.000123456f}, {"有功功率", 1234567.0f}};
    const QDateTime time(QDate(2024, 5, 1), QTime(14, 3, 9));
    // Six significant digits; a name without a value is 0.
    QCOMPARE(buildSampleRow(time, regs, values),
             (QStringList{"2024-05-01 14:03:09", "230.123", "-0.000123456", "1.23457e+06", "0"}));
    QCOMPARE(buildSampleRow(time, regs, {}), (QStringList{"2024-05-01 14:03:09", "0", "0", "0", "0"}));
}

void TstSampleStore::trendKeys_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<float>("voltage");
    QTest::addColumn<float>("power");
    QTest::newRow("unit 2") << 1 << 221.0f << 22.0f;
    QTest::newRow("sigma") << 2 << 223.0f << 66.0f;
    QTest::newRow("beyond the list: no prefix") << 7 << 230.0f << 9.0f;
    QTest::newRow("negative") << -1 << 230.0f << 9.0f;
}

void TstSampleStore::trendKeys()
{
    QFETCH(int, unit);
    QFETCH(float, voltage);
    QFETCH(float, power);
    const QVector<UnitPrefix> metrics = {{"第1单元", "第1单元"}, {"第2单元", "第2单元"}, {"平均", "Σ单元"}};
    const QHash<QString, float> values = {{"电压", 230}, {"有功功率", 9}, {"第2单元电压", 221}, {"第2单元有功功率", 22},
                                          {"Σ单元电压", 223}, {"Σ单元有功功率", 66}, {"Σ单元电流", 3}};
    const TrendPoint p = trendPoint(metrics, unit, values);
    QCOMPARE(p.voltage, voltage);
    QCOMPARE(p.power, power);
    QCOMPARE(p.current, unit == 2 ? 3.0f : 0.0f);
}

QTEST_GUILESS_MAIN(TstSampleStore)
#include "tst_samplestore.moc"
