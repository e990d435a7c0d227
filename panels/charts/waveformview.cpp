/*
 * Draws two sampled signals over one shared value scale, with a grid, labels and a frame. New data
 * is stored and a repaint requested; painting then works out the whole layout again from the
 * widget size and the stored samples, so no geometry has to be kept in step with either. The
 * layout functions take everything as arguments and do not touch the widget. Each signal is
 * stretched over the full plot width by its own sample count, so signals of different length still
 * start and end together.
 */
#include "waveformview.h"

#include "catalog.h"
#include "chartpalette.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kLeft = 66;
constexpr double kTop = 8;
constexpr double kRightMargin = 75;   // width = (w - 1) - this
constexpr double kBottomMargin = 31;  // height = (h - 1) - this
constexpr int kValueSteps = 4;
constexpr int kSampleSteps = 6;
constexpr double kPadding = 0.1;
// A range this small against the values' magnitude cannot be drawn apart from a line.
constexpr double kFlatRatio = 100000;
constexpr double kLabelWidth = 60;
constexpr double kValueLabelHeight = 16;
constexpr double kSampleLabelHeight = 14;
constexpr double kSampleLabelGap = 4;
constexpr double kSmallValue = 0.01;
const QRectF kNameRect(70, 10, 60, 16);

// The first sample lies on the left edge and the last on the right, so five samples on 324 px are
// 81 px apart. Fewer than two give no line, and n - 1 could not serve as a divisor.
QPolygonF path(const QVector<float>& samples, const QRectF& plot, const WaveformView::Range& r)
{
    QPolygonF points;
    const int n = samples.size();
    if (n < 2)
        return points;
    points.reserve(n);
    for (int i = 0; i < n; ++i)
        points.append(QPointF(plot.left() + i * plot.width() / (n - 1),
                              plot.bottom() - (samples.at(i) - r.bottom) * plot.height() / r.span));
    return points;
}
} // namespace

WaveformView::WaveformView(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(kMinimumHeight);
}

void WaveformView::setData(const QVector<float>& voltage, const QVector<float>& current)
{
    m_voltage = voltage;
    m_current = current;
    // One signal is enough; the other may stay empty.
    m_hasData = !voltage.isEmpty() || !current.isEmpty();
    update();
}

WaveformView::Range WaveformView::valueRange(const QVector<float>& voltage, const QVector<float>& current)
{
    // Starting from zero keeps the zero level inside the range even when all samples have one
    // sign.
    double lo = 0;
    double hi = 0;
    for (const QVector<float>* v : {&voltage, &current}) {
        for (float s : *v) {
            // With the running value as first argument, std::min and std::max keep it when the
            // sample is NaN.
            lo = std::min(lo, double(s));
            hi = std::max(hi, double(s));
        }
    }
    // As lo is at most 0 and hi at least 0, the ratio test passes only when both are 0. All-zero
    // samples thus get -1 to 1, or -1.2 to 1.2 with padding.
    if ((voltage.isEmpty() && current.isEmpty())
        || std::min(std::abs(lo), std::abs(hi)) >= (hi - lo) * kFlatRatio) {
        lo -= 1;
        hi += 1;
    }
    // Returns the bottom and the height, not the top. Samples from -3 to 5 give a bottom of -3.8
    // and a span of 9.6, which puts the top at 5.8.
    return {lo - kPadding * (hi - lo), (1 + 2 * kPadding) * (hi - lo)};
}

QVector<int> WaveformView::sampleTicks(int samples)
{
    QVector<int> ticks;
    // Rounds to the nearest whole sample: 128 samples give 0, 21, 43, 64, 85, 107 and 128.
    for (int i = 0; i <= kSampleSteps; ++i)
        ticks.append(int(std::floor(double(samples) * i / kSampleSteps + 0.5)));
    return ticks;
}

