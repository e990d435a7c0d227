/*
 * Checks the row store and the helpers around it: register values to row texts, texts back to
 * times, values to trend points. A slot ending in _data fills a table of typed columns, and QtTest
 * runs the slot of the same name once for each table row, which fetches its columns by name. Each
 * test builds its own store or inputs, so nothing carries over from one run to the next.
 */
#include "samplerow.h"
#include "samplestore.h"

#include <QtTest>

#include <cstdlib>

class TstSampleStore : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void clearAndReuse();
    void rowTexts();
    void exactTexts_data();
    void exactTexts();
    void timeTexts_data();
    void timeTexts();
    void trendKeys_data();
    void trendKeys();
};

void TstSampleStore::roundTrip_data()
{
    QTest::addColumn<QStringList>("row");
    QTest::newRow("sample") << QStringList{"2024-05-01 10:30:00", "230.001", "-0.5", "1.23457e+06", "0"};
    QTest::newRow("empty cells") << QStringList{"", "1", "", ""};
    // A row with one empty cell and a row with no cells are different lists and must come back as
    // such; cellCount() is 1 for the first and 0 for the second.
    QTest::newRow("one empty cell") << QStringList{""};
    QTest::newRow("no cells") << QStringList{};
    QTest::newRow("non-ASCII") << QStringList{"时间", "Σ单元", "µ"};
}

void TstSampleStore::roundTrip()
{
    QFETCH(QStringList, row);
    SampleStore store;
    // The row under test sits between two others, so that a cell too many or too few in it would
    // also shift what rowAt(2) returns.
    store.append({"before"});
    store.append(row);
    store.append({"after", "x"});
    QCOMPARE(store.size(), 3);
    QCOMPARE(store.rowAt(1), row);
    QCOMPARE(store.cellCount(1), row.size());
    for (int c = 0; c < row.size(); ++c)
        QCOMPARE(store.cell(1, c), row[c]);
    // Indexes outside the store give empty results. With three rows the valid ones are 0 to 2, so
    // row 3 is the first beyond the end, and row.size() is the first column beyond it.
    QCOMPARE(store.cell(1, row.size()), QString());
    QCOMPARE(store.rowAt(2), (QStringList{"after", "x"}));
    QCOMPARE(store.rowAt(3), QStringList());
    QCOMPARE(store.cell(-1, 0), QString());
}

void TstSampleStore::clearAndReuse()
{
    SampleStore store;
    // Enough rows that leftovers would show: if old cells or row bounds survived clear(), row 0
    // could still read "0" after the new append.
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
    const QDateTime time(QDate(2024, 5, 1), QTime(14, 3, 9, 7));
    // Milliseconds, and every digit of the float; a name without a value is 0.
    QCOMPARE(buildSampleRow(time, regs, values),
             (QStringList{"2024-05-01 14:03:09.007", "230.12346", "-0.000123456", "1234567", "0"}));
    // Without values the row keeps its full width, one time and four zeros, so its cells still
    // line up with the headers.
    QCOMPARE(buildSampleRow(time, regs, {}), (QStringList{"2024-05-01 14:03:09.007", "0", "0", "0", "0"}));
    QCOMPARE(sampleHeaders(regs), (QStringList{"时间", "电压 (V)", "电流 (A)", "有功功率 (W)", "频率 (Hz)"}));
    // A register with an empty unit gets its bare name, without brackets.
    QCOMPARE(sampleHeaders({{0x20, "功率因数", "", "float", false, ""}}), (QStringList{"时间", "功率因数"}));
}

void TstSampleStore::exactTexts_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("shown");
    // The shown text has six significant digits: 1.23457e+06 reads back as 1234570, three more
    // than the value. That is why the exact text exists beside it.
    QTest::newRow("energy counter past a million") << 1234567.0f << "1.23457e+06";
    // This is 2^24 - 1, near the end of the range where a float holds each whole number; 16777217
    // already has no float of its own.
    QTest::newRow("16777215 Wh") << 16777215.0f << "1.67772e+07";
    QTest::newRow("short stays short") << 0.5f << "0.5";
    QTest::newRow("230.1") << 230.1f << "230.1";
    QTest::newRow("tiny") << 1.17549435e-38f << "1.17549e-38";
    QTest::newRow("negative") << -49.987654f << "-49.9877";
}

