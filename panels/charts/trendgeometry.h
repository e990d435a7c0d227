#pragma once

#include "trendaxis.h"

#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QVector>

class TrendSeries;

// Geometry of the trend chart, computed apart from painting so that it can be checked
// without a widget. All values are floating-point pixels.
namespace TrendGeometry {

constexpr double PlotLeft = 60;      // the least room for the value labels
constexpr double PlotTop = 8;
constexpr double PlotGap = 12;
constexpr double RightReserve = 12;
constexpr double LegendHeight = 18;  // above each plot, so that no label covers a sample
constexpr double TickLabelGap = 4;
constexpr double TickLabelHeight = 16;
constexpr double AxisTitleHeight = 16;
constexpr double BottomReserve = TickLabelGap + TickLabelHeight + 2 + AxisTitleHeight + 4;
constexpr double FlatRatio = 100000;
constexpr double Padding = 0.1;
// Up to this many shown samples per pixel column every sample is drawn; beyond it each
// column is drawn as the envelope of its samples.
constexpr double ExactPointsPerPixel = 2;

struct Scale
{
    double bottom = 0;
    double top = 0;
};

struct Pane
{
    QRectF legend;
    QRectF plot;
};

// m panes stacked on a widget of the given size, the plots starting at plotLeft.
QVector<Pane> paneRects(const QSizeF& widget, int m, double plotLeft = PlotLeft);
// Box of the tick label at x, under the lowest plot.
QRectF tickLabelBox(const QSizeF& widget, double x, double labelWidth);
// The axis title's row, below the tick labels.
QRectF axisTitleBox(const QSizeF& widget, double plotLeft = PlotLeft);

// Vertical scale of values lo … hi: a flat or nearly flat line is widened by 1 each
// way, then a tenth of the range is added on both sides.
Scale scale(double lo, double hi);
Scale scale(const float* values, int count);

// The three grid values, top to bottom.
QVector<double> gridValues(const Scale& s);
// Their labels: 4 significant digits, more where fewer would make two labels alike.
QStringList valueLabels(const QVector<double>& values);

double keyToX(double key, const TrendAxis::ViewRange& view, const QRectF& plot);
double xToKey(double x, const TrendAxis::ViewRange& view, const QRectF& plot);
double valueToY(double value, const Scale& s, const QRectF& plot);

// Key of sample i: its time, or its index on the sample-number axis.
double sampleKey(const TrendSeries& series, int index, bool byTime);
// Samples [first, last) whose keys lie inside the view.
QPair<int, int> visibleSamples(const TrendSeries& series, const TrendAxis::ViewRange& view, bool byTime);

// One column of the envelope: the least and greatest value of its samples.
struct EnvelopeColumn
{
    int column = 0;
    int first = 0;   // the samples [first, last) of the column
    int last = 0;
    float min = 0;
    float max = 0;
};
// Where the columns of width plot.width() / columns over the view begin for the samples
// [from, to): columns + 1 sample indices, the last one the end. They are the same for
// every channel, so that a paint looks them up once.
QVector<int> columnStarts(const TrendSeries& series, bool byTime, int from, int to, const TrendAxis::ViewRange& view,
                          int columns);
// Columns of width plot.width() / columns over the view for the samples [from, to).
QVector<EnvelopeColumn> envelopeColumns(const TrendSeries& series, int channel, bool byTime, int from, int to,
                                        const TrendAxis::ViewRange& view, int columns);
QVector<EnvelopeColumn> envelopeColumns(const TrendSeries& series, int channel, const QVector<int>& starts);

// What the channels of one paint share: the column starts of each stretch of the curve.
struct CurveCache
{
    QVector<QPair<int, int>> stretches;
    QVector<QVector<int>> starts;
};

// The lines of one channel inside the plot: one polyline per stretch between gaps,
// every sample while few are shown, else two points per pixel column (the envelope).
// envelopes, when given, says for each line whether it is an envelope (pairs of points
// at one x: a column's two ends) rather than the samples themselves.
QVector<QPolygonF> curveLines(const TrendSeries& series, int channel, bool byTime, const TrendAxis::ViewRange& view,
                              const QRectF& plot, const Scale& s, QVector<bool>* envelopes = nullptr,
                              CurveCache* cache = nullptr);
// Keys [from, to] of the gaps inside or overlapping the view.
QVector<TrendAxis::ViewRange> gapSpans(const TrendSeries& series, bool byTime, const TrendAxis::ViewRange& view);

} // namespace TrendGeometry
