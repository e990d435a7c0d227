#pragma once

#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QVector>

// Geometry of the trend chart, computed apart from painting so that it can be checked
// without a widget. All values are floating-point pixels.
namespace TrendGeometry {

constexpr double PlotLeft = 60;
constexpr double PlotTop = 8;
constexpr double PlotGap = 18;
constexpr double RightReserve = 71;
constexpr double BottomReserve = 33;
constexpr double FlatRatio = 100000;
constexpr double Padding = 0.1;
constexpr int AxisLabelCount = 9;

struct Scale
{
    double bottom = 0;
    double top = 0;
};

// Index of the first shown point of n points with an x-window of k (0 = all).
int windowStart(int n, int k);

// Plot rectangles of m stacked plots on a widget of the given size.
QVector<QRectF> plotRects(const QSizeF& widget, int m);

// Vertical scale of the shown values: a flat or nearly flat line is widened by 1 each
// way, then a tenth of the range is added on both sides.
Scale scale(const float* values, int count);

// The three grid values, top to bottom.
QVector<double> gridValues(const Scale& s);

// Points of the line through the values inside the plot.
QPolygonF linePoints(const float* values, int count, const QRectF& plot, const Scale& s);

// The nine sample numbers under the axis, from start to n.
QVector<int> sampleLabels(int start, int n);

// Box of label i of the sample-number axis.
QRectF sampleLabelBox(const QSizeF& widget, int i);

} // namespace TrendGeometry