WaveformView::Geometry WaveformView::geometry(const QSize& size, const QVector<float>& voltage,
                                              const QVector<float>& current)
{
    Geometry g;
    g.plot = QRectF(kLeft, kTop, (size.width() - 1) - kRightMargin, (size.height() - 1) - kBottomMargin);
    g.empty = voltage.isEmpty() && current.isEmpty();
    // Only the plot rectangle is filled in at this point, so callers must check empty before using
    // the rest.
    if (g.empty)
        return g;

    g.range = valueRange(voltage, current);
    const double bottom = g.plot.bottom();
    for (int i = 0; i <= kValueSteps; ++i) {
        const double y = bottom - i * g.plot.height() / kValueSteps;
        g.horizontalLines.append(QLineF(g.plot.left(), y, g.plot.right(), y));
        const double v = g.range.bottom + i * g.range.span / kValueSteps;
        // Values closer to zero than 0.01 get a fourth decimal, so 0.0042 does not shrink to
        // 0.004.
        g.valueLabels.append({QRectF(0, y - kValueLabelHeight / 2, kLabelWidth, kValueLabelHeight),
                              QString::number(v, 'f', std::abs(v) < kSmallValue ? 4 : 3)});
    }
    // The longer signal sets the numbers. The grid lines stay evenly spaced, while their labels
    // are rounded.
    const QVector<int> ticks = sampleTicks(std::max(voltage.size(), current.size()));
    for (int i = 0; i <= kSampleSteps; ++i) {
        const double x = kLeft + i * g.plot.width() / kSampleSteps;
        g.verticalLines.append(QLineF(x, g.plot.top(), x, bottom));
        // On a widget 400 wide the last line is at x 390, so its box would end at 420 and is moved
        // back by 20.
        QRectF r(x - kLabelWidth / 2, bottom + kSampleLabelGap, kLabelWidth, kSampleLabelHeight);
        // The last label, centred on the plot's right edge, would reach past the widget
        // and lose its last digits; it is moved inside instead.
        if (r.right() > size.width())
            r.moveRight(size.width());
        g.sampleLabels.append({r, QString::number(ticks.at(i))});
    }
    g.voltagePath = path(voltage, g.plot, g.range);
    g.currentPath = path(current, g.plot, g.range);
    return g;
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), ChartPalette::background());
    const Geometry g = geometry(size(), m_voltage, m_current);
    if (g.empty) {
        p.setPen(ChartPalette::label());
        p.drawText(rect(), Qt::AlignCenter, translate("读取谐波时同步获取波形"));
        return;
    }
    p.setPen(QPen(ChartPalette::grid(), 1));
    for (const QLineF& line : g.horizontalLines)
        p.drawLine(line);
    for (const QLineF& line : g.verticalLines)
        p.drawLine(line);
    p.setPen(ChartPalette::label());
    for (const Label& l : g.valueLabels)
        p.drawText(l.rect, Qt::AlignRight | Qt::AlignVCenter, l.text);
    for (const Label& l : g.sampleLabels)
        p.drawText(l.rect, Qt::AlignHCenter | Qt::AlignTop, l.text);

    // The points are held by reference into g, which outlives this array.
    const struct
    {
        const QPolygonF& points;
        QColor color;
        const char* name;
    } curves[] = {{g.voltagePath, ChartPalette::voltage(), "电压"}, {g.currentPath, ChartPalette::current(), "电流"}};
    p.setBrush(Qt::NoBrush);
    for (const auto& c : curves) {
        // Also passes over a signal of a single sample, for which path() returned no points, and
        // leaves out its name.
        if (c.points.isEmpty())
            continue;
        p.setPen(QPen(c.color, 1));
        p.drawPolyline(c.points);
        p.drawText(kNameRect, Qt::AlignLeft | Qt::AlignVCenter, translate(c.name));
    }
    // Drawn last so that the frame covers the ends of the grid lines and curves.
    p.setPen(QPen(ChartPalette::frame(), 1));
    p.drawRect(g.plot);
}
