#pragma once

#include "meterdevice.h"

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
// "multRowsLabel", "multClearBtn", "multExportBtn", "multTable".
class MultiMeterPanel : public QWidget
{
    Q_OBJECT
public:
    explicit MultiMeterPanel(QWidget* parent = nullptr);
    ~MultiMeterPanel() override;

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

signals:
    // Emitted in serial mode just before the page opens its serial port.
    void aboutToConnect();
    // A TCP connect has ended: every attempt succeeded or failed, the boxes were shown.
    void connectFinished();
    // A sampling run began (the rows of the meters start afresh) or ended; every row in
    // between is announced as it is taken, before the table shows it.
    void samplingStarted();
    void samplingStopped();
    void sampleRowTaken(int meterIndex, const SampleRow& row);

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
    void resetTable();
    void onTcpConnectFinished(const QStringList& failures);
    void onSampleTaken(int meterIndex, const SampleRow& row);
    void startPolling();
    void stopSamplingRun();

    MultiMeterSession* m_session = nullptr;
    QVector<MeterDevice> m_configured;
    QStringList m_columns;

    QComboBox* m_modelCombo = nullptr;
    QComboBox* m_linkCombo = nullptr;
    QLabel* m_portLabel = nullptr;
    QComboBox* m_portCombo = nullptr;
    QPushButton* m_refreshBtn = nullptr;
    QPushButton* m_setupBtn = nullptr;
    QPushButton* m_connectBtn = nullptr;
    QLabel* m_onlineLabel = nullptr;
    QLabel* m_rowsLabel = nullptr;
    QPushButton* m_clearBtn = nullptr;
    QPushButton* m_exportBtn = nullptr;
    QPushButton* m_sampleBtn = nullptr;
    QTableWidget* m_table = nullptr;
};
