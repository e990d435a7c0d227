#pragma once

#include <QHash>
#include <QStringList>
#include <QVector>
#include <QWidget>

// The harmonic page. Passive: it emits requests and the main window pushes the
// results of a harmonic read back.
class HarmonicPanel : public QWidget
{
    Q_OBJECT
public:
    explicit HarmonicPanel(QWidget* parent = nullptr);

    void setUnits(const QStringList& labels);
    int currentUnit() const;
    void setCurrentUnit(int index);
    void setStatus(const QString& text);
    void setWavePoints(int n);
    void setTable(const QStringList& headers, const QVector<QStringList>& rows);
    void setInfo(const QHash<QString, QString>& info);
    void setVoltageRatios(const QVector<float>& values);
    void setCurrentRatios(const QVector<float>& values);
    void setWaves(const QVector<float>& voltage, const QVector<float>& current);

signals:
    void readRequested();
    void exportRequested();
    void unitChanged(int index);

private:
    QStringList m_units;
    int m_currentUnit = -1;
};
