/*
 * Turns samples and a view range into pixel geometry for stacked plots: pane rectangles, value
 * scales, curve polylines and gap spans. For a curve, the visible samples are found first, then
 * split at the gaps, and each stretch becomes either one point per sample or a least and greatest
 * value per pixel column. Column boundaries depend on the keys but not on the channel, so a cache
 * passed from call to call lets several channels share them. The key searches rely on keys that
 * never decrease with the index.
 */
#include "trendgeometry.h"

#include "trendseries.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace TrendGeometry {

namespace {
constexpr int kMostLabelDigits = 10;
constexpr int kLabelDigits = 4;

// Kept at 1 or more, because xToKey divides by the plot width and a narrow widget would otherwise
// give zero or less.
double plotWidth(const QSizeF& widget, double plotLeft)
{
    return std::max(1.0, (widget.width() - 1) - plotLeft - RightReserve);
}

double plotsBottom(const QSizeF& widget)
{
    return (widget.height() - 1) - BottomReserve;
}

int lowerKeyIndex(const TrendSeries& series, double key, bool byTime)
{
    if (byTime)
        return series.lowerIndex(key);
    // On the sample-number axis the key is the index itself, so rounding up gives the first sample
    // at or after it: key 2.3 gives 3. The clamp allows size() as the answer for "none".
    return int(std::clamp(std::ceil(key), 0.0, double(series.size())));
}
// The same, searched forward from a sample known to lie before the key: the next
// column's first sample is near the last one's, so the search stays within a few cache
// lines instead of halving ten million times over.
int lowerKeyIndexFrom(const TrendSeries& series, double key, bool byTime, int from)
{
    if (!byTime)
        return std::max(from, lowerKeyIndex(series, key, false));
    const QVector<qint64>& times = series.times();
    const int n = int(times.size());
    // The answer is never below from, so a column without samples ends where it starts.
    if (from >= n || double(times[from]) >= key)
        return from;
    int step = 1;
    int low = from;
    // Doubles the stride while the sample reached still lies before the key, so times[low] < key
    // holds throughout. From 100 with the answer at 110, low moves to 101, 103 and 107, and the
    // probe at 115 stops the loop.
    while (low + step < n && double(times[low + step]) < key) {
        low += step;
        step *= 2;
    }
    // The answer now lies after low and no further than low + step, or is n when the samples run
    // out first. In the example that leaves 108 to 115 for the binary search.
    const auto first = times.cbegin() + low + 1;
    const auto last = times.cbegin() + std::min(n, low + step + 1);
    return int(std::lower_bound(first, last, key, [](qint64 t, double v) { return double(t) < v; }) - times.cbegin());
}
} // namespace

QVector<Pane> paneRects(const QSizeF& widget, int m, double plotLeft)
{
    QVector<Pane> panes;
    if (m <= 0)
        return panes;
    const double total = plotsBottom(widget) - PlotTop;
    // The gaps between panes are taken off before dividing. A widget 400 high with two panes has
    // 349 px, so each pane gets 168.5 px, legend row included, and the second one ends exactly at
    // plotsBottom.
    const double h = std::max(1.0, (total - (m - 1) * PlotGap) / m);
    for (int j = 0; j < m; ++j) {
        const double top = PlotTop + j * (h + PlotGap);
        const QRectF legend(plotLeft, top, plotWidth(widget, plotLeft), LegendHeight);
        const QRectF plot(plotLeft, top + LegendHeight, plotWidth(widget, plotLeft), std::max(1.0, h - LegendHeight));
        panes.append({legend, plot});
    }
    return panes;
}

QRectF tickLabelBox(const QSizeF& widget, double x, double labelWidth)
{
    return QRectF(x - labelWidth / 2, plotsBottom(widget) + TickLabelGap, labelWidth, TickLabelHeight);
}

QRectF axisTitleBox(const QSizeF& widget, double plotLeft)
{
    const double top = plotsBottom(widget) + TickLabelGap + TickLabelHeight + 2;
    return QRectF(plotLeft, top, plotWidth(widget, plotLeft), AxisTitleHeight);
}

Scale scale(double lo, double hi)
{
    // Equal values always pass this test, zeros included, so the scale of finite values never has
    // zero height. A flat 230 becomes 229 to 231, and 228.8 to 231.2 after padding.
    if (std::min(std::fabs(lo), std::fabs(hi)) >= (hi - lo) * FlatRatio) {
        lo -= 1;
        hi += 1;
    }
    const double pad = Padding * (hi - lo);
    return {lo - pad, hi + pad};
}

