#pragma once

#include "deviceprofile.h"
#include "journalconfig.h"
#include "recordlayout.h"
#include "recordop.h"
#include "samplerow.h"
#include "samplestore.h"
#include "transport.h"
#include "userprompt.h"

#include <QHash>
#include <QMap>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolButton;
class QWidget;

class JournalRunsDialog;
class SampleJournal;
struct SampleRow;
class SerialTransport;
class TcpTransport;
class RealtimePanel;
class ParamPanel;
class WaveformPanel;
class HarmonicPanel;
class MultiMeterPanel;
class RecordPanel;
class QueuedTransport;
class Reconnector;
class FramesPane;
class LinkCountersDialog;

// The single-meter window: owns both links, the current profile, the six pages and the
// state of every long procedure. Its procedures live in mainwindow_<concern>.cpp.
//
// Object names of the connection bar (for the style sheet and for tests): "appBar",
// "appTitle", "barLabel" (captions), "primaryBtn" (connect button), "navList", and
// "modelCombo", "linkModeCombo", "languageCombo", "aboutBtn", "serialGroup", "portCombo",
// "refreshBtn", "baudCombo", "netGroup", "ipEdit", "netPortSpin", "addrSpin",
// "pageStack", "connStateLabel".
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Display text of a measured value, C locale.
    static QString formatValue(float v);

    // The request pipeline: every single-meter exchange goes through these two.
    Transport* currentLink() const;
    void enqueueRead(quint16 start, quint16 count, ResponseHandler onResponse, ErrorHandler onError);
    void enqueueWrite(quint16 start, const QVector<quint16>& values, ResponseHandler onResponse,
                      ErrorHandler onError);

    // Closes without asking anyone: a SIGTERM or the end of the session. Rows the journal
    // has not taken by then go to a rescue file.
    void closeUnattended();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void refreshPorts();
    void onConnectClicked();
    void onConnected(bool ok);
    void showAbout();
    void onParamRead(ushort addr);
    void onParamWrite(ushort addr, QString valueStr);
    void onSampling(bool start);
    void onExport();
    void onClearSamples();
    void takeSample();
    void onSampleUnitChanged(int idx);
    void onHarmonicUnitChanged(int idx);
    void onHarmonicRead();
    void onHarmonicExport();
    void onLinkModeChanged();
    void onRecordRead(bool includeHarmonics);
    void onRecordCancel();
    void onRecordExport();
    void onRecordClear();
    void onRecordControl(int action);
    void onLanguageChanged(int index);

