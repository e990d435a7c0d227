/*
 * Checks the trend chart's calculations as plain functions, from value scales and pane rectangles
 * through axis ticks and view ranges to the lines drawn. Most tests are tables of inputs with
 * results worked out by hand; the envelope test instead compares with a direct scan of the
 * samples. The curve tests share longRun, which builds a repeatable series with jitter, spikes
 * and, if long enough, one outage. Views and ticks use a common key, either a time in milliseconds
 * or a sample number counted from 0.
 */
#include "trendaxis.h"
#include "trendgeometry.h"
#include "trendseries.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <algorithm>

using namespace TrendGeometry;
using TrendAxis::ViewRange;

// The chart's arithmetic without a widget: scales, panes, ticks, the envelope and gaps.
class TstTrendGeometry : public QObject
{
    Q_OBJECT
private slots:
    void scaleRule_data();
    void scaleRule();
    void distinctValueLabels();
    void panes_data();
    void panes();
    void timeTicksDistinct_data();
    void timeTicksDistinct();
    void timeTicksFallOnRoundTimes();
    void numberTicks_data();
    void numberTicks();
    void viewClamp_data();
    void viewClamp();
    void envelopeColumnsEqualScan_data();
    void envelopeColumnsEqualScan();
    void linesBreakAtGaps();
    void exactPointsWhenZoomedIn();
    void durations_data();
    void durations();
};

void TstTrendGeometry::scaleRule_data()
{
    QTest::addColumn<QVector<float>>("values");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    // A flat band is first widened by 1 on both sides, then gets the usual margin of a tenth of
    // the range: 229..231 has range 2, so 0.2 more gives 228.8..231.2.
    QTest::newRow("constant 230") << QVector<float>{230, 230, 230} << 228.8 << 231.2;
    QTest::newRow("all zeros") << QVector<float>{0, 0} << -1.2 << 1.2;
    // Not flat, so only the margin applies: a range of 10 adds 1 at both ends.
    QTest::newRow("range 10..20") << QVector<float>{10, 20, 15} << 9.0 << 21.0;
    QTest::newRow("negative range") << QVector<float>{-5, -1} << -5.4 << -0.6;
    // When the values lie on both sides of zero, the smaller magnitude is less than the range, so
    // the flat rule cannot apply. The range 0.002 adds 0.0002.
    QTest::newRow("crossing zero is never flat") << QVector<float>{-0.001f, 0.001f} << -0.0012 << 0.0012;
    // Flat when the smaller magnitude is at least 100000 times the range: just at that
    // point, and just short of it.
    QTest::newRow("nearly flat, at the limit") << QVector<float>{100000, 100001} << 99998.7 << 100002.3;
    // The smaller magnitude, 99999, falls short of 100000 times the range, so the band is not
    // widened and only 0.1 is added.
    QTest::newRow("just not flat") << QVector<float>{99999, 100000} << 99998.9 << 100000.1;
    QTest::newRow("negative, at the limit") << QVector<float>{-100001, -100000} << -100002.3 << -99998.7;
    QTest::newRow("negative, just not flat") << QVector<float>{-100000, -99999} << -100000.1 << -99998.9;
}

void TstTrendGeometry::scaleRule()
{
    QFETCH(QVector<float>, values);
    QFETCH(double, bottom);
    QFETCH(double, top);
    const Scale s = scale(values.constData(), values.size());
    // The tolerance is relative, but qMax keeps it from falling below 1e-9 for small limits. That
    // leaves room for 0.001f, which is not exactly 0.001 once it becomes a double.
    QVERIFY2(qAbs(s.bottom - bottom) < 1e-9 * qMax(1.0, qAbs(bottom)), qPrintable(QString::number(s.bottom, 'g', 17)));
    QVERIFY2(qAbs(s.top - top) < 1e-9 * qMax(1.0, qAbs(top)), qPrintable(QString::number(s.top, 'g', 17)));
    const QVector<double> grid = gridValues(s);
    QCOMPARE(grid.size(), 3);
    // Grid values run from the top down: index 0 is the upper limit and index 2 the lower.
    QVERIFY(qAbs(grid[0] - top) < 1e-3 && qAbs(grid[2] - bottom) < 1e-3);
}

