/*
 * Keeps the samples, the visible range and the two cursors of a trend chart, and turns mouse,
 * wheel and key input into changes of them. Positions along the x axis are keys: milliseconds on
 * the time axis, sample indices on the other, so whatever holds a key depends on m_byTime.
 * viewRange() derives the range from the data in Follow and All and takes it from m_view in
 * Manual; zoom, pan and box zoom all end in setViewRange(), which switches to Manual. Pointer
 * positions become keys through keyAt(), which relies on the m_plotLeft that painting stored.
 */
#include "waveformwidget.h"

#include "catalog.h"
#include "chartpalette.h"
#include "trendgeometry.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>

namespace {
constexpr int kMinimumHeight = 220;
constexpr int kRepaintIntervalMs = 200;   // new samples repaint at most this often
constexpr double kWheelZoomStep = 0.8;    // span factor per wheel notch
constexpr double kKeyZoomStep = 0.8;
constexpr double kKeyPanFraction = 0.1;
// Qt reports the wheel angle in eighths of a degree; a usual notch of 15 degrees gives 120.
constexpr int kWheelNotch = 120;
// A box narrower than this leaves the view as it is, so a plain right click does not zoom.
constexpr int kBoxMinimumPx = 4;
} // namespace

WaveformWidget::WaveformWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(kMinimumHeight);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_repaintTimer = new QTimer(this);
    m_repaintTimer->setSingleShot(true);
    m_repaintTimer->setInterval(kRepaintIntervalMs);
    connect(m_repaintTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // The order must match the values array in append(): voltage, current, power.
    setChannels({{-1, QStringLiteral("电压"), QStringLiteral("V"), ChartPalette::voltage(), true},
                 {-1, QStringLiteral("电流"), QStringLiteral("A"), ChartPalette::current(), true},
                 {-1, QStringLiteral("功率"), QStringLiteral("W"), ChartPalette::power(), true}});
}

// The cursor and reference keys point at the former samples, so both go. The view mode stays as it
// was.
void WaveformWidget::setChannels(const QVector<TrendChannel>& channels)
{
    m_channels = channels;
    m_data.setChannelCount(channels.size());
    clearCursor();
    clearReference();
    update();
}

// A fixed view does not move with new samples, so in Manual a repaint is asked for only while a
// cursor is set.
void WaveformWidget::appendSample(qint64 timeMs, const float* values, int count)
{
    m_data.append(timeMs, values, count);
    if (m_mode != ViewMode::Manual || m_hasCursor)
        scheduleRepaint();
}

void WaveformWidget::append(float voltage, float current, float power)
{
    const float values[Channels] = {voltage, current, power};
    appendSample(QDateTime::currentMSecsSinceEpoch(), values, Channels);
}

// The return to Follow emits viewModeChanged only if another mode was active.
void WaveformWidget::clear()
{
    m_data.clear();
    clearCursor();
    clearReference();
    setMode(ViewMode::Follow);
    update();
}

void WaveformWidget::setChannelVisible(int channel, bool on)
{
    if (channel < 0 || channel >= m_channels.size())
        return;
    m_channels[channel].visible = on;
    update();
}

bool WaveformWidget::isChannelVisible(int channel) const
{
    return channel >= 0 && channel < m_channels.size() && m_channels[channel].visible;
}

// The window takes effect only in Follow; in the other modes it is merely remembered.
void WaveformWidget::setXWindow(int points)
{
    m_xWindow = points < 0 ? 0 : points;
    update();
}

// One sample makes no line, so fewer than two give an empty list, on which paintOn() shows its
// placeholder text.
QVector<int> WaveformWidget::drawnChannels() const
{
    QVector<int> drawn;
    if (m_data.size() < 2)
        return drawn;
    for (int c = 0; c < m_channels.size(); ++c) {
        if (m_channels[c].visible)
            drawn.append(c);
    }
    return drawn;
}

void WaveformWidget::setTimeAxis(bool byTime)
{
    if (byTime == m_byTime)
        return;
    // A fixed view keeps its samples when the axis changes.
    if (m_mode == ViewMode::Manual && m_data.size() > 0) {
        // The range and its end samples must be read before m_byTime changes, since viewRange()
        // and nearestSample() interpret keys by it. A time view reaching from sample 100 to sample
        // 250 becomes {100, 250} on the index axis.
        const TrendAxis::ViewRange v = viewRange();
        const int first = nearestSample(v.from);
        const int last = nearestSample(v.to);
        m_byTime = byTime;
        m_view = {TrendGeometry::sampleKey(m_data, first, m_byTime), TrendGeometry::sampleKey(m_data, last, m_byTime)};
    } else {
        m_byTime = byTime;
    }
    // Both cursor keys are in the old axis unit and would point elsewhere on the new axis.
    if (m_hasCursor)
        clearCursor();
    clearReference();
    update();
}

