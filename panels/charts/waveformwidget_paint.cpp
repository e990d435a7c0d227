/*
 * Draws the trend chart, for the screen and for renderImage() alike, through paintOn(). Scales and
 * value labels are worked out for all panes first, because the widest label fixes m_plotLeft and
 * with it the pane layout; keyAt() later reads that same value to convert pointer positions. Each
 * pane is then drawn from back to front: grid, gaps, curves, cursors, selection box, frame and
 * legend. The x axis comes last, under the lowest pane. A single Readout per paint feeds the dots,
 * the legends and the axis text, so they agree with each other.
 */
#include "waveformwidget.h"

#include "catalog.h"
#include "chartpalette.h"
#include "trendgeometry.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace {
// One-pixel cosmetic lines take the raster engine's fast antialiased path; a 1.2-pixel
// pen goes through the general stroker at several times the cost.
constexpr double kLineWidth = 1.0;
constexpr double kValueLabelGap = 8;
constexpr double kLegendEntryGap = 14;
constexpr double kTickLength = 4;
constexpr double kDotRadius = 2.5;

const QColor kGapColour(241, 243, 246);
const QColor kCursorColour(96, 98, 102);
const QColor kReferenceColour(230, 162, 60);
const QColor kBoxColour(64, 158, 255, 48);

// The offset holds for the given instant, so daylight saving is taken into account. At UTC+8 it is
// 28800 s, returned as 28800000.
qint64 localOffsetMs(double ms)
{
    return qint64(QDateTime::fromMSecsSinceEpoch(qint64(ms)).offsetFromUtc()) * 1000;
}

// Six significant digits without trailing zeros: 220.5 stays 220.5, while 1234567 becomes
// 1.23457e+06.
QString valueText(float v)
{
    return QString::number(v, 'g', 6);
}

// The panes: one per unit, in the order the units first appear among the channels.
QVector<QVector<int>> groupByUnit(const QVector<TrendChannel>& channels, const QVector<int>& drawn)
{
    // Units and panes grow together, so a position in one is valid in the other. Channels with
    // units V, A, W, V give the panes {0, 3}, {1}, {2}.
    QVector<QVector<int>> panes;
    QStringList units;
    for (int c : drawn) {
        const int at = int(units.indexOf(channels[c].unit));
        if (at < 0) {
            units << channels[c].unit;
            panes.append(QVector<int>{c});
        } else {
            panes[at].append(c);
        }
    }
    return panes;
}
} // namespace

