#include "waveformpanel.h"

WaveformPanel::WaveformPanel(QWidget* parent) : QWidget(parent) {}

void WaveformPanel::setHeaders(const QStringList& headers)
{
    Q_UNUSED(headers);
}

void WaveformPanel::addRow(const QStringList& row)
{
    Q_UNUSED(row);
}

void WaveformPanel::clearTable() {}

void WaveformPanel::setSampling(bool on)
{
    Q_UNUSED(on);
}

void WaveformPanel::setCount(int n)
{
    Q_UNUSED(n);
}

int WaveformPanel::intervalSeconds() const
{
    return m_interval;
}

void WaveformPanel::setUnits(const QStringList& labels)
{
    m_units = labels;
    if (!labels.isEmpty())
        emit unitChanged(0);
}

void WaveformPanel::appendPoint(float v, float i, float p)
{
    Q_UNUSED(v);
    Q_UNUSED(i);
    Q_UNUSED(p);
}

void WaveformPanel::setHint(const QString& text)
{
    Q_UNUSED(text);
}

void WaveformPanel::clearChart() {}

void WaveformPanel::saveSettings() {}

void WaveformPanel::loadSettings() {}