private:
    void buildUi();
    QWidget* buildAppBar();
    QWidget* buildBody();
    void wirePages();
    void onNavRowChanged(int row);

    void loadSettings();
    void saveSettings();
    // Stop polling, save the settings, close the link: a close, or a restart.
    void prepareToClose();

    void applyProfile();
    void runPageInit();
    void queueReadInfo();
    void startPolling();
    void stopPolling();
    void pollRealtime();
    // The realtime decode of one block reply: lastValues and the realtime page.
    void decodeRealtimeBlock(const QVector<RegisterDef>& regs, quint16 start, const QByteArray& reply);

    // What the connection label says; reconnecting and link counters build on it.
    enum class ConnState { Disconnected, Connected, NoResponse, Reconnecting };
    struct PollCycle
    {
        int pending = 0;
        int generation = 0;
        bool answered = false;
        QMap<QString, QString> texts;
    };
    void setConnState(ConnState state);
    void finishPollBlock(PollCycle& cycle);
    void onModelSelected();

    void readParam(quint16 addr, std::function<void(const QString&)> done);
    // False when the value lies outside the setting's range and the operator, asked,
    // does not want it written.
    bool confirmParamRange(const RegisterDef& def, const QString& valueStr);
    static UserPrompt::Prompt paramRangePrompt(const RegisterDef& def, const QString& valueStr);
    void onParamWriteChanged();
    void writeChangedNext();
    void writeChangedRowDone();
    void endWriteChanged(const QString& format);
    void onParamSave();
    void onParamLoad();
    struct WriteChanged
    {
        bool running = false;
        int generation = 0;
        QVector<QPair<quint16, QVector<quint16>>> queue;
        int next = 0;
        int written = 0;
        int refused = 0;
        int failed = 0;
        int skipped = 0;
        int readBacksPending = 0;
        int timeoutsInRow = 0;
    };
    void onParamReadAllStarted();
    void onParamReadAllQueued();
    void readAllNext();
    void endReadAll(const QString& format);
    struct ReadAll
    {
        bool collecting = false;
        bool running = false;
        int generation = 0;
        QVector<quint16> queue;
        int next = 0;
        int read = 0;
        int failed = 0;
        int timeoutsInRow = 0;
    };

    void queueHarmonicBlocks();
    void startWaveChunks();
    void finishHarmonicRead();

    // Stops polling and sampling and abandons a harmonic read: the record procedures
    // need the meter to themselves.
    void takeMeterForRecords();
    void recProbeHeader();
    void recProbeFirstRecord();
    void planReadOps();
    void recRunOps();
    void deliverPage();
    void recFinish(const QString& message);
    void abortRecordRead();
    void recControlFinish(const QString& message);
    void recRefreshSwitchState();

    void completeSample();

    // Link health (mainwindow_linkhealth.cpp): reconnecting by itself after a link was
    // lost without the operator, the link counters, the frames pane.
    void buildLinkHealth();
    void scheduleConnectSequence();
    void onLinkUp();
    void onLinkLost();
    void onReconnectDue(int attempt);
    void onReconnectFinished(bool ok);
    // The operator's disconnect, a link-mode or model change: no reconnect follows; ends
    // a reconnect under way. True when one was under way.
    bool cancelReconnect();
    QString reconnectingText() const;
    void onAutoReconnectToggled(bool on);
    void onFramesPaneToggled(bool open);
    void onShowLinkCounters();
    QueuedTransport* countersLink() const;
    struct LinkTarget
    {
        bool net = false;
        QString host;
        quint16 port = 0;
        QString portName;
        int baud = 0;
    };

    // The sampling journal (mainwindow_journal.cpp).
    void startJournal();
    void journalBeginRun();
    void journalEndRun();
    void showSamplesUpTo(qint64 count);
    void onJournalCommitted(int token, qint64 count);
    void onJournalHealth(bool ok, const QString& reason);
    void offerAbandonedRuns();
    void offerNextRun();
    void onJournalRescued(const QString& copyPath, int runs, qint64 rows, qint64 lostRows, const QString& reason);
    void onJournalRuns();
    void exportJournalRun(const JournalRun& run, std::function<void(bool written)> done);
    // False while rows still wait for the journal: the close waits, or the operator chose
    // to keep the window open.
    bool journalLetsClose();
    void waitForJournalThenClose(bool limited);
    bool exportWaitingRows();
    bool keepWaitingRows(QStringList* paths, QString* error);
    // The multi-meter page's runs (mainwindow_multijournal.cpp).
    void wireMultiMeterJournal();
    void onMultiSamplingStarted();
    void onMultiSamplingStopped();
    void onMultiSampleRow(int meterIndex, const SampleRow& row);

    SerialTransport* m_serial = nullptr;
    TcpTransport* m_tcp = nullptr;
    bool m_netMode = false;
    std::shared_ptr<DeviceProfile> m_profile;
    quint8 m_slaveAddr = 1;

    QComboBox* m_modelCombo = nullptr;
    QComboBox* m_linkModeCombo = nullptr;
    QComboBox* m_languageCombo = nullptr;
    QComboBox* m_portCombo = nullptr;
    QComboBox* m_baudCombo = nullptr;
    QSpinBox* m_addrSpin = nullptr;
    QWidget* m_serialGroup = nullptr;
    QWidget* m_netGroup = nullptr;
    QLineEdit* m_ipEdit = nullptr;
    QSpinBox* m_netPortSpin = nullptr;
    QPushButton* m_connectBtn = nullptr;
    QLabel* m_connStateLabel = nullptr;
    QWidget* m_appBar = nullptr;

    QListWidget* m_navList = nullptr;
    QStackedWidget* m_pageStack = nullptr;

    RealtimePanel* m_realtimePanel = nullptr;
    ParamPanel* m_paramPanel = nullptr;
    WaveformPanel* m_waveformPanel = nullptr;
    HarmonicPanel* m_harmonicPanel = nullptr;
    MultiMeterPanel* m_multiMeterPanel = nullptr;
    RecordPanel* m_recordPanel = nullptr;

    QTimer* m_pollTimer = nullptr;
    bool m_polling = false;
    QHash<QString, float> m_lastValues;

    QStringList m_sampleHeaders;
    SampleStore m_samples;
    QTimer* m_sampleTimer = nullptr;
    bool m_sampling = false;
    int m_sampleUnit = 0;
    int m_sampleRun = 0;   // responses of an earlier run never complete a row of this one
    bool m_sampleRetryPending = false;

    bool m_harmonicBusy = false;
    int m_harmonicGeneration = 0;
    HarmonicLayout m_harmonicLayout;
    int m_harmonicPending = 0;
    int m_chunkPending = 0;
    QVector<float> m_voltageRatios;
    QVector<float> m_currentRatios;
    QHash<QString, QString> m_harmonicInfo;
    QVector<float> m_voltageWave;
    QVector<float> m_currentWave;
    float m_waveScaleU = 0;
    float m_waveScaleI = 0;
    float m_waveOffsetU = 0;
    float m_waveOffsetI = 0;
    QStringList m_harmonicHeaders;
    QVector<QStringList> m_harmonicRows;

    RecordLayout m_recLayout;
    QVector<RecordField> m_readFields;
    QVector<RegisterSegment> m_readSegments;
    QVector<RecordOp> m_readOps;
    QVector<quint16> m_pageBuffer;
    bool m_readBusy = false;
    bool m_cancelRequested = false;
    bool m_includeHarmonics = false;
    bool m_pagePending = false;
    int m_generation = 0;
    int m_opIndex = 0;
    int m_currentPage = 0;
    int m_currentPageRecords = 0;
    int m_recordsToRead = 0;
    int m_pagesToRead = 0;
    int m_totalWritten = 0;
    int m_oldestSlot = 0;
    int m_newestPage = 0;
    bool m_storeWrapped = false;

    bool m_controlBusy = false;

    ConnState m_connState = ConnState::Disconnected;
    Transport* m_connLink = nullptr;
    int m_pollGeneration = 0;
    QVector<RegisterDef> m_pollRegisters;
    QVector<RegisterBlock> m_pollBlocks;
    ReadAll m_readAll;

    Reconnector* m_reconnector = nullptr;
    bool m_keepConnected = false;   // the operator connected and did not disconnect
    LinkTarget m_linkTarget;
    QCheckBox* m_autoReconnectBox = nullptr;
    QToolButton* m_framesBtn = nullptr;
    QDockWidget* m_framesDock = nullptr;
    FramesPane* m_framesPane = nullptr;
    LinkCountersDialog* m_countersDialog = nullptr;
    QVector<QMetaObject::Connection> m_framesConnections;
    bool m_framesDockSized = false;

    SampleJournal* m_journal = nullptr;
    QPointer<JournalRunsDialog> m_journalDialog;
    QLabel* m_journalLabel = nullptr;
    int m_journalToken = 0;
    int m_multiJournalToken = 0;
    // While the journal works, the table shows a row once it is committed, so that a
    // killed program never showed a row the journal lacks; while it fails, at once.
    bool m_journalHolds = false;
    bool m_journalWasOff = false;
    int m_shownSamples = 0;
    // The chart point of each row not shown yet, with the unit it was taken for: the
    // chart and the table show the same samples.
    QVector<QPair<int, TrendPoint>> m_pendingPoints;
    qint64 m_runRows = 0;         // rows of the current run, cleared ones included
    qint64 m_runRowsCleared = 0;  // rows of the run before m_samples' first
    QVector<JournalRun> m_recoveryOffers;
    // Closing: the journal is given a moment to take the last rows before anyone is asked.
    QTimer* m_closeWaitTimer = nullptr;
    bool m_closeWaitExpired = false;
    bool m_closeWhenWritten = false;
    bool m_unattendedClose = false;

    WriteChanged m_writeChanged;
    int m_writeChangedGeneration = 0;
};
