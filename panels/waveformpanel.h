#pragma once

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class SampleTableModel;
class WaveformWidget;

// The sampling and trend page. Passive: it emits requests and the main window pushes
// rows, counts and chart points back.
//
// Object names (for the style sheet and for tests): "primaryBtn" (start/stop),
// "intervalSpin", "exportBtn", "countLabel", "clearBtn", "sampleTable",
// "journalBtn" (the journaled runs), "unitCombo", "chV", "chI", "chP", "xWindowSpin", "hintLabel", "wavePanel" (the chart).
class WaveformPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TimeColumnWidth = 200;
    static constexpr int RowHeight = 30;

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
    void journalRequested();
    void unitChanged(int index);

private:
    QWidget* buildTopBar();
    QWidget* buildTablePane();
    QWidget* buildChartPane();
    void onStartStopClicked();

    QSpinBox* m_intervalSpin = nullptr;
    QPushButton* m_startBtn = nullptr;
    QPushButton* m_exportBtn = nullptr;
    QPushButton* m_clearBtn = nullptr;
    QLabel* m_countLabel = nullptr;
    QTableView* m_table = nullptr;
    SampleTableModel* m_model = nullptr;
    WaveformWidget* m_chart = nullptr;
    QLabel* m_unitLabel = nullptr;
    QComboBox* m_unitCombo = nullptr;
    QCheckBox* m_channelBoxes[3] = {nullptr, nullptr, nullptr};
    QSpinBox* m_xWindowSpin = nullptr;
    QLabel* m_hintLabel = nullptr;
};
