/*
 * Tests two structures that hold sampled values: a min/max summary that answers range queries, and
 * a time series that finds gaps and looks up samples by time. The summary is filled together with
 * a plain array, and its answers are compared with a direct scan of that array. Ranges are half
 * open, so the end index is not included. The series tests append a few hand-picked times and
 * check the indexes that come back.
 */
#include "envelopesummary.h"
#include "trendseries.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

// The summary against a plain scan of the raw values, and the gap rule of a series.
class TstEnvelopeSummary : public QObject
{
    Q_OBJECT
private slots:
    void rangeEqualsScan_data();
    void rangeEqualsScan();
    void emptyAndClampedRanges();
    void valuesThatAreNoNumbers();
    void gaps_data();
    void gaps();
    void clockSetBack();
    void nearestSample();
};

void TstEnvelopeSummary::rangeEqualsScan_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<quint32>("seed");
    // The counts are chosen around groups of 8: 77 is nine groups and 5 values over, 525 fills
    // three levels (65, 8, 1) with remainders, and 40000 exceeds 8 to the fifth, 32768.
    QTest::newRow("shorter than a block") << 5 << 1u;
    QTest::newRow("one block") << 8 << 2u;
    QTest::newRow("blocks and a partial one") << 77 << 3u;
    QTest::newRow("three levels, partial") << 8 * 8 * 8 + 13 << 4u;
    QTest::newRow("five levels") << 40000 << 5u;
}

void TstEnvelopeSummary::rangeEqualsScan()
{
    QFETCH(int, count);
    QFETCH(quint32, seed);
    // A fixed seed repeats the same values and ranges on every run, so a failure can be
    // reproduced.
    QRandomGenerator random(seed);
    EnvelopeSummary s;
    QVector<float> raw;
    for (int i = 0; i < count; ++i) {
        // A drifting value with rare spikes: spikes are what an envelope must not lose.
        const float v = float(230 + 5 * std::sin(i / 50.0) + (random.bounded(1000) == 0 ? 80 : 0)
                              - random.generateDouble());
        s.append(v);
        raw.append(v);
    }
    QCOMPARE(s.size(), count);
    // Every range of a small series; random ranges of a long one, and the whole.
    QVector<QPair<int, int>> ranges{{0, count}};
    // For 77 values every range means 3003 of them. For 40000 there would be some 800 million,
    // hence the random choice.
    if (count <= 100) {
        for (int a = 0; a < count; ++a)
            for (int b = a + 1; b <= count; ++b)
                ranges.append({a, b});
    } else {
        for (int k = 0; k < 2000; ++k) {
            const int a = random.bounded(count);
            // bounded(n) gives 0 to n - 1, so the end lies between a + 1 and count and the range
            // is never empty.
            ranges.append({a, a + 1 + random.bounded(count - a)});
        }
    }
    for (const auto& r : ranges) {
        const auto mm = std::minmax_element(raw.cbegin() + r.first, raw.cbegin() + r.second);
        const EnvelopeSummary::Range e = s.range(r.first, r.second);
        QVERIFY(e.valid);
        // Exact comparison is right here: the envelope has to return stored values, not computed
        // ones.
        if (e.min != *mm.first || e.max != *mm.second)
            QFAIL(qPrintable(QStringLiteral("[%1, %2): %3..%4, scan %5..%6")
                                 .arg(r.first).arg(r.second).arg(e.min).arg(e.max).arg(*mm.first).arg(*mm.second)));
    }
}

void TstEnvelopeSummary::emptyAndClampedRanges()
{
    EnvelopeSummary s;
    QVERIFY(!s.range(0, 10).valid);
    for (int i = 0; i < 20; ++i)
        s.append(float(i));
    // An empty or reversed range is not valid.
    QVERIFY(!s.range(5, 5).valid);
    QVERIFY(!s.range(7, 3).valid);
    // Ends outside the data are clamped, so -4 to 100 reads as 0 to 20.
    const EnvelopeSummary::Range r = s.range(-4, 100);
    QVERIFY(r.valid);
    QCOMPARE(r.min, 0.0f);
    QCOMPARE(r.max, 19.0f);
    s.clear();
    QCOMPARE(s.size(), 0);
    QVERIFY(!s.range(0, 1).valid);
}

