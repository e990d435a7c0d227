/*
 * Draws harmonic values as bars on a percent scale that fits the largest bar after the
 * fundamental. geometry() works out every line, bar and label from a size and the values alone,
 * and paintEvent only paints that result, so layout changes belong in geometry(). setValues stores
 * new values and schedules the repaint.
 */
#include "harmonicwidget.h"

#include "catalog.h"
#include "chartpalette.h"

#include <QPainter>
#include <algorithm>

namespace {
constexpr double kLeft = 66;
constexpr double kTop = 26;
// This covers both sides: kLeft's 66 plus 9 at the right. Likewise 51 is kTop's 26 plus 25 below,
// where the order labels need 20 (a gap of 4 and a height of 16).
constexpr double kRightMargin = 75;   // width = (w - 1) - this
constexpr double kBottomMargin = 51;  // height = (h - 1) - this
constexpr int kGridSteps = 4;
constexpr double kHeadroom = 1.1;
constexpr double kLabelWidth = 60;
constexpr double kLabelHeight = 16;
constexpr double kSmallValue = 0.01;
constexpr double kOrderLabelWidth = 30;
constexpr double kOrderLabelGap = 4;
const QRectF kUnitRect(0, 30, 60, 60);
constexpr int kLabelledOrders[] = {2, 10, 20, 30, 40, 50};
} // namespace

HarmonicWidget::HarmonicWidget(const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    setMinimumHeight(kMinimumHeight);
}

void HarmonicWidget::setValues(const QVector<float>& values)
{
    m_values = values;
    update();
}

double HarmonicWidget::scaleTop(const QVector<float>& values)
{
    // The fundamental (index 0) is near 100 % and would flatten every other bar.
    double largest = 0;
    // Values of 100, 4 and 2 give a top of 4.4. A NaN loses the comparison in std::max and leaves
    // largest unchanged.
    for (int k = 1; k < values.size(); ++k)
        largest = std::max(largest, double(values.at(k)));
    // Without a positive value the top is 1.1, so it is never zero when geometry() divides by it.
    return largest > 0 ? kHeadroom * largest : kHeadroom;
}

HarmonicWidget::Geometry HarmonicWidget::geometry(const QSize& size, const QVector<float>& values)
{
    Geometry g;
    g.plot = QRectF(kLeft, kTop, (size.width() - 1) - kRightMargin, (size.height() - 1) - kBottomMargin);
    g.empty = values.isEmpty();
    // plot is already set at this point, because paintEvent centres its hint text in it.
    if (g.empty)
        return g;

    const double bottom = g.plot.bottom();
    const double height = g.plot.height();
    g.top = scaleTop(values);
    for (int i = 0; i <= kGridSteps; ++i) {
        const double y = bottom - i * height / kGridSteps;
        g.gridLines.append(QLineF(g.plot.left(), y, g.plot.right(), y));
        const double v = i * g.top / kGridSteps;
        // A top of 4.4 yields the labels 0.000, 1.10, 2.20, 3.30 and 4.40; values under 0.01 get a
        // third decimal.
        const QString text = QString::number(v, 'f', std::abs(v) < kSmallValue ? 3 : 2);
        g.valueLabels.append({QRectF(0, y - kLabelHeight / 2, kLabelWidth, kLabelHeight), text});
    }
    g.unitRect = kUnitRect;

    const int n = values.size();
    // The fundamental alone gives no bars, and n - 1 would be a zero divisor below.
    if (n < 2)
        return g;
    const double d = g.plot.width() / (n - 1);
    for (int k = 1; k < n; ++k) {
        const double v = values.at(k);
        // Written as a negation so that NaN is skipped too, which a test for v <= 0 would let
        // through.
        if (!(v > 0))
            continue;
        const double h = v / g.top * height;
        // Each bar leaves one pixel free on both sides of its step: 51 values over a plot 500 wide
        // give d = 10 and bars 8 wide, the first at x = 67. In a narrow widget the width stops at
        // 1, so bars do not vanish.
        g.bars.append(QRectF(kLeft + (k - 1) * d + 1, bottom - h, std::max(d - 2, 1.0), h));
    }
    for (int order : kLabelledOrders) {
        if (order >= n)
            continue;
        g.orderLabels.append({QRectF(kLeft + (order - 1) * d - kOrderLabelWidth / 2, bottom + kOrderLabelGap,
                                     kOrderLabelWidth, kLabelHeight),
                              QString::number(order)});
    }
    g.frame = true;
    return g;
}

void HarmonicWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), ChartPalette::background());
    const Geometry g = geometry(size(), m_values);
    if (g.empty) {
        p.setPen(ChartPalette::label());
        p.drawText(g.plot, Qt::AlignCenter, translate("点击「读取谐波」获取数据"));
        return;
    }
    p.setPen(QPen(ChartPalette::grid(), 1));
    for (const QLineF& line : g.gridLines)
        p.drawLine(line);
    p.setPen(ChartPalette::label());
    for (const Label& l : g.valueLabels)
        p.drawText(l.rect, Qt::AlignRight | Qt::AlignVCenter, l.text);
    p.setPen(ChartPalette::frame());
    p.drawText(g.unitRect, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("%"));
    for (const QRectF& bar : g.bars)
        p.fillRect(bar, m_color);
    p.setPen(ChartPalette::label());
    for (const Label& l : g.orderLabels)
        p.drawText(l.rect, Qt::AlignHCenter | Qt::AlignTop, l.text);
    if (g.frame) {
        p.setPen(QPen(ChartPalette::frame(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(g.plot);
    }
}