void TstTrendGeometry::distinctValueLabels()
{
    // A narrow band around a large value: four digits would read "2.3e+05" three times.
    const QStringList narrow = valueLabels(gridValues(scale(230000.0, 230001.0)));
    QCOMPARE(QSet<QString>(narrow.cbegin(), narrow.cend()).size(), 3);
    // Where four digits already tell the values apart no more are used, and 230 gets no trailing
    // zero.
    QCOMPARE(valueLabels({231.2, 230, 228.8}), (QStringList{"231.2", "230", "228.8"}));
}

void TstTrendGeometry::panes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("m");
    QTest::newRow("three on 400") << QSize(600, 400) << 3;
    QTest::newRow("one on 220") << QSize(300, 220) << 1;
    // The tightest case: less than 100 pixels per pane, legend and spacing included, once the axis
    // below has taken its share.
    QTest::newRow("five on 500") << QSize(900, 500) << 5;
}

void TstTrendGeometry::panes()
{
    QFETCH(QSize, size);
    QFETCH(int, m);
    // The 72 is the left margin kept for the value labels; every plot has to start there so that
    // the panes line up on one time axis.
    const QVector<Pane> panes = paneRects(QSizeF(size), m, 72);
    QCOMPARE(panes.size(), m);
    for (int j = 0; j < m; ++j) {
        // The legend sits above its plot, never over it: no label hides a sample.
        QVERIFY(!panes[j].legend.intersects(panes[j].plot));
        QCOMPARE(panes[j].legend.bottom(), panes[j].plot.top());
        QCOMPARE(panes[j].plot.left(), 72.0);
        QVERIFY(panes[j].plot.height() > 10);
        if (j > 0)
            QVERIFY(panes[j].legend.top() > panes[j - 1].plot.bottom());
    }
    // Tick labels under the lowest plot, the axis title below them: they never overlap.
    const QRectF tick = tickLabelBox(QSizeF(size), panes.last().plot.left(), 90);
    const QRectF title = axisTitleBox(QSizeF(size), 72);
    QVERIFY(tick.top() >= panes.last().plot.bottom());
    QVERIFY(!tick.intersects(title));
    QVERIFY(title.bottom() <= size.height());
    // No curves means no panes, not one empty pane.
    QVERIFY(paneRects(QSizeF(size), 0).isEmpty());
}

void TstTrendGeometry::timeTicksDistinct_data()
{
    QTest::addColumn<qint64>("spanMs");
    QTest::addColumn<QString>("example");   // a label of the format expected
    const qint64 s = 1000, min = 60 * s, h = 60 * min, d = 24 * h;
    // The cast matters: QTest requires a row's value to have exactly the column's type, and a bare
    // 20 would be an int.
    QTest::newRow("20 ms") << qint64(20) << "10:00:00.004";
    QTest::newRow("900 ms") << qint64(900) << "10:00:00.100";
    QTest::newRow("10 s") << 10 * s << "10:00:02";
    QTest::newRow("3 min") << 3 * min << "10:00:30";
    QTest::newRow("2 h") << 2 * h << "10:15";
    QTest::newRow("20 h, past midnight") << 20 * h << "05-01 12:00";
    QTest::newRow("3 days") << 3 * d << "05-02 00:00";
    QTest::newRow("40 days") << 40 * d << "05-08";
    QTest::newRow("two years") << 730 * d << "2025-01-01";
}

