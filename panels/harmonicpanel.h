#pragma once

#include <QHash>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class HarmonicWidget;
class WaveformView;

// The harmonic page. Passive: it emits requests and the main window pushes the
// results of a harmonic read back.
//
// Object names for tests: "harmUnitCombo", "primaryBtn" (read), "harmStatusLabel",
// "harmExportBtn", "harmVoltageChart", "harmCurrentChart", "harmVoltageWave",
// "harmCurrentWave", "harmVoltageWaveTitle", "harmCurrentWaveTitle", "harmTable", and
// "harmInfo:<key>" for the summary value labels (keys as in summaryKeys()).
class HarmonicPanel : public QWidget
{
    Q_OBJECT
public:
    explicit HarmonicPanel(QWidget* parent = nullptr);

    // The summary items shown in the strip, in their order, with their captions.
    static QStringList summaryKeys();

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
    QWidget* buildCommandBar();
    QWidget* buildSummaryStrip();
    QWidget* captioned(const QString& caption, QWidget* content, QLabel** captionLabel = nullptr);

    QLabel* m_statusLabel = nullptr;
    QLabel* m_unitLabel = nullptr;
    QComboBox* m_unitCombo = nullptr;
    QHash<QString, QLabel*> m_infoLabels;
    QLabel* m_voltageWaveTitle = nullptr;
    QLabel* m_currentWaveTitle = nullptr;
    HarmonicWidget* m_voltageChart = nullptr;
    HarmonicWidget* m_currentChart = nullptr;
    WaveformView* m_voltageWave = nullptr;
    WaveformView* m_currentWave = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_exportBtn = nullptr;
};