void TstSampleStore::exactTexts()
{
    QFETCH(float, value);
    QFETCH(QString, shown);
    QCOMPARE(sampleValueText(value), shown);
    // The kept text reads back as the very float (a reader other than ours: strtof).
    const QByteArray exact = sampleExactText(value).toLatin1();
    QCOMPARE(std::strtof(exact.constData(), nullptr), value);
    // Room for a sign, nine significant digits, a point and an exponent such as e-38: 1 + 9 + 1 +
    // 4 = 15.
    QVERIFY(exact.size() <= 15);
}

void TstSampleStore::timeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("time");
    // The expected times are built in local time, so the parser has to follow the machine's zone,
    // with summer time where the July row falls in it.
    QTest::newRow("with ms") << "2024-05-01 14:03:09.007" << QDateTime(QDate(2024, 5, 1), QTime(14, 3, 9, 7));
    QTest::newRow("older rows, whole seconds") << "2024-05-01 23:59:59" << QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59));
    QTest::newRow("next day") << "2024-05-02 00:00:00.999" << QDateTime(QDate(2024, 5, 2), QTime(0, 0, 0, 999));
    QTest::newRow("summer") << "2024-07-15 12:00:00.500" << QDateTime(QDate(2024, 7, 15), QTime(12, 0, 0, 500));
    QTest::newRow("not a time") << "2024-05-01 14:03" << QDateTime();
    QTest::newRow("letters") << "2024-05-0x 14:03:09" << QDateTime();
    QTest::newRow("hour 24") << "2024-05-01 24:03:09" << QDateTime();
}

void TstSampleStore::timeTexts()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, time);
    // An invalid expected time marks a text that must be refused. The answer is then -1 and not 0,
    // because 0 is a real time, the epoch.
    QCOMPARE(sampleTimeMs(text), time.isValid() ? time.toMSecsSinceEpoch() : qint64(-1));
    if (time.isValid())
        QCOMPARE(sampleTimeMs(time.toString(QString::fromLatin1(kSampleTimeFormat))), time.toMSecsSinceEpoch());
}

void TstSampleStore::trendKeys_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<float>("voltage");
    QTest::addColumn<float>("power");
    QTest::newRow("unit 2") << 1 << 221.0f << 22.0f;
    QTest::newRow("sigma") << 2 << 223.0f << 66.0f;
    // The list holds three prefixes, indexes 0 to 2. Both 7 and -1 fall outside and must read the
    // plain names, which give 230 and 9.
    QTest::newRow("beyond the list: no prefix") << 7 << 230.0f << 9.0f;
    QTest::newRow("negative") << -1 << 230.0f << 9.0f;
}

void TstSampleStore::trendKeys()
{
    QFETCH(int, unit);
    QFETCH(float, voltage);
    QFETCH(float, power);
    const QVector<UnitPrefix> metrics = {{"第1单元", "第1单元"}, {"第2单元", "第2单元"}, {"Σ单元", "Σ单元"}};
    const QHash<QString, float> values = {{"电压", 230}, {"有功功率", 9}, {"第2单元电压", 221}, {"第2单元有功功率", 22},
                                          {"Σ单元电压", 223}, {"Σ单元有功功率", 66}, {"Σ单元电流", 3}};
    const TrendPoint p = trendPoint(metrics, unit, values);
    QCOMPARE(p.voltage, voltage);
    QCOMPARE(p.power, power);
    // Only the third unit has a current in the table; a missing key gives 0, with a prefix or
    // without.
    QCOMPARE(p.current, unit == 2 ? 3.0f : 0.0f);
}

// The class with Q_OBJECT is declared in a .cpp file, so its generated meta-object code has to be
// included after it.
QTEST_GUILESS_MAIN(TstSampleStore)
#include "tst_samplestore.moc"
