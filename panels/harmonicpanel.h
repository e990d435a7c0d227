#pragma once

#include <QHash>
#include <QStringList>
#include <QVector>
#include <QImage>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class HarmonicWidget;
class WaveformView;

// The harmonic page. Passive: it emits requests and the main window pushes the
// results of a harmonic read back.
//
// Object names for tests: "harmUnitCombo", "primaryBtn" (read), "harmStatusLabel",
// "harmExportBtn", "harmImageBtn", "harmVoltageChart", "harmCurrentChart", "harmVoltageWave",
// "harmCurrentWave", "harmVoltageWaveTitle", "harmCurrentWaveTitle", "harmTable",
// "harmProgress", "harmCancelBtn", "harmChartTabs", "harmSplitter", and per summary key (as in summaryKeys()) "harmItem:<key>"
// (caption, value and unit), "harmInfo:<key>" (the value) and "harmUnit:<key>".
class HarmonicPanel : public QWidget
{
    Q_OBJECT
public:
    explicit HarmonicPanel(QWidget* parent = nullptr);

    // The summary items shown in the strip, in their order, with their captions.
    static QStringList summaryKeys();
    // How many columns of the summary strip fit the width: as many as fit (each column as
    // wide as its widest item), then as few as keep that number of rows.
    static int summaryColumns(const QVector<int>& itemWidths, int spacing, int available);

    // Only the summary items the meter has are shown (keys as in summaryKeys()).
    void setSummaryKeys(const QStringList& keys);
    void setUnits(const QStringList& labels);
    int currentUnit() const;
    void setCurrentUnit(int index);
    void setStatus(const QString& text);
    // A read runs: its progress and the cancel show beside the read button.
    void setBusy(bool busy);
    void setProgress(int done, int total);
    void setWavePoints(int n);
    void setTable(const QStringList& headers, const QVector<QStringList>& rows);
    void setInfo(const QHash<QString, QString>& info);
    void setVoltageRatios(const QVector<float>& values);
    void setCurrentRatios(const QVector<float>& values);
    void setWaves(const QVector<float>& voltage, const QVector<float>& current);
    // Nothing of an earlier read (or meter) stays on the page: table, summary, bars and
    // waveforms are emptied; the status line is the caller's.
    void clearResult();
    // The bar charts and the waveforms in one picture, as shown ("保存图片").
    QImage chartsImage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void readRequested();
    void exportRequested();
    void cancelRequested();
    void unitChanged(int index);

private:
    void onSaveImage();
    QWidget* buildCommandBar();
    QWidget* buildSummaryStrip();
    void arrangeSummary();
    QWidget* captioned(const QString& caption, QWidget* content, QLabel** captionLabel = nullptr);

    QLabel* m_statusLabel = nullptr;
    QLabel* m_unitLabel = nullptr;
    QComboBox* m_unitCombo = nullptr;
    QHash<QString, QLabel*> m_infoLabels;
    QWidget* m_strip = nullptr;
    QGridLayout* m_stripGrid = nullptr;
    QVector<QWidget*> m_summaryItems;
    int m_summaryColumns = 0;
    QLabel* m_voltageWaveTitle = nullptr;
    QLabel* m_currentWaveTitle = nullptr;
    HarmonicWidget* m_voltageChart = nullptr;
    HarmonicWidget* m_currentChart = nullptr;
    WaveformView* m_voltageWave = nullptr;
    WaveformView* m_currentWave = nullptr;
    QTableWidget* m_table = nullptr;
    QTabWidget* m_chartTabs = nullptr;
    QPushButton* m_exportBtn = nullptr;
    QPushButton* m_readBtn = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};
