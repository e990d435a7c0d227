#pragma once

#include <QStringList>
#include <QWidget>

// The sampling and trend page. Passive: it emits requests and the main window pushes
// rows, counts and chart points back.
class WaveformPanel : public QWidget
{
    Q_OBJECT
public:
    explicit WaveformPanel(QWidget* parent = nullptr);

    void setHeaders(const QStringList& headers);
    void addRow(const QStringList& row);
    void clearTable();
    void setSampling(bool on);
    void setCount(int n);
    int intervalSeconds() const;
    void setUnits(const QStringList& labels);
    void appendPoint(float v, float i, float p);
    void setHint(const QString& text);
    void clearChart();
    void saveSettings();
    void loadSettings();

signals:
    void samplingRequested(bool start);
    void exportRequested();
    void clearSamplesRequested();
    void unitChanged(int index);

private:
    int m_interval = 5;
    QStringList m_units;
};
