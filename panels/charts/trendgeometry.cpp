#include "trendgeometry.h"

#include <algorithm>
#include <cmath>

namespace TrendGeometry {

namespace {
double plotWidth(const QSizeF& widget)
{
    return (widget.width() - 1) - RightReserve;
}
double plotsHeight(const QSizeF& widget)
{
    return (widget.height() - 1) - BottomReserve;
}
} // namespace

int windowStart(int n, int k)
{
    return k > 0 && n > k ? n - k : 0;
}

QVector<QRectF> plotRects(const QSizeF& widget, int m)
{
    QVector<QRectF> rects;
    if (m <= 0)
        return rects;
    const double h = (plotsHeight(widget) - (m - 1) * PlotGap) / m;
    for (int j = 0; j < m; ++j)
        rects.append(QRectF(PlotLeft, PlotTop + j * (h + PlotGap), plotWidth(widget), h));
    return rects;
}

Scale scale(const float* values, int count)
{
    Scale s;
    if (count <= 0)
        return s;
    const auto range = std::minmax_element(values, values + count);
    double lo = *range.first;
    double hi = *range.second;
    if (std::min(std::fabs(lo), std::fabs(hi)) >= (hi - lo) * FlatRatio) {
        lo -= 1;
        hi += 1;
    }
    const double pad = Padding * (hi - lo);
    s.bottom = lo - pad;
    s.top = hi + pad;
    return s;
}

QVector<double> gridValues(const Scale& s)
{
    QVector<double> v;
    for (int i = 0; i < 3; ++i)
        v.append(s.top - i * (s.top - s.bottom) / 2);
    return v;
}

QPolygonF linePoints(const float* values, int count, const QRectF& plot, const Scale& s)
{
    QPolygonF points;
    if (count < 2)
        return points;
    points.reserve(count);
    const double span = s.top - s.bottom;
    for (int i = 0; i < count; ++i) {
        const double x = plot.left() + i * plot.width() / (count - 1);
        const double y = plot.bottom() - plot.height() * (values[i] - s.bottom) / span;
        points.append(QPointF(x, y));
    }
    return points;
}

QVector<int> sampleLabels(int start, int n)
{
    QVector<int> labels;
    for (int i = 0; i < AxisLabelCount; ++i)
        labels.append(int(std::floor(start + i * double(n - start) / (AxisLabelCount - 1) + 0.5)));
    return labels;
}

QRectF sampleLabelBox(const QSizeF& widget, int i)
{
    const double x = PlotLeft + plotWidth(widget) * i / (AxisLabelCount - 1) - 30;
    return QRectF(x, plotsHeight(widget) + 12, 60, 16);
}

} // namespace TrendGeometry