void TstTrendGeometry::timeTicksDistinct()
{
    QFETCH(qint64, spanMs);
    QFETCH(QString, example);
    const qint64 offset = 8 * 3600 * 1000;   // UTC+8
    // Ten o'clock is taken as if it were UTC and then moved back by the offset, giving the instant
    // that reads 10:00 at UTC+8, which is 02:00 UTC. The labels therefore do not depend on the
    // time zone of the machine.
    const qint64 from = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch() - offset;
    for (double width : {300.0, 800.0, 1900.0}) {
        const QVector<TrendAxis::Tick> ticks = TrendAxis::timeTicks({double(from), double(from + spanMs)}, width, offset);
        QVERIFY2(ticks.size() >= 2, qPrintable(QString::number(ticks.size())));
        QStringList labels;
        for (const TrendAxis::Tick& t : ticks)
            labels << t.label;
        QCOMPARE(QSet<QString>(labels.cbegin(), labels.cend()).size(), labels.size());
        for (int i = 1; i < ticks.size(); ++i) {
            // Room for the labels: they do not run into each other.
            const double gap = (ticks[i].key - ticks[i - 1].key) * width / double(spanMs);
            QVERIFY2(gap >= labels[i].size() * TrendAxis::LabelCharWidth, qPrintable(labels.join(' ')));
        }
        QVERIFY(ticks.first().key >= from && ticks.last().key <= from + spanMs);
        // Only the length of the example is compared, and only at this width, because the step and
        // with it the label format may change with the room available.
        if (width == 800.0)
            QCOMPARE(labels.first().size(), example.size());
    }
}

void TstTrendGeometry::timeTicksFallOnRoundTimes()
{
    const qint64 offset = 8 * 3600 * 1000;
    // Starts at 09:59:57.123, off any round time, so ticks counted from the left edge would fail;
    // the first multiple of 5 s in view is 10:00:00.
    const qint64 from = QDateTime(QDate(2024, 5, 1), QTime(9, 59, 57, 123), Qt::UTC).toMSecsSinceEpoch() - offset;
    const QVector<TrendAxis::Tick> ticks = TrendAxis::timeTicks({double(from), double(from + 60000)}, 800, offset);
    QVERIFY(!ticks.isEmpty());
    for (const TrendAxis::Tick& t : ticks) {
        QCOMPARE(qint64(t.key) % 5000, 0);   // whole 5 s steps at this width
        QVERIFY(t.label.endsWith(QLatin1Char('0')) || t.label.endsWith(QLatin1Char('5')));
    }
}

void TstTrendGeometry::numberTicks_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<QStringList>("labels");
    // Keys count samples from 0 while labels count from 1, so the range 0..9 reads 1 to 10.
    QTest::newRow("ten samples") << 0.0 << 9.0 << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    // These keys carry the labels 151 to 350. Ticks fall on round labels, not round keys: the one
    // reading 160 sits at key 159.
    QTest::newRow("window 150..349") << 150.0 << 349.0 << QStringList{"160", "180", "200", "220", "240", "260", "280", "300", "320", "340"};
    // Two samples give just two ticks; a finer step would label positions between samples.
    QTest::newRow("two points") << 0.0 << 1.0 << QStringList{"1", "2"};
}

void TstTrendGeometry::numberTicks()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QStringList, labels);
    QStringList got;
    for (const TrendAxis::Tick& t : TrendAxis::numberTicks({from, to}, 350))
        got << t.label;
    QCOMPARE(got, labels);
    // Millions of samples: still distinct, readable, spaced.
    const QVector<TrendAxis::Tick> many = TrendAxis::numberTicks({0, 2e6 - 1}, 700);
    QVERIFY(many.size() >= 3 && many.size() <= 12);
}

void TstTrendGeometry::viewClamp_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("wantFrom");
    QTest::addColumn<double>("wantTo");
    QTest::newRow("inside") << 10.0 << 20.0 << 10.0 << 20.0;
    // A view that sticks out is shifted, not cut, so its span of 10 survives; it is cut only when
    // it is wider than the data.
    QTest::newRow("past the end") << 95.0 << 105.0 << 90.0 << 100.0;
    QTest::newRow("before the start") << -5.0 << 5.0 << 0.0 << 10.0;
    QTest::newRow("wider than the data") << -50.0 << 150.0 << 0.0 << 100.0;
    // Widened to the least span of 2 about its own centre: 50.25 minus and plus 1.
    QTest::newRow("narrower than the least span") << 50.0 << 50.5 << 49.25 << 51.25;
}

