#pragma once

#include <QLineF>
#include <QPolygonF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVector>
#include <QWidget>

// Plot of one sampled voltage and/or current waveform. paintEvent only draws what
// geometry() computed.
class WaveformView : public QWidget
{
    Q_OBJECT
public:
    struct Label
    {
        QRectF rect;
        QString text;
    };
    struct Range
    {
        double bottom = 0;   // value at the bottom of the plot
        double span = 0;     // value range over the plot height
    };
    struct Geometry
    {
        QRectF plot;
        bool empty = true;
        Range range;
        QVector<QLineF> horizontalLines;
        QVector<Label> valueLabels;     // bottom first
        QVector<QLineF> verticalLines;
        QVector<Label> sampleLabels;    // left first
        QPolygonF voltagePath;          // empty unless more than one sample
        QPolygonF currentPath;
    };

    static constexpr int kMinimumHeight = 160;

    explicit WaveformView(QWidget* parent = nullptr);

    void setData(const QVector<float>& voltage, const QVector<float>& current);
    bool hasData() const { return m_hasData; }
    QVector<float> voltage() const { return m_voltage; }
    QVector<float> current() const { return m_current; }

    // Always holds 0, padded by a tenth of the data range on either side.
    static Range valueRange(const QVector<float>& voltage, const QVector<float>& current);
    // Sample numbers under the vertical grid lines, i * samples / 6 rounded half up.
    static QVector<int> sampleTicks(int samples);
    static Geometry geometry(const QSize& size, const QVector<float>& voltage, const QVector<float>& current);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVector<float> m_voltage;
    QVector<float> m_current;
    bool m_hasData = false;
};