Scale scale(const float* values, int count)
{
    // This scale has top equal to bottom and must not reach valueToY, which divides by their
    // difference.
    if (count <= 0)
        return Scale();
    const auto range = std::minmax_element(values, values + count);
    return scale(*range.first, *range.second);
}

QVector<double> gridValues(const Scale& s)
{
    QVector<double> v;
    for (int i = 0; i < 3; ++i)
        v.append(s.top - i * (s.top - s.bottom) / 2);
    return v;
}

QStringList valueLabels(const QVector<double>& values)
{
    QStringList labels;
    // 230.01, 230.02 and 230.03 all read "230" at 4 digits and differ at 5. Values still alike at
    // the last digit count keep those labels.
    for (int digits = kLabelDigits; digits <= kMostLabelDigits; ++digits) {
        labels.clear();
        for (double v : values)
            labels << QString::number(v, 'g', digits);
        if (QSet<QString>(labels.cbegin(), labels.cend()).size() == labels.size())
            break;
    }
    return labels;
}

double keyToX(double key, const TrendAxis::ViewRange& view, const QRectF& plot)
{
    return plot.left() + (key - view.from) * plot.width() / view.span();
}

double xToKey(double x, const TrendAxis::ViewRange& view, const QRectF& plot)
{
    return view.from + (x - plot.left()) * view.span() / plot.width();
}

double valueToY(double value, const Scale& s, const QRectF& plot)
{
    return plot.bottom() - plot.height() * (value - s.bottom) / (s.top - s.bottom);
}

double sampleKey(const TrendSeries& series, int index, bool byTime)
{
    // Present-day epoch milliseconds are around 1.7e12, far below 2^53, so a double holds them
    // exactly.
    return byTime ? double(series.timeAt(index)) : double(index);
}

QPair<int, int> visibleSamples(const TrendSeries& series, const TrendAxis::ViewRange& view, bool byTime)
{
    const int first = lowerKeyIndex(series, view.from, byTime);
    // This stops at the first key not below view.to; the loop then takes in samples equal to it,
    // of which there may be several on the time axis.
    int last = lowerKeyIndex(series, view.to, byTime);
    // The sample exactly at the right edge is shown too.
    while (last < series.size() && sampleKey(series, last, byTime) <= view.to)
        ++last;
    return {first, std::max(first, last)};
}

QVector<int> columnStarts(const TrendSeries& series, bool byTime, int from, int to, const TrendAxis::ViewRange& view,
                          int columns)
{
    QVector<int> starts;
    if (columns <= 0 || from >= to || !(view.span() > 0))
        return starts;
    starts.reserve(columns + 1);
    const double keysPerColumn = view.span() / columns;
    // Skips samples left of the view, such as the extra one that curveLines adds before the edge.
    int first = std::max(from, lowerKeyIndex(series, view.from, byTime));
    starts.append(std::min(first, to));
    for (int c = 0; c < columns; ++c) {
        if (first >= to) {
            // Keeps the result at columns + 1 entries once the samples run out. Samples 0 to 24 in
            // a view of 0 to 100 with 10 columns give 0, 10, 20, 25, 25 and so on.
            starts.append(to);
            continue;
        }
        // A sample on a border between columns belongs to the right-hand one. The last column has
        // no neighbour, so it also takes the sample exactly at the view's right edge.
        int last = c + 1 == columns ? visibleSamples(series, view, byTime).second
                                    : lowerKeyIndexFrom(series, view.from + (c + 1) * keysPerColumn, byTime, first);
        last = std::min(std::max(last, first), to);
        starts.append(last);
        first = last;
    }
    return starts;
}

QVector<EnvelopeColumn> envelopeColumns(const TrendSeries& series, int channel, const QVector<int>& starts)
{
    QVector<EnvelopeColumn> out;
    const EnvelopeSummary& values = series.channel(channel);
    constexpr int kPrefetchAhead = 4;
    for (int c = 0; c + 1 < starts.size(); ++c) {
        if (c + kPrefetchAhead < starts.size())
            values.prefetch(starts[c + kPrefetchAhead]);
        const int first = starts[c];
        const int last = starts[c + 1];
        // Columns without samples yield no entry, so the output can be shorter than the column
        // count; each entry carries its column number for that reason.
        if (last > first) {
            const EnvelopeSummary::Range r = values.range(first, last);
            if (r.valid)
                out.append({c, first, last, r.min, r.max});
        }
    }
    return out;
}

QVector<EnvelopeColumn> envelopeColumns(const TrendSeries& series, int channel, bool byTime, int from, int to,
                                        const TrendAxis::ViewRange& view, int columns)
{
    return envelopeColumns(series, channel, columnStarts(series, byTime, from, to, view, columns));
}

