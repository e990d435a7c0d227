#include "harmonicpanel.h"

HarmonicPanel::HarmonicPanel(QWidget* parent) : QWidget(parent) {}

void HarmonicPanel::setUnits(const QStringList& labels)
{
    m_units = labels;
    m_currentUnit = labels.isEmpty() ? -1 : 0;
    if (!labels.isEmpty())
        emit unitChanged(0);
}

int HarmonicPanel::currentUnit() const
{
    return m_currentUnit;
}

void HarmonicPanel::setCurrentUnit(int index)
{
    if (index >= 0 && index < m_units.size() && index != m_currentUnit) {
        m_currentUnit = index;
        emit unitChanged(index);
    }
}

void HarmonicPanel::setStatus(const QString& text)
{
    Q_UNUSED(text);
}

void HarmonicPanel::setWavePoints(int n)
{
    Q_UNUSED(n);
}

void HarmonicPanel::setTable(const QStringList& headers, const QVector<QStringList>& rows)
{
    Q_UNUSED(headers);
    Q_UNUSED(rows);
}

void HarmonicPanel::setInfo(const QHash<QString, QString>& info)
{
    Q_UNUSED(info);
}

void HarmonicPanel::setVoltageRatios(const QVector<float>& values)
{
    Q_UNUSED(values);
}

void HarmonicPanel::setCurrentRatios(const QVector<float>& values)
{
    Q_UNUSED(values);
}

void HarmonicPanel::setWaves(const QVector<float>& voltage, const QVector<float>& current)
{
    Q_UNUSED(voltage);
    Q_UNUSED(current);
}