TrendAxis::ViewRange WaveformWidget::dataRange() const
{
    const int n = m_data.size();
    if (n == 0)
        return {0, minSpan()};
    return {TrendGeometry::sampleKey(m_data, 0, m_byTime), TrendGeometry::sampleKey(m_data, n - 1, m_byTime)};
}

double WaveformWidget::minSpan() const
{
    return m_byTime ? TrendAxis::MinTimeSpanMs : TrendAxis::MinIndexSpan;
}

// With 1000 samples and a window of 200, Follow starts at the key of sample 800 and ends at sample
// 999.
TrendAxis::ViewRange WaveformWidget::viewRange() const
{
    const TrendAxis::ViewRange all = dataRange();
    const int n = m_data.size();
    TrendAxis::ViewRange v = all;
    if (m_mode == ViewMode::Manual)
        v = m_view;
    else if (m_mode == ViewMode::Follow && m_xWindow > 0 && n > m_xWindow)
        v.from = TrendGeometry::sampleKey(m_data, n - m_xWindow, m_byTime);
    // A single sample gives a span of 0; the range is widened to the right so that keys can still
    // be mapped to pixels.
    if (m_mode != ViewMode::Manual && v.span() < minSpan())
        v.to = v.from + minSpan();
    return m_mode == ViewMode::Manual ? TrendAxis::clampView(v, all.from, all.to, minSpan()) : v;
}

void WaveformWidget::setViewRange(const TrendAxis::ViewRange& view)
{
    const TrendAxis::ViewRange all = dataRange();
    // The view is stored before setMode() emits, so a slot on viewModeChanged that calls
    // viewRange() already gets the new range.
    m_view = TrendAxis::clampView(view, all.from, all.to, minSpan());
    setMode(ViewMode::Manual);
    update();
}

void WaveformWidget::followLatest()
{
    setMode(ViewMode::Follow);
    update();
}

void WaveformWidget::showAll()
{
    setMode(ViewMode::All);
    update();
}

// The factor scales the span: 0.8 shows less and enlarges the curve, 1.25 shows more.
void WaveformWidget::zoomBy(double factor, double anchorKey)
{
    setViewRange(TrendAxis::zoomAround(viewRange(), anchorKey, factor));
}

// The fraction is signed. With 60000 ms in view, 0.1 moves the view 6000 ms towards newer samples.
void WaveformWidget::panBy(double fractionOfView)
{
    const TrendAxis::ViewRange v = viewRange();
    setViewRange(TrendAxis::panBy(v, v.span() * fractionOfView));
}

void WaveformWidget::setMode(ViewMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit viewModeChanged(mode);
}

void WaveformWidget::scheduleRepaint()
{
    // A running timer is not restarted: samples arriving faster than the interval would otherwise
    // put off the repaint again and again.
    if (!m_repaintTimer->isActive())
        m_repaintTimer->start();
}

// The key is stored as given; readout() looks up the nearest sample each time.
void WaveformWidget::setCursorKey(double key)
{
    m_cursorKey = key;
    m_hasCursor = true;
    update();
}

void WaveformWidget::clearCursor()
{
    m_hasCursor = false;
    update();
}

void WaveformWidget::setReferenceKey(double key)
{
    // Unlike the cursor, the reference snaps to a sample when it is set. Without samples the call
    // changes nothing.
    const int i = nearestSample(key);
    if (i < 0)
        return;
    m_referenceKey = TrendGeometry::sampleKey(m_data, i, m_byTime);
    m_hasReference = true;
    update();
}

void WaveformWidget::clearReference()
{
    m_hasReference = false;
    update();
}

int WaveformWidget::nearestSample(double key) const
{
    if (m_data.isEmpty())
        return -1;
    if (m_byTime)
        return m_data.nearestIndex(key);
    // Key 12.4 gives sample 12, and key 99.7 among 50 samples gives 49. The empty check above must
    // come first, because std::clamp needs an upper bound not below the lower.
    return int(std::clamp(std::llround(key), 0LL, qint64(m_data.size() - 1)));
}