void TstEnvelopeSummary::valuesThatAreNoNumbers()
{
    // A meter's NaN or infinity is held as sent but is no part of any envelope.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EnvelopeSummary s;
    QVector<float> raw;
    for (int i = 0; i < 300; ++i) {
        // Every 13th value is NaN and every 29th other one minus infinity; the rest are spread
        // over 0 to 100 without order.
        const float v = i % 13 == 0 ? nan : (i % 29 == 0 ? -inf : float((i * 37) % 101));
        s.append(v);
        raw.append(v);
    }
    QVERIFY(std::isnan(s.at(0)));
    // The steps of 7 and 11 vary where ranges start and end. The first one, 0 to 1, holds only a
    // NaN and so must not be valid.
    for (int a = 0; a < 300; a += 7) {
        for (int b = a + 1; b <= 300; b += 11) {
            // Starting from the opposite extremes lets the first finite value replace both.
            float lo = std::numeric_limits<float>::max(), hi = -lo;
            bool any = false;
            for (int i = a; i < b; ++i) {
                if (std::isfinite(raw[i])) {
                    lo = std::min(lo, raw[i]);
                    hi = std::max(hi, raw[i]);
                    any = true;
                }
            }
            const EnvelopeSummary::Range r = s.range(a, b);
            QCOMPARE(r.valid, any);
            if (any) {
                QCOMPARE(r.min, lo);
                QCOMPARE(r.max, hi);
            }
        }
    }
    // With no finite value at all, even the full range has no envelope.
    EnvelopeSummary none;
    for (int i = 0; i < 100; ++i)
        none.append(nan);
    QVERIFY(!none.range(0, 100).valid);
}

void TstEnvelopeSummary::gaps_data()
{
    QTest::addColumn<qint64>("nominalMs");
    QTest::addColumn<QVector<qint64>>("times");
    QTest::addColumn<QVector<int>>("gaps");
    // An entry in gaps is the index of the first sample after the gap. A step 10 ms late makes
    // none.
    QTest::newRow("steady 1 s") << qint64(1000) << QVector<qint64>{0, 1000, 2000, 3010, 4000} << QVector<int>{};
    QTest::newRow("a 14 s outage at 1 s") << qint64(1000) << QVector<qint64>{0, 1000, 15000, 16000} << QVector<int>{2};
    QTest::newRow("3 s at 1 s is late, not missing") << qint64(1000) << QVector<qint64>{0, 3000} << QVector<int>{};
    QTest::newRow("interval 0: a slow reply is no gap") << qint64(0) << QVector<qint64>{0, 90, 900, 1000} << QVector<int>{};
    // From 90 to 2200 is 2110 ms, a gap at index 2; the 810 ms step in the row above is not.
    QTest::newRow("interval 0: two seconds are") << qint64(0) << QVector<qint64>{0, 90, 2200, 2300} << QVector<int>{2};
    QTest::newRow("interval 60 s: 2 min late is no gap") << qint64(60000) << QVector<qint64>{0, 180000} << QVector<int>{};
    // The step from 60000 to 960000 is 15 minutes, against 3 minutes in the row above.
    QTest::newRow("interval 60 s: a missing quarter hour") << qint64(60000) << QVector<qint64>{0, 60000, 960000}
                                                           << QVector<int>{2};
}

void TstEnvelopeSummary::gaps()
{
    QFETCH(qint64, nominalMs);
    QFETCH(QVector<qint64>, times);
    QFETCH(QVector<int>, gaps);
    TrendSeries s;
    s.setChannelCount(1);
    s.setNominalIntervalMs(nominalMs);
    for (qint64 t : times) {
        const float v = float(t);
        s.append(t, &v, 1);
    }
    QCOMPARE(s.gaps(), gaps);
    // A stop and a start within the same run: a gap whatever the step.
    s.markBreak();
    const float v = 1;
    // Only 1 ms after the last time, so the step alone could not count as a gap; its index is the
    // old sample count.
    s.append(times.last() + 1, &v, 1);
    QCOMPARE(s.gaps().last(), int(times.size()));
}

void TstEnvelopeSummary::clockSetBack()
{
    TrendSeries s;
    s.setChannelCount(2);
    const float a[2] = {1, 2};
    s.append(10000, a, 2);
    s.append(5000, a, 1);   // the clock went back; one value only
    // The earlier time is replaced by the last one, 10000, so the times never run backwards.
    QCOMPARE(s.timeAt(1), qint64(10000));
    // A channel that got no value for a sample holds 0, and the channels stay equally long.
    QCOMPARE(s.channel(1).at(1), 0.0f);
    QVERIFY(s.gaps().isEmpty());
}

void TstEnvelopeSummary::nearestSample()
{
    TrendSeries s;
    s.setChannelCount(1);
    const float v = 0;
    for (qint64 t : {100, 200, 400})
        s.append(t, &v, 1);
    QCOMPARE(s.nearestIndex(0), 0);
    QCOMPARE(s.nearestIndex(149), 0);
    // 150 is halfway between 100 and 200; the tie goes to the earlier sample.
    QCOMPARE(s.nearestIndex(150), 0);
    // Halfway between 200 and 400 is 300, so 301 belongs to the later sample.
    QCOMPARE(s.nearestIndex(301), 2);
    QCOMPARE(s.nearestIndex(1e9), 2);
    // lowerIndex gives the first sample at or after the time. Past the last one it returns the
    // size, 3, which is not a valid index.
    QCOMPARE(s.lowerIndex(200), 1);
    QCOMPARE(s.lowerIndex(201), 2);
    QCOMPARE(s.lowerIndex(401), 3);
}

QTEST_GUILESS_MAIN(TstEnvelopeSummary)
#include "tst_envelopesummary.moc"
