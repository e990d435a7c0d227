/*
 * Checks the figures and lists a scan is planned with, without a meter or a link: each test calls
 * ScanPlan directly and compares the result with values worked out by hand.
 */
#include "scanplan.h"

#include <QtTest>

class TestScanPlan : public QObject
{
    Q_OBJECT
private slots:
    void probeTimeouts_data();
    void probeTimeouts();
    void silentAddressBudget();
    void addressRange_data();
    void addressRange();
    void ratesFastestFirst();
    void modelNames_data();
    void modelNames();
};

void TestScanPlan::probeTimeouts_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("timeoutMs");
    // (8 + 71 characters) × 10 bits at the rate, rounded up, plus 15 ms.
    QTest::newRow("115200") << 115200 << 22;   // 6.86 ms
    // 8 + 71 characters are 790 bits, which take 13.72 ms at 57600 baud; rounded up to 14, plus
    // 15, that gives 29.
    QTest::newRow("57600") << 57600 << 29;     // 13.72 ms
    QTest::newRow("38400") << 38400 << 36;     // 20.57 ms
    QTest::newRow("19200") << 19200 << 57;     // 41.15 ms
    QTest::newRow("9600") << 9600 << 98;       // 82.29 ms
    QTest::newRow("4800") << 4800 << 180;      // 164.58 ms
    QTest::newRow("2400") << 2400 << 345;      // 329.17 ms
}

void TestScanPlan::probeTimeouts()
{
    QFETCH(int, baud);
    QFETCH(int, timeoutMs);
    QCOMPARE(ScanPlan::probeTimeoutMs(baud), timeoutMs);
}

void TestScanPlan::silentAddressBudget()
{
    // A silent address may cost at most three frame times of the reply and 20 ms; the
    // time-out must leave room for the gap to the next write.
    for (int baud : ScanPlan::baudRates()) {
        // The fastest rate is the tightest: 71 characters take 6.16 ms at 115200, so the budget is
        // 38.5 ms against a time-out of 22. At 2400 it is 907.5 against 345.
        const double budget = 3 * ScanPlan::frameTimeMs(ScanPlan::kInfoReplyBytes, baud) + 20.0;
        QVERIFY2(ScanPlan::probeTimeoutMs(baud) < budget, qPrintable(QString::number(baud)));
    }
    // All 247 addresses silent at 115200 cost at most 247 × 38.49 = 9507 ms, so a full round stays
    // under ten seconds.
    QVERIFY(247 * (3 * ScanPlan::frameTimeMs(71, 115200) + 20.0) < 10000.0);
}

void TestScanPlan::addressRange_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("front");
    QTest::addColumn<int>("back");
    QTest::newRow("all") << 1 << 247 << 247 << 1 << 247;
    QTest::newRow("one") << 17 << 17 << 1 << 17 << 17;
    // A reversed range keeps its direction: six addresses from 8 down to 3.
    QTest::newRow("reversed") << 8 << 3 << 6 << 8 << 3;
    // Each end is limited to 1..247 by itself, so 0 becomes 1 and 300 becomes 247.
    QTest::newRow("clamped") << 0 << 300 << 247 << 1 << 247;
    // Both ends become 1, which leaves one address and not an empty list.
    QTest::newRow("broadcast is not probed") << 0 << 0 << 1 << 1 << 1;
}

void TestScanPlan::addressRange()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, count);
    QFETCH(int, front);
    QFETCH(int, back);
    const QVector<quint8> a = ScanPlan::addressRange(first, last);
    // The size is compared first because first() and last() need a list that is not empty.
    QCOMPARE(a.size(), count);
    QCOMPARE(int(a.first()), front);
    QCOMPARE(int(a.last()), back);
}

void TestScanPlan::ratesFastestFirst()
{
    QCOMPARE(ScanPlan::baudRates(), (QVector<int>{115200, 57600, 38400, 19200, 9600, 4800, 2400}));
}

void TestScanPlan::modelNames_data()
{
    QTest::addColumn<QString>("modelText");
    QTest::addColumn<QString>("name");
    // The model text need not equal the name: 5121 gives 5120A/5128A, and 5341 gives 5340A even
    // with blanks around it. A text without a match gives an empty name.
    QTest::newRow("5120A") << QStringLiteral("5121") << QStringLiteral("5120A/5128A");
    QTest::newRow("5340A padded") << QStringLiteral(" 5341 ") << QStringLiteral("5340A");
    QTest::newRow("5560") << QStringLiteral("5560") << QStringLiteral("5560");
    QTest::newRow("unknown") << QStringLiteral("9999") << QString();
    QTest::newRow("blank") << QString() << QString();
}

void TestScanPlan::modelNames()
{
    QFETCH(QString, modelText);
    QFETCH(QString, name);
    QCOMPARE(ScanPlan::modelNameFor(modelText), name);
}

QTEST_GUILESS_MAIN(TestScanPlan)
#include "tst_scanplan.moc"