WaveformWidget::Readout WaveformWidget::readout() const
{
    Readout r;
    // Hidden channels are filled in too, so the painting code can index the values by channel
    // number.
    auto fill = [this](int i, qint64* time, QVector<float>* values) {
        *time = m_data.timeAt(i);
        for (int c = 0; c < m_data.channelCount(); ++c)
            values->append(m_data.channel(c).at(i));
    };
    // The assignment inside the condition sets the index even when it fails: with a cursor but no
    // samples it stays -1 and the values stay empty.
    if (m_hasCursor && (r.index = nearestSample(m_cursorKey)) >= 0)
        fill(r.index, &r.timeMs, &r.values);
    if (m_hasReference && (r.referenceIndex = nearestSample(m_referenceKey)) >= 0)
        fill(r.referenceIndex, &r.referenceTimeMs, &r.referenceValues);
    return r;
}

double WaveformWidget::keyAt(double x) const
{
    // The panes share their left and right edges, so the layout for a single pane is enough.
    const QVector<TrendGeometry::Pane> panes = TrendGeometry::paneRects(QSizeF(size()), 1, m_plotLeft);
    return TrendGeometry::xToKey(x, viewRange(), panes.value(0).plot);
}

void WaveformWidget::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    m_pressPos = event->pos();
    // Panning starts from this saved view, not from the current one.
    m_pressView = viewRange();
    const bool box = event->button() == Qt::RightButton
                     || (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    m_boxing = box;
    m_panning = !box && event->button() == Qt::LeftButton;
    m_boxEnd = event->pos();
}

void WaveformWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_panning) {
        const QVector<TrendGeometry::Pane> panes = TrendGeometry::paneRects(QSizeF(size()), 1, m_plotLeft);
        const double width = panes.value(0).plot.width();
        const double dx = event->pos().x() - m_pressPos.x();
        // The shift is always measured from the press, so rounding does not add up over many
        // moves. On a plot 600 px wide showing 60000 ms, dragging 60 px to the right shifts the
        // view by -6000 ms and the curve follows the pointer.
        if (width > 0 && dx != 0)
            setViewRange(TrendAxis::panBy(m_pressView, -dx * m_pressView.span() / width));
    } else if (m_boxing) {
        m_boxEnd = event->pos();
        update();
    }
    // Runs after the pan, so the pointer is converted with the shifted view.
    setCursorKey(keyAt(event->pos().x()));
}

void WaveformWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_boxing) {
        m_boxing = false;
        const double a = keyAt(m_pressPos.x());
        const double b = keyAt(event->pos().x());
        // The box may be drawn in either direction, hence min and max; only its horizontal extent
        // counts.
        if (std::abs(event->pos().x() - m_pressPos.x()) >= kBoxMinimumPx)
            setViewRange({std::min(a, b), std::max(a, b)});
        update();
    }
    m_panning = false;
}

void WaveformWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    const double key = keyAt(event->pos().x());
    // Samples are compared, not keys, so the second double-click need not hit the same pixel.
    if (m_hasReference && nearestSample(key) == nearestSample(m_referenceKey))
        clearReference();
    else
        setReferenceKey(key);
}

void WaveformWidget::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    // Purely horizontal scrolling, or a chart without a curve, leaves the event to the parent
    // widget.
    if (delta == 0 || m_data.size() < 2) {
        event->ignore();
        return;
    }
    // Two notches up (240) give 0.8 squared, a span factor of 0.64; one notch down gives 1.25.
    // Smaller steps zoom in proportion.
    zoomBy(std::pow(kWheelZoomStep, double(delta) / kWheelNotch), keyAt(event->position().x()));
    event->accept();
}

void WaveformWidget::keyPressEvent(QKeyEvent* event)
{
    const TrendAxis::ViewRange v = viewRange();
    // Key zoom keeps to the cursor if there is one, else to the middle of the view.
    const double centre = m_hasCursor ? m_cursorKey : (v.from + v.to) / 2;
    switch (event->key()) {
    case Qt::Key_Left:
        panBy(-kKeyPanFraction);
        break;
    case Qt::Key_Right:
        panBy(kKeyPanFraction);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(kKeyZoomStep, centre);
        break;
    case Qt::Key_Minus:
        zoomBy(1 / kKeyZoomStep, centre);
        break;
    case Qt::Key_Home:
        showAll();
        break;
    case Qt::Key_Escape:
        clearReference();
        break;
    default:
        // Other keys go to the base class, and the return skips the accept() below.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void WaveformWidget::leaveEvent(QEvent* event)
{
    clearCursor();
    QWidget::leaveEvent(event);
}

QImage WaveformWidget::renderImage(const QSize& size)
{
    QImage image(size.isValid() ? size : this->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it is filled before anything is painted.
    image.fill(Qt::white);
    QPainter p(&image);
    paintOn(p, image.size());
    return image;
}

void WaveformWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintOn(p, size());
}
