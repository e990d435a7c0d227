#pragma once

#include "deviceprofile.h"
#include "harmonicworkbook.h"
#include "journalconfig.h"
#include "metersession.h"
#include "rtuframe.h"
#include "runinfo.h"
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
class JournalReader;
class SampleJournal;
struct SampleRow;
class MeterScan;
class SerialTransport;
class TcpTransport;
class RealtimePanel;
class ParamPanel;
class WaveformPanel;
class HarmonicPanel;
class MultiMeterPanel;
class RecordPanel;
class QueuedTransport;
class FramesPane;
class LinkCountersDialog;

// The single-meter window: builds the pages, wires them to the meter session (which owns
// the links and runs every procedure), asks the operator and shows messages.
//
// Object names of the connection bar (for the style sheet and for tests): "appBar",
// "appTitle", "barLabel" (captions), "primaryBtn" (connect button), "navList", and
// "modelCombo", "linkModeCombo", "languageCombo", "aboutBtn", "serialGroup", "portCombo",
// "refreshBtn", "baudCombo", "netGroup", "ipEdit", "netPortSpin", "addrSpin",
// "pageStack", "connStateLabel".
class QSerialPortInfo;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // When the pages other than the realtime and settings pages are built: in the
    // constructor, or in idle time after the window's first paint (the program's start),
    // or earlier when anything needs them (a click, a key, a close, ensurePages()).
    enum class PageBuild { AtOnce, AfterFirstPaint };

    explicit MainWindow(QWidget* parent = nullptr, PageBuild pages = PageBuild::AtOnce);
    ~MainWindow() override;

    // Builds the pages not built yet; every page exists afterwards.
    void ensurePages();
    bool pagesBuilt() const { return m_latePagesBuilt; }

    // Display text of a measured value, C locale.
    static QString formatValue(float v);

    MeterSession* session() const { return m_session; }
    // The request pipeline of the session.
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
    void onScanClicked();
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
    void onRecordContinue();
    void onRecordExport();
    void onRecordClear();
    void onRecordControl(int action);
    void onLanguageChanged(int index);

private:
    void buildUi();
    void fillPorts(const QList<QSerialPortInfo>& ports);
    QWidget* buildAppBar(QWidget* parent);
    QWidget* buildBody(QWidget* parent);
    void wirePages();
    void wireSession();
    // The pages built late (mainwindow_pages.cpp): made, wired, given the model and their
    // settings; in the constructor or after the first paint.
    static constexpr int FirstLatePageRow = 1;   // the settings page and those after it
    void buildLatePages();
    void watchForFirstPaint();
    void wireLatePages();
    void wireSessionToLatePages();
    void applyProfileToLatePages(const DeviceProfile& profile);
    void loadLatePageSettings();
    // The long procedures' progress, cancel and outcome on their pages.
    void wireProgressToLatePages();
    // A connect whose information read got no usable answer: what to check, and the scan.
    void showConnectHint(ConnectHint::Kind kind);
    void onNavRowChanged(int row);

    void loadSettings();
    void saveSettings();
    // Size and position: the stored ones where they fit this screen, else fitted to it.
    void placeWindow();
    // Size, position and the splitters, at closing.
    void saveWindowLayout();
    // Applies the stored splitter states under root, each splitter once.
    void restoreSplitters(QWidget* root);
    // Stop polling, save the settings, close the link: a close, or a restart.
    void prepareToClose();

    void applyProfile();
    void onModelSelected();
    // The meter logs: reading its store is refused with the box; true when refused.
    bool refuseWhileLogging();
    // A connect drops the held stored records: asked first when no export has them.
    bool keepUnexportedRecords();
    // The meter names another model: the operator chooses the register map, or leaves.
    void onModelMismatch(const QString& selected, const QString& reported);
    void showHealth(MeterSession::Health health);

    // False when the value lies outside the setting's range and the operator, asked,
    // does not want it written.
    bool confirmParamRange(const RegisterDef& def, const QString& valueStr);
    static UserPrompt::Prompt paramRangePrompt(const RegisterDef& def, const QString& valueStr);
    void onParamValueRead(quint16 addr, const RegisterVector& words);
    void onParamWriteChanged();
    void onParamSave();
    void onParamLoad();
    void onParamReadAllStarted();
    void onParamReadAllQueued();

    void onSampleCompleted(const QDateTime& time, const QHash<QString, float>& values);
    void onHarmonicResult();
    // The harmonic page and the export forget the last read (a new read, another meter).
    void clearHarmonicResult();

    // Link health (mainwindow_linkhealth.cpp): the auto-reconnect switch, the link
    // counters, the frames pane.
    void buildLinkHealth();
    QString reconnectingText() const;
    void onAutoReconnectToggled(bool on);
    void onFramesPaneToggled(bool open);
    void onShowLinkCounters();
    QueuedTransport* countersLink() const;

    // The sampling journal (mainwindow_journal.cpp).
    void startJournal();
    void journalBeginRun();
    void journalEndRun();
    void showSamplesUpTo(qint64 count);
    void showUnshownInMemory();
    void showNextRow(bool journaled);
    void onJournalRunStored(int token, qint64 runId);
    void updateStoreNotice();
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
    // Keyboard shortcuts (mainwindow_keys.cpp).
    void buildShortcuts();
    void onConnectKey();
    void onSamplingKey();
    void onExportKey();
    // The shortcuts as the About box lists them.
    static QString shortcutsAboutHtml();

    // The test info (mainwindow_runinfo.cpp).
    void wireRunInfo();
    void wireRunInfoToLatePages();
    void onRunInfoRequested();
    void showRunInfo();

    // The multi-meter page's runs (mainwindow_multijournal.cpp).
    void wireMultiMeterJournal();
    void onMultiSamplingStarted();
    void onMultiSamplingStopped();
    void onMultiSampleRow(int meterIndex, const SampleRow& row);

    MeterSession* m_session = nullptr;
    MeterScan* m_meterScan = nullptr;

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
    bool m_latePagesBuilt = false;

    QStringList m_sampleHeaders;
    // Rows taken that the page does not show yet: they wait for the journal's commit.
    QList<QStringList> m_unshownRows;
    // The page reads its rows back from the journal through this (SQLite journals).
    std::shared_ptr<JournalReader> m_journalReader;
    QString m_journalReaderError;
    bool m_sampling = false;
    int m_sampleUnit = 0;

    // The last harmonic read, for the export: everything of one read, or nothing.
    HarmonicResult m_harmonicResult;

    bool m_readAllCollecting = false;
    QVector<QPair<quint16, quint16>> m_readAllQueue;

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
    qint64 m_runRowsCleared = 0;  // rows of the run before the page's first
    QVector<JournalRun> m_recoveryOffers;
    // Closing: the journal is given a moment to take the last rows before anyone is asked.
    QTimer* m_closeWaitTimer = nullptr;
    bool m_closeWaitExpired = false;
    bool m_closeWhenWritten = false;
    bool m_unattendedClose = false;

    // The info the next run takes, and the one of the run the sampling page shows.
    RunInfo m_runInfo;
    RunInfo m_samplesRunInfo;

};