void TstTrendGeometry::viewClamp()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, wantFrom);
    QFETCH(double, wantTo);
    const ViewRange v = TrendAxis::clampView({from, to}, 0, 100, 2);
    QCOMPARE(v.from, wantFrom);
    QCOMPARE(v.to, wantTo);
    // Zooming keeps the anchor in place.
    const ViewRange z = TrendAxis::zoomAround({0, 100}, 25, 0.5);
    QCOMPARE(z.from, 12.5);
    QCOMPARE(z.to, 62.5);
}

namespace {
// A run at 100 ms with a 14 s outage at sample 30000, values with spikes.
TrendSeries longRun(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    TrendSeries s;
    s.setChannelCount(1);
    s.setNominalIntervalMs(100);
    qint64 t = 1700000000000;
    for (int i = 0; i < count; ++i) {
        t += i == 30000 ? 14000 : 100 + random.bounded(5);
        // The base stays within 229..231; about one sample in 5000 jumps by 40, a lone spike that
        // careless thinning would lose.
        const float v = float(230 + std::sin(i / 700.0) + (random.bounded(5000) == 0 ? 40 : 0));
        s.append(t, &v, 1);
    }
    return s;
}
} // namespace

void TstTrendGeometry::envelopeColumnsEqualScan_data()
{
    QTest::addColumn<bool>("byTime");
    QTest::addColumn<double>("fromFraction");
    QTest::addColumn<double>("toFraction");
    QTest::addColumn<int>("columns");
    QTest::newRow("whole run by time") << true << 0.0 << 1.0 << 700;
    QTest::newRow("middle by time") << true << 0.31 << 0.62 << 513;
    QTest::newRow("whole run by number") << false << 0.0 << 1.0 << 700;
    // About 1000 samples on 300 columns, only three or so in each, against some 140 per column for
    // the whole run.
    QTest::newRow("narrow by number") << false << 0.5 << 0.51 << 300;
}

void TstTrendGeometry::envelopeColumnsEqualScan()
{
    QFETCH(bool, byTime);
    QFETCH(double, fromFraction);
    QFETCH(double, toFraction);
    QFETCH(int, columns);
    const TrendSeries s = longRun(100000, 11);
    const double first = sampleKey(s, 0, byTime);
    const double last = sampleKey(s, s.size() - 1, byTime);
    const ViewRange view{first + fromFraction * (last - first), first + toFraction * (last - first)};
    const QVector<EnvelopeColumn> cols = envelopeColumns(s, 0, byTime, 0, s.size(), view, columns);
    QVERIFY(!cols.isEmpty());
    const double perColumn = view.span() / columns;
    int covered = 0;
    for (const EnvelopeColumn& c : cols) {
        // The column's samples are those whose keys fall in it, and its envelope is
        // their plain minimum and maximum.
        float lo = std::numeric_limits<float>::max(), hi = -lo;
        int n = 0;
        for (int i = c.first; i < c.last; ++i) {
            const double k = sampleKey(s, i, byTime);
            QVERIFY(k >= view.from + c.column * perColumn - 1e-6);
            QVERIFY(k <= view.from + (c.column + 1) * perColumn + 1e-6);
            lo = std::min(lo, s.channel(0).at(i));
            hi = std::max(hi, s.channel(0).at(i));
            ++n;
        }
        // Columns without samples have to be left out of the result, since they would have no
        // minimum or maximum to report.
        QVERIFY(n > 0);
        QCOMPARE(c.min, lo);
        QCOMPARE(c.max, hi);
        covered += n;
    }
    // Every sample inside the view is in exactly one column.
    const QPair<int, int> shown = visibleSamples(s, view, byTime);
    QCOMPARE(covered, shown.second - shown.first);
}

