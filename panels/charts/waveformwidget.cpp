#include "waveformwidget.h"

#include "catalog.h"
#include "trendgeometry.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kMinimumHeight = 220;
constexpr double kLineWidth = 1.2;

const QColor kChannelColours[WaveformWidget::Channels] = {QColor(226, 75, 74), QColor(24, 95, 165),
                                                         QColor(16, 158, 96)};
const QColor kGridColour(228, 231, 237);
const QColor kLabelColour(144, 153, 153);
const QColor kFrameColour(192, 196, 204);
} // namespace

WaveformWidget::WaveformWidget(QWidget* parent) : QWidget(parent)
{
    m_names[0] = QStringLiteral("电压");
    m_names[1] = QStringLiteral("电流");
    m_names[2] = QStringLiteral("功率");
    m_units[0] = QStringLiteral("V");
    m_units[1] = QStringLiteral("A");
    m_units[2] = QStringLiteral("W");
    setMinimumHeight(kMinimumHeight);
}

void WaveformWidget::append(float voltage, float current, float power)
{
    const float values[Channels] = {voltage, current, power};
    for (int c = 0; c < Channels; ++c) {
        m_series[c].append(values[c]);
        if (m_series[c].size() > MaxPoints)
            m_series[c].remove(0, m_series[c].size() - MaxPoints);
    }
    update();
}

void WaveformWidget::clear()
{
    for (QVector<float>& s : m_series)
        s.resize(0);
    update();
}

void WaveformWidget::setChannelVisible(int channel, bool on)
{
    if (channel < 0 || channel >= Channels)
        return;
    m_visible[channel] = on;
    update();
}

void WaveformWidget::setXWindow(int points)
{
    m_xWindow = points < 0 ? 0 : points;
    update();
}

QVector<int> WaveformWidget::drawnChannels() const
{
    QVector<int> channels;
    for (int c = 0; c < Channels; ++c) {
        if (m_visible[c] && m_series[c].size() > 1)
            channels.append(c);
    }
    return channels;
}

void WaveformWidget::paintEvent(QPaintEvent*)
{
    using namespace TrendGeometry;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect(), Qt::white);

    const QVector<int> channels = drawnChannels();
    if (channels.isEmpty()) {
        p.setPen(kLabelColour);
        p.drawText(rect(), Qt::AlignCenter, translate("开始召测后显示电压/电流/功率曲线"));
        return;
    }

    int n = 0;
    for (const QVector<float>& s : m_series)
        n = std::max(n, int(s.size()));
    const int start = windowStart(n, m_xWindow);
    const QSizeF size(width(), height());
    const QVector<QRectF> plots = plotRects(size, channels.size());

    for (int j = 0; j < channels.size(); ++j) {
        const int c = channels[j];
        const QRectF plot = plots[j];
        const QVector<float>& series = m_series[c];
        const int count = int(series.size()) - start;
        if (count < 2)
            continue;
        const float* values = series.constData() + start;
        const Scale s = scale(values, count);

        const QVector<double> grid = gridValues(s);
        for (int i = 0; i < grid.size(); ++i) {
            const double y = plot.top() + i * plot.height() / 2;
            p.setPen(QPen(kGridColour, 1));
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            p.setPen(kLabelColour);
            p.drawText(QRectF(0, y - 7, 52, 14), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(grid[i], 'g', 4));
        }

        QPainterPath path;
        path.addPolygon(linePoints(values, count, plot, s));
        p.setPen(QPen(kChannelColours[c], kLineWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);

        p.fillRect(QRectF(62, plot.top() + 1, 94, 18), Qt::white);
        p.setPen(kChannelColours[c]);
        p.drawText(QRectF(64, plot.top() + 2, 90, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1(%2)").arg(translate(m_names[c]), m_units[c]));

        p.setPen(QPen(kFrameColour, 1));
        p.drawRect(plot);
    }

    p.setPen(kLabelColour);
    const QVector<int> labels = sampleLabels(start, n);
    for (int i = 0; i < labels.size(); ++i)
        p.drawText(sampleLabelBox(size, i), Qt::AlignHCenter | Qt::AlignTop, QString::number(labels[i]));

    p.setPen(kFrameColour);
    p.drawText(QRectF(PlotLeft, height() - 20, 100, 16), Qt::AlignLeft | Qt::AlignVCenter,
               translate("采样序号"));
}
