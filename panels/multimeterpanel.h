#pragma once

#include "meterdevice.h"
#include "multirowfeed.h"
#include "runinfo.h"

#include <QVector>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class MultiMeterSession;

// The multi-meter page with its own links and its own connection bar. The polling and
// sampling run in MultiMeterSession; the page starts them and shows what they report.
//
// Both bars are "infoBar"; the connect and the sampling button are "primaryBtn" (the style
// sheet's names). Everything else has a "mult..." object name for tests: "multModelCombo",
// "multLinkCombo", "multPortCombo", "multRefreshBtn", "multSetupBtn", "multOnlineLabel",
// "multRowsLabel", "multClearBtn", "multExportBtn", "multTable", "multLinkLabel" (lost
// links and their reconnection, in words).
//
// The rows of a run stay until the operator clears them or starts a new run: edits of
// the list, disconnects and reconnects keep them, and so does a model change (the table
// keeps the run's columns until then).
class MultiMeterPanel : public QWidget
{
    Q_OBJECT
public:
    explicit MultiMeterPanel(QWidget* parent = nullptr);
    ~MultiMeterPanel() override;

    // Connected, or reconnecting a lost link by itself.
    bool isConnected() const;
    bool isTcpMode() const;
    void disconnectAll();

    void pollRealtime();
    void sampleOneMeter(int index);

    const QVector<MeterDevice>& configuredMeters() const { return m_configured; }
    MultiMeterSession* session() const { return m_session; }
    QString modelName() const;
    QString portName() const;
    // The headers of the page's export: "时间", "设备", "地址", then the value columns.
    QStringList exportHeaders() const;
    // The info the page's export writes: that of the run its rows come from.
    void setRunInfo(const RunInfo& info) { m_runInfo = info; }
    // For the window's keyboard shortcuts, which do what these buttons do.
    QPushButton* connectButton() const { return m_connectBtn; }
    QPushButton* samplingButton() const { return m_sampleBtn; }

    // The rows of the run begun with the journal run token wait for its commits before
    // the table shows them (token 0: they show as taken). showJournaledRows releases the
    // first count rows of that run; rowsUnjournaled releases everything (the journal
    // failed).
    void holdRowsForJournal(int token);
    void showJournaledRows(int token, qint64 count);
    void rowsUnjournaled();

signals:
    // Emitted in serial mode just before the page opens its serial port.
    void aboutToConnect();
    // A TCP connect has ended: every attempt succeeded or failed, the boxes were shown.
    void connectFinished();
    // A sampling run began (the rows of the meters start afresh) or ended; every row in
    // between is announced as it is taken, before the table shows it. runIndex is the
    // meter's place among the meters of the run (MultiMeterSession::runMeters).
    void samplingStarted();
    void samplingStopped();
    void sampleRowTaken(int runIndex, const SampleRow& row);

public slots:
    void refreshPorts();
    void onDeviceSetup();
    void onConnectClicked();
    void onSampling(bool start);
    void onClearSamples();
    void onExportSamples();
    void takeSample();
    void onModelChanged();
    void onLinkModeChanged();

private:
    void buildUi();
    void restoreSettings();
    void loadDevices();
    void saveDevices();
    void rebuildColumns();
    void updateLinkModeUi();
    void updateOnlineCount();
    void updateRowCount();
    void updateConnectButton();
    void setSamplingButtonIdle();
    void onTcpConnectFinished(const QStringList& failures);
    void onSampleTaken(int runIndex, const SampleRow& row);
    void scheduleFlush();
    void flushRows();
    void updateLinkState();
    void rebuildColumnsIfStale();
    void showEvent(QShowEvent* event) override;
    void startPolling();
    void stopSamplingRun();

    MultiMeterSession* m_session = nullptr;
    QVector<MeterDevice> m_configured;
    QStringList m_columns;
    bool m_columnsStale = false;   // the model changed while rows of the old one were held
    MultiRowFeed m_feed;
    int m_feedToken = 0;
    bool m_flushQueued = false;

    QComboBox* m_modelCombo = nullptr;
    QComboBox* m_linkCombo = nullptr;
    QLabel* m_portLabel = nullptr;
    QComboBox* m_portCombo = nullptr;
    QPushButton* m_refreshBtn = nullptr;
    QPushButton* m_setupBtn = nullptr;
    QPushButton* m_connectBtn = nullptr;
    QLabel* m_onlineLabel = nullptr;
    QLabel* m_rowsLabel = nullptr;
    QLabel* m_linkLabel = nullptr;
    QPushButton* m_clearBtn = nullptr;
    QPushButton* m_exportBtn = nullptr;
    QPushButton* m_sampleBtn = nullptr;
    QTableWidget* m_table = nullptr;
    RunInfo m_runInfo;
};