void TstTrendGeometry::linesBreakAtGaps()
{
    const TrendSeries s = longRun(60000, 3);
    // A gap is named by the index of the first sample after it. Jitter of up to 4 ms on the
    // nominal 100 ms must not count as one.
    QCOMPARE(s.gaps(), QVector<int>{30000});
    const QRectF plot(60, 20, 800, 200);
    const ViewRange all{double(s.timeAt(0)), double(s.timeAt(s.size() - 1))};
    const Scale sc = scale(229.0, 271.0);
    const QVector<QPolygonF> lines = curveLines(s, 0, true, all, plot, sc);
    QCOMPARE(lines.size(), 2);
    // About two points per pixel column, whatever the run's length.
    QVERIFY(lines[0].size() + lines[1].size() <= 2 * 801);
    // The two stretches stop and start on either side of the outage.
    const QVector<ViewRange> spans = gapSpans(s, true, all);
    QCOMPARE(spans.size(), 1);
    // The span runs from the last sample before the outage to the first one after it, 14000 ms
    // here.
    QCOMPARE(spans[0].to - spans[0].from, double(s.timeAt(30000) - s.timeAt(29999)));
    const double gapLeft = keyToX(spans[0].from, all, plot);
    const double gapRight = keyToX(spans[0].to, all, plot);
    // One pixel of slack, as a thinned line may place its points by pixel column and not at the
    // exact sample time.
    QVERIFY(lines[0].last().x() <= gapLeft + 1);
    QVERIFY(lines[1].first().x() >= gapRight - 1);
    // The spikes survive the decimation: the highest point drawn is the highest sample.
    double top = 1e9;
    for (const QPolygonF& l : lines)
        for (const QPointF& p : l)
            top = std::min(top, p.y());
    const float highest = s.channel(0).range(0, s.size()).max;
    QCOMPARE(top, valueToY(highest, sc, plot));
}

void TstTrendGeometry::exactPointsWhenZoomedIn()
{
    const TrendSeries s = longRun(1000, 5);
    const QRectF plot(60, 20, 800, 200);
    // A hundred samples across 800 pixels leave about 8 pixels for each, so nothing needs thinning
    // and the points must be the samples themselves.
    const ViewRange view{double(s.timeAt(100)), double(s.timeAt(199))};
    const Scale sc = scale(229.0, 232.0);
    const QVector<QPolygonF> lines = curveLines(s, 0, true, view, plot, sc);
    QCOMPARE(lines.size(), 1);
    // The hundred samples in view, and one beyond each edge.
    QCOMPARE(lines[0].size(), 102);
    for (int i = 0; i < lines[0].size(); ++i) {
        // Point 0 is sample 99, the one before the left edge, and the last is sample 200. These
        // outer points let the line run right up to both edges of the plot.
        QCOMPARE(lines[0][i].x(), keyToX(double(s.timeAt(99 + i)), view, plot));
        QCOMPARE(lines[0][i].y(), valueToY(s.channel(0).at(99 + i), sc, plot));
    }
}

void TstTrendGeometry::durations_data()
{
    QTest::addColumn<double>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("ms") << 250.0 << "250 ms";
    QTest::newRow("s") << 12345.0 << "12.345 s";
    QTest::newRow("negative") << -1500.0 << "-1.500 s";
    // 200000 ms is 3 * 60000 plus 20000; seconds keep three decimals even when these are zero.
    QTest::newRow("min") << 200000.0 << "3 min 20.000 s";
    // 7500000 ms is 2 h and 300000 ms, or 5 min, padded to two digits. From hours upwards only two
    // units appear, so seconds are dropped.
    QTest::newRow("h") << 7500000.0 << "2 h 05 min";
    QTest::newRow("d") << 90000000.0 << "1 d 01 h";
}

void TstTrendGeometry::durations()
{
    QFETCH(double, ms);
    QFETCH(QString, text);
    QCOMPARE(TrendAxis::durationText(ms), text);
}

// Creates no GUI application, so the tests here must keep to plain geometry types and stay away
// from widgets, fonts and pixmaps.
QTEST_GUILESS_MAIN(TstTrendGeometry)
#include "tst_trendgeometry.moc"