// Entries are only appended to envelopes, so it must come in empty to match the returned lines by
// index. A cache may be shared only between calls with the same series, axis, view and plot width,
// because it is looked up by sample range alone.
QVector<QPolygonF> curveLines(const TrendSeries& series, int channel, bool byTime, const TrendAxis::ViewRange& view,
                              const QRectF& plot, const Scale& s, QVector<bool>* envelopes, CurveCache* cache)
{
    QVector<QPolygonF> lines;
    if (series.isEmpty() || channel < 0 || channel >= series.channelCount() || !(view.span() > 0))
        return lines;
    const QPair<int, int> shown = visibleSamples(series, view, byTime);
    // One sample beyond each edge, so that the line runs on to the frame.
    const int from = std::max(0, shown.first - 1);
    const int to = std::min(series.size(), shown.second + 1);
    const QVector<int>& gaps = series.gaps();
    // A gap index names the first sample after the gap. One equal to from would cut off an empty
    // stretch, so the search starts beyond it.
    auto gap = std::upper_bound(gaps.cbegin(), gaps.cend(), from);
    const EnvelopeSummary& values = series.channel(channel);
    const int columns = std::max(1, int(std::ceil(plot.width())));
    for (int start = from; start < to;) {
        // With samples 10 to 99 and gaps at 40 and 70 the stretches are [10, 40), [40, 70) and
        // [70, 100).
        const int end = gap != gaps.cend() && *gap < to ? *gap++ : to;
        QPolygonF line;
        // Decided for each stretch on its own, so a short one between gaps can show its samples
        // beside others drawn as envelopes. The 2 allows for the extra sample at either edge: 600
        // px takes up to 1202.
        const bool exact = end - start <= ExactPointsPerPixel * plot.width() + 2;
        if (exact) {
            line.reserve(end - start);
            for (int i = start; i < end; ++i) {
                // A value that is no number breaks the line instead of drawing nonsense.
                if (!std::isfinite(values.at(i))) {
                    if (!line.isEmpty()) {
                        lines.append(line);
                        // Every line appended needs its flag here, or the flags after it would
                        // belong to the wrong lines.
                        if (envelopes)
                            envelopes->append(false);
                    }
                    line.clear();
                    continue;
                }
                line.append(QPointF(keyToX(sampleKey(series, i, byTime), view, plot), valueToY(values.at(i), s, plot)));
            }
        } else {
            QVector<int> starts;
            const int known = cache ? int(cache->stretches.indexOf(qMakePair(start, end))) : -1;
            if (known >= 0) {
                starts = cache->starts[known];
            } else {
                starts = columnStarts(series, byTime, start, end, view, columns);
                if (cache) {
                    cache->stretches.append(qMakePair(start, end));
                    cache->starts.append(starts);
                }
            }
            const QVector<EnvelopeColumn> cols = envelopeColumns(series, channel, starts);
            line.reserve(2 * cols.size());
            const double columnWidth = plot.width() / columns;
            for (const EnvelopeColumn& c : cols) {
                const double x = plot.left() + (c.column + 0.5) * columnWidth;
                const double lo = valueToY(c.min, s, plot);
                const double hi = valueToY(c.max, s, plot);
                // Start each column at the end nearer to where the last one stopped.
                const bool lowFirst = line.isEmpty() || std::fabs(line.last().y() - lo) <= std::fabs(line.last().y() - hi);
                line.append(QPointF(x, lowFirst ? lo : hi));
                line.append(QPointF(x, lowFirst ? hi : lo));
            }
        }
        if (!line.isEmpty()) {
            lines.append(line);
            if (envelopes)
                envelopes->append(!exact);
        }
        start = end;
    }
    return lines;
}

QVector<TrendAxis::ViewRange> gapSpans(const TrendSeries& series, bool byTime, const TrendAxis::ViewRange& view)
{
    QVector<TrendAxis::ViewRange> spans;
    const QVector<int>& gaps = series.gaps();
    // The first gap that ends inside or after the view; the keys grow with the index.
    const auto first = std::lower_bound(gaps.cbegin(), gaps.cend(), view.from, [&](int g, double key) {
        return sampleKey(series, g, byTime) < key;
    });
    for (auto it = first; it != gaps.cend(); ++it) {
        const int g = *it;
        // The span runs from the last sample before the gap to the first one after it.
        const double a = sampleKey(series, g - 1, byTime);
        const double b = sampleKey(series, g, byTime);
        if (b < view.from)
            continue;
        if (a > view.to)
            break;
        spans.append({a, b});
    }
    return spans;
}

} // namespace TrendGeometry
