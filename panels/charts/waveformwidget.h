#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

// The trend chart of the sampling page: voltage, current and active power of the newest
// samples, each visible channel in a plot of its own with an automatic vertical scale.
class WaveformWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Channels = 3;
    static constexpr int MaxPoints = 500;   // the x-window spin box's maximum

    explicit WaveformWidget(QWidget* parent = nullptr);

    void append(float voltage, float current, float power);
    void clear();
    void setChannelVisible(int channel, bool on);
    void setXWindow(int points);

    const QVector<float>& series(int channel) const { return m_series[channel]; }
    bool isChannelVisible(int channel) const { return m_visible[channel]; }
    int xWindow() const { return m_xWindow; }
    // Channels that are drawn: shown and holding more than one point, in channel order.
    QVector<int> drawnChannels() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVector<float> m_series[Channels];
    bool m_visible[Channels] = {true, true, true};
    QString m_names[Channels];
    QString m_units[Channels];
    int m_xWindow = 0;
};
