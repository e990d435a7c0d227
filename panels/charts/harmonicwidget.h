#pragma once

#include <QColor>
#include <QLineF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVector>
#include <QWidget>

// Bar chart of harmonic content ratios (index 0 = order 1, the fundamental, which is
// not drawn). paintEvent only draws what geometry() computed.
class HarmonicWidget : public QWidget
{
    Q_OBJECT
public:
    struct Label
    {
        QRectF rect;
        QString text;
    };
    struct Geometry
    {
        QRectF plot;
        bool empty = true;          // no values: only the hint text
        double top = 0;             // value at the top of the plot
        QVector<QLineF> gridLines;
        QVector<Label> valueLabels; // beside the grid lines, bottom first
        QRectF unitRect;            // where "%" goes
        QVector<QRectF> bars;
        QVector<Label> orderLabels;
        bool frame = false;
    };

    static constexpr int kMinimumHeight = 200;

    explicit HarmonicWidget(const QColor& color, QWidget* parent = nullptr);

    void setValues(const QVector<float>& values);
    QVector<float> values() const { return m_values; }
    QColor color() const { return m_color; }

    static double scaleTop(const QVector<float>& values);
    static Geometry geometry(const QSize& size, const QVector<float>& values);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    QVector<float> m_values;
};
