#pragma once

#include "trendaxis.h"
#include "trendseries.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QVector>
#include <QWidget>

class QTimer;

// One plotted channel: the table column it comes from, its name and unit (channels of
// one unit share a pane) and its colour.
struct TrendChannel
{
    int column = -1;
    QString name;   // as shown (already translated)
    QString unit;
    QColor colour;
    bool visible = true;
};

// The trend chart of the sampling page: the whole run of the plotted channels, panes
// by unit, a time axis (or sample numbers), zoom, pan, box zoom, follow-latest, a
// cursor with a second one for differences, and gaps where samples are missing.
// Mouse: wheel zooms at the pointer, drag pans, shift- or right-drag zooms to a box,
// double-click sets or removes the reference cursor. Keys: arrows pan, + and - zoom,
// Home shows the whole run, Esc removes the reference cursor.
class WaveformWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Channels = 3;   // the default channels: voltage, current, power
    enum class ViewMode { Follow, All, Manual };

    struct Readout
    {
        int index = -1;            // sample under the cursor, -1 without cursor
        qint64 timeMs = 0;
        QVector<float> values;     // one per channel, in channel order
        int referenceIndex = -1;   // sample of the reference cursor, -1 without one
        qint64 referenceTimeMs = 0;
        QVector<float> referenceValues;
    };

    explicit WaveformWidget(QWidget* parent = nullptr);

    // Replaces the channels and empties the chart.
    void setChannels(const QVector<TrendChannel>& channels);
    const QVector<TrendChannel>& channels() const { return m_channels; }
    void setNominalIntervalMs(qint64 ms) { m_data.setNominalIntervalMs(ms); }
    // One sample: its time and one value per channel.
    void appendSample(qint64 timeMs, const float* values, int count);
    // The next sample starts a new stretch of the curve.
    void markBreak() { m_data.markBreak(); }
    void reserve(int samples) { m_data.reserve(samples); }
    void append(float voltage, float current, float power);
    void clear();
    void setChannelVisible(int channel, bool on);
    // Newest samples shown while following; 0 = all.
    void setXWindow(int points);

    const QVector<float>& series(int channel) const { return m_data.channel(channel).values(); }
    const TrendSeries& data() const { return m_data; }
    bool isChannelVisible(int channel) const;
    int xWindow() const { return m_xWindow; }
    // Channels that are drawn: shown and holding more than one sample, in channel order.
    QVector<int> drawnChannels() const;

    void setTimeAxis(bool byTime);
    bool isTimeAxis() const { return m_byTime; }
    ViewMode viewMode() const { return m_mode; }
    // The keys shown: times in ms, or sample indices on the sample-number axis.
    TrendAxis::ViewRange viewRange() const;
    void setViewRange(const TrendAxis::ViewRange& view);
    void followLatest();
    void showAll();
    void zoomBy(double factor, double anchorKey);
    void panBy(double fractionOfView);

    void setCursorKey(double key);
    void clearCursor();
    void setReferenceKey(double key);
    void clearReference();
    Readout readout() const;

    // The chart as shown, or at another size, on a white background.
    QImage renderImage(const QSize& size);

signals:
    void viewModeChanged(WaveformWidget::ViewMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setMode(ViewMode mode);
    void scheduleRepaint();
    double keyAt(double x) const;
    double minSpan() const;
    TrendAxis::ViewRange dataRange() const;
    int nearestSample(double key) const;
    void paintOn(QPainter& p, const QSize& size);
    void paintLegend(QPainter& p, const QRectF& strip, const QVector<int>& channels, const Readout& r);
    void paintAxis(QPainter& p, const QSize& size, const QRectF& lowest, const TrendAxis::ViewRange& view,
                   const Readout& r);

    QVector<TrendChannel> m_channels;
    TrendSeries m_data;
    int m_xWindow = 0;
    bool m_byTime = true;
    ViewMode m_mode = ViewMode::Follow;
    TrendAxis::ViewRange m_view;   // Manual only
    double m_cursorKey = 0;
    bool m_hasCursor = false;
    double m_referenceKey = 0;
    bool m_hasReference = false;
    QPoint m_pressPos;
    TrendAxis::ViewRange m_pressView;
    bool m_panning = false;
    bool m_boxing = false;
    QPoint m_boxEnd;
    QTimer* m_repaintTimer = nullptr;
    double m_plotLeft = 60;   // where the plots began at the last paint
};