// The layout follows the size argument, not the widget's own size, since an image may be painted
// at another size.
void WaveformWidget::paintOn(QPainter& p, const QSize& size)
{
    using namespace TrendGeometry;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRect(QPoint(0, 0), size), ChartPalette::background());

    const QVector<int> drawn = drawnChannels();
    // Past this return there is at least one channel and so at least one pane, which panes.last()
    // at the end depends on.
    if (drawn.isEmpty()) {
        p.setPen(ChartPalette::label());
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, translate("开始召测后显示电压/电流/功率曲线"));
        return;
    }

    const TrendAxis::ViewRange view = viewRange();
    const QPair<int, int> shown = visibleSamples(m_data, view, m_byTime);
    const QVector<QVector<int>> groups = groupByUnit(m_channels, drawn);

    // Scales and value labels first: the widest label decides where the plots begin.
    QVector<Scale> scales;
    QVector<QStringList> labels;
    const QFontMetricsF metrics(p.font());
    double widest = 0;
    for (const QVector<int>& group : groups) {
        // Starts out invalid; the first channel with values in view replaces it, and later ones
        // widen it.
        EnvelopeSummary::Range all;
        for (int c : group) {
            const EnvelopeSummary::Range r = m_data.channel(c).range(shown.first, shown.second);
            if (!r.valid)
                continue;
            all = all.valid ? EnvelopeSummary::Range{std::min(all.min, r.min), std::max(all.max, r.max), true} : r;
        }
        // A pane without valid values in view still gets a scale, so that scales and labels keep
        // the same indices as groups.
        const Scale s = all.valid ? scale(all.min, all.max) : scale(0.0, 0.0);
        scales.append(s);
        labels.append(valueLabels(gridValues(s)));
        for (const QString& l : labels.last())
            widest = std::max(widest, metrics.horizontalAdvance(l));
    }
    // A widest label of 57.3 px needs 57.3 + 8 + 4 = 69.3, rounded up to 70, unless PlotLeft is
    // larger.
    m_plotLeft = std::max(PlotLeft, std::ceil(widest + kValueLabelGap + 4));
    const QVector<Pane> panes = paneRects(QSizeF(size), groups.size(), m_plotLeft);
    const Readout r = readout();

    // The panes share the x axis, and so the columns of the curves.
    CurveCache curveCache;
    for (int j = 0; j < groups.size(); ++j) {
        const QRectF plot = panes[j].plot;
        const Scale& s = scales[j];
        // Lines at the top, middle and bottom of the plot: at 0, 100 and 200 for a height of 200.
        // The labels must therefore hold at least three entries, listed from the top down.
        for (int i = 0; i < 3; ++i) {
            const double y = plot.top() + i * plot.height() / 2;
            p.setPen(QPen(ChartPalette::grid(), 1));
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            p.setPen(ChartPalette::label());
            // The box is 14 px high and centred on its grid line; its right edge keeps the label
            // gap to the plot.
            p.drawText(QRectF(0, y - 7, m_plotLeft - kValueLabelGap, 14), Qt::AlignRight | Qt::AlignVCenter,
                       labels[j][i]);
        }
        // The clip keeps curves, gaps and cursor lines from running over the labels when they
        // reach beyond the view. Frame and legend are drawn after the matching restore(), outside
        // the clip.
        p.save();
        p.setClipRect(plot);
        // Missing samples: shaded, and the line is broken there.
        for (const TrendAxis::ViewRange& g : gapSpans(m_data, m_byTime, view)) {
            const double a = keyToX(g.from, view, plot);
            const double b = keyToX(g.to, view, plot);
            p.fillRect(QRectF(QPointF(a, plot.top()), QPointF(b, plot.bottom())), kGapColour);
        }
        for (int c : groups[j]) {
            QPen pen(m_channels[c].colour, kLineWidth);
            pen.setCosmetic(true);
            p.setPen(pen);
            // Holds one flag per entry of lines, telling which of them are envelopes.
            QVector<bool> envelopes;
            const QVector<QPolygonF> lines = curveLines(m_data, c, m_byTime, view, plot, s, &envelopes, &curveCache);
            for (int k = 0; k < lines.size(); ++k) {
                // An envelope is vertical strokes a pixel column apart: smoothing their
                // edges shows nothing, and costs most of the paint of a long run.
                p.setRenderHint(QPainter::Antialiasing, !envelopes[k]);
                // A sample standing alone between gaps is a line of one point, for which
                // drawPolyline() would draw nothing.
                if (lines[k].size() == 1)
                    p.drawPoint(lines[k].first());
                else
                    p.drawPolyline(lines[k]);
            }
            // The last line may have been an envelope, so smoothing is switched back on for the
            // dots and cursors.
            p.setRenderHint(QPainter::Antialiasing, true);
        }
        if (r.index >= 0 || r.referenceIndex >= 0) {
            // Only the cursor gets dots on the curves; the reference is marked by its line alone.
            for (int c : groups[j]) {
                p.setPen(Qt::NoPen);
                p.setBrush(m_channels[c].colour);
                if (r.index >= 0)
                    p.drawEllipse(QPointF(keyToX(sampleKey(m_data, r.index, m_byTime), view, plot),
                                          valueToY(r.values[c], s, plot)),
                                  kDotRadius, kDotRadius);
            }
            p.setBrush(Qt::NoBrush);
            if (r.referenceIndex >= 0) {
                // The line stands at the sample's own key, not where the pointer was, so it agrees
                // with the values in the legend.
                const double x = keyToX(sampleKey(m_data, r.referenceIndex, m_byTime), view, plot);
                p.setPen(QPen(kReferenceColour, 1, Qt::DashLine));
                p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            }
            // Drawn after the reference, so the cursor line stays visible when both are on one
            // sample.
            if (r.index >= 0) {
                const double x = keyToX(sampleKey(m_data, r.index, m_byTime), view, plot);
                p.setPen(QPen(kCursorColour, 1));
                p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            }
        }
        if (m_boxing) {
            // The drag may leave the plot, so both ends are held to its edges. The box fills the
            // height of every pane because it selects a range of keys only.
            const double a = std::clamp(double(m_pressPos.x()), plot.left(), plot.right());
            const double b = std::clamp(double(m_boxEnd.x()), plot.left(), plot.right());
            p.fillRect(QRectF(QPointF(std::min(a, b), plot.top()), QPointF(std::max(a, b), plot.bottom())), kBoxColour);
        }
        p.restore();
        p.setPen(QPen(ChartPalette::frame(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(plot);
        paintLegend(p, panes[j].legend, groups[j], r);
    }
    paintAxis(p, size, panes.last().plot, view, r);
}

void WaveformWidget::paintLegend(QPainter& p, const QRectF& strip, const QVector<int>& channels, const Readout& r)
{
    // Names may be elided to fit; values never are.
    const QFontMetricsF metrics(p.font());
    // Each entry gets an equal part of the strip: three channels on 600 px give (600 - 2 * 14) /
    // 3, about 190.7 px.
    const double share = (strip.width() - kLegendEntryGap * (channels.size() - 1)) / std::max(1, int(channels.size()));
    double x = strip.left() + 2;
    for (int c : channels) {
        const TrendChannel& ch = m_channels[c];
        QString value;
        if (r.index >= 0)
            value = valueText(r.values[c]);
        // The difference is cursor minus reference, so it is negative where the curve is lower at
        // the cursor.
        if (r.index >= 0 && r.referenceIndex >= 0)
            value += QStringLiteral("  Δ%1").arg(valueText(r.values[c] - r.referenceValues[c]));
        const QString name = QStringLiteral("%1(%2)").arg(ch.name, ch.unit);
        const double valueWidth = value.isEmpty() ? 0 : metrics.horizontalAdvance(value) + 6;
        // The name gets what the value leaves of the share, but at least 12 px to be elided into.
        const QString shownName = metrics.elidedText(name, Qt::ElideRight, std::max(12.0, share - valueWidth));
        p.setPen(ch.colour);
        const double nameWidth = metrics.horizontalAdvance(shownName);
        p.drawText(QRectF(x, strip.top(), nameWidth + 1, strip.height()), Qt::AlignLeft | Qt::AlignVCenter, shownName);
        if (!value.isEmpty()) {
            p.setPen(ChartPalette::label().darker(150));
            p.drawText(QRectF(x + nameWidth + 6, strip.top(), valueWidth, strip.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, value);
        }
        // A value too long for its share pushes the following entries to the right instead of
        // being overdrawn. With a share of 100, a name of 12 and a value of 95, the next entry
        // starts 107 + 14 = 121 px further on, not 114.
        x += std::max(share, nameWidth + valueWidth) + kLegendEntryGap;
    }
}

// The rectangle of the lowest plot serves for all panes, as they share their horizontal extent.
void WaveformWidget::paintAxis(QPainter& p, const QSize& size, const QRectF& lowest, const TrendAxis::ViewRange& view,
                               const Readout& r)
{
    using namespace TrendGeometry;
    // One offset, that of the left edge, is used for all tick labels. The sample-number axis does
    // not use it.
    const qint64 offset = localOffsetMs(view.from);
    const QVector<TrendAxis::Tick> ticks =
        m_byTime ? TrendAxis::timeTicks(view, lowest.width(), offset) : TrendAxis::numberTicks(view, lowest.width());
    const QFontMetricsF metrics(p.font());
    for (const TrendAxis::Tick& t : ticks) {
        const double x = keyToX(t.key, view, lowest);
        p.setPen(QPen(ChartPalette::frame(), 1));
        p.drawLine(QPointF(x, lowest.bottom()), QPointF(x, lowest.bottom() + kTickLength));
        p.setPen(ChartPalette::label());
        const double w = metrics.horizontalAdvance(t.label) + 4;
        // On a chart 300 px wide, a 60 px label can start at 239 at most. The inner max below
        // keeps the upper bound from going under 0 for a label wider than the chart, which
        // std::clamp does not allow.
        QRectF box = tickLabelBox(QSizeF(size), x, w);
        // A label at either end stays whole inside the chart.
        box.moveLeft(std::clamp(box.left(), 0.0, std::max(0.0, size.width() - 1 - box.width())));
        p.drawText(box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, t.label);
    }

    // Axis title and cursor readout share this box, one aligned left and the other right.
    const QRectF title = axisTitleBox(QSizeF(size), m_plotLeft);
    p.setPen(ChartPalette::frame());
    p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, m_byTime ? translate("时间") : translate("采样序号"));
    QString readoutText;
    // Sample numbers are shown counting from 1, while the index counts from 0. The time uses the
    // offset of the sample's own instant, and is shown on either axis.
    if (r.index >= 0)
        readoutText = QStringLiteral("%1  #%2").arg(TrendAxis::cursorTimeText(r.timeMs, localOffsetMs(double(r.timeMs))))
                          .arg(r.index + 1);
    // Both differences are signed: a cursor on index 40 with the reference on 50 shows Δn -10.
    if (r.index >= 0 && r.referenceIndex >= 0)
        readoutText += QStringLiteral("   Δt %1  Δn %2")
                           .arg(TrendAxis::durationText(double(r.timeMs - r.referenceTimeMs)))
                           .arg(r.index - r.referenceIndex);
    if (!readoutText.isEmpty()) {
        p.setPen(kCursorColour);
        p.drawText(title, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, readoutText);
    }
}
