#pragma once

#include "deviceprofile.h"

#include <QStringList>
#include <QVector>
#include <QWidget>
#include <memory>

class JournalReader;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;
class QToolButton;
class SampleTableModel;
class WaveformWidget;

// The sampling and trend page. Passive: it emits requests and the main window pushes
// rows and counts back. The chart is drawn from the table's rows: any column can be
// plotted, and a unit switch redraws the whole run with the other unit's values.
//
// Object names (for the style sheet and for tests): "primaryBtn" (start/stop),
// "intervalSpin", "exportBtn", "countLabel", "clearBtn", "sampleTable",
// "journalBtn" (the journaled runs), "runInfoBtn" (the test info), "unitCombo", "chV", "chI", "chP", "xWindowSpin",
// "channelsBtn" (more channels), "axisCombo" (time or sample number), "allBtn",
// "followBtn", "saveImageBtn", "hintLabel", "wavePanel" (the chart), "storeNotice"
// (where the rows are held when that is not the journal).
class WaveformPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TimeColumnWidth = 200;
    static constexpr int RowHeight = 30;

    explicit WaveformPanel(QWidget* parent = nullptr);

    void setHeaders(const QStringList& headers);
    // A row the journal does not hold (yet): kept in memory.
    void addRow(const QStringList& row);
    // The page's rows are read from this run of the journal, the run's row firstSeq
    // being the page's first.
    void attachJournal(std::shared_ptr<JournalReader> reader, qint64 runId, qint64 firstSeq);
    // A row the journal holds, the page's next.
    void addJournalRow(const QStringList& row);
    // The journal holds the page's first `count` rows now (after it failed for a while).
    void setJournaledRows(qint64 count);
    // Shows a stored run of rowCount rows; the headers and registers are the run's.
    bool showJournalRun(std::shared_ptr<JournalReader> reader, qint64 runId, qint64 rowCount);
    // The rows shown, for the export: row i's texts, empty when the journal cannot give
    // them (readError() says why).
    int rowCount() const;
    QStringList rowAt(int index) const;
    QString readError() const;
    // Says where the rows are held when that is not the journal; empty hides it.
    void setStoreNotice(const QString& text);
    void clearTable();
    void setSampling(bool on);
    void setCount(int n);
    int intervalSeconds() const;
    void setUnits(const QStringList& labels);
    // The columns after the time, one per register, and the units' name prefixes: what
    // the chart can plot and which columns are the default voltage, current and power.
    void setRegisters(const QVector<RegisterDef>& registers, const QVector<UnitPrefix>& metrics);
    // The rows feed the chart; this only says that the curve is live.
    void appendPoint(float v, float i, float p);
    void setHint(const QString& text);
    void clearChart();
    // The tool-tip of "测试信息…": the info the next run takes.
    void setRunInfoSummary(const QString& summary);
    void saveSettings();
    void loadSettings();

signals:
    void samplingRequested(bool start);
    void exportRequested();
    void clearSamplesRequested();
    void journalRequested();
    void runInfoRequested();
    void unitChanged(int index);

private:
    QWidget* buildTopBar();
    QWidget* buildTablePane();
    QWidget* buildChartPane();
    void onStartStopClicked();
    void onUnitIndexChanged(int index);
    void onSaveImage();
    void onStale();
    void rebuildChannels();
    void plotRow(const QStringList& row);
    void afterRowAdded();
    void fillChannelMenu();
    void setLiveHint(bool live);

    QSpinBox* m_intervalSpin = nullptr;
    QPushButton* m_startBtn = nullptr;
    QPushButton* m_exportBtn = nullptr;
    QPushButton* m_clearBtn = nullptr;
    QPushButton* m_runInfoBtn = nullptr;
    QLabel* m_countLabel = nullptr;
    QTableView* m_table = nullptr;
    SampleTableModel* m_model = nullptr;
    WaveformWidget* m_chart = nullptr;
    QLabel* m_unitLabel = nullptr;
    QComboBox* m_unitCombo = nullptr;
    QCheckBox* m_channelBoxes[3] = {nullptr, nullptr, nullptr};
    QSpinBox* m_xWindowSpin = nullptr;
    QLabel* m_hintLabel = nullptr;
    QLabel* m_storeNotice = nullptr;
    QToolButton* m_channelsBtn = nullptr;
    QPushButton* m_followBtn = nullptr;
    QTimer* m_staleTimer = nullptr;
    QVector<RegisterDef> m_registers;
    QVector<UnitPrefix> m_metrics;
    QVector<int> m_extraColumns;   // plotted beside the default three, table columns
    QVector<int> m_plotColumns;    // the chart's channels' table columns (-1: no such column)
    bool m_sampling = false;
};
