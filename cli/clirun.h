#pragma once

#include "clioptions.h"
#include "deviceprofile.h"
#include "meterdevice.h"
#include "metersession.h"
#include "recordtable.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

class MultiMeterSession;
class QFile;
class QTimer;
class QTextStream;
class SampleJournal;
class QueuedTransport;
class Transport;

// The connect sequence's waits for a run: --settle when given; else none over TCP, and
// the window's after a serial port opens (a meter on a line may need them).
MeterSession::ConnectTiming connectTimingFor(const CliOptions& options);

// One run of the command-line tool: connects the meter session with the options, runs the
// command, and ends the event loop with the exit code. Data goes to stdout or the file,
// progress and messages to stderr.
class CliRun : public QObject
{
    Q_OBJECT
public:
    explicit CliRun(const CliOptions& options, QObject* parent = nullptr);
    ~CliRun() override;

    // Starts the run; the exit code comes through finished (and QCoreApplication::exit).
    void start();
    // Ctrl-C or SIGTERM: a sampling run ends cleanly and writes its file; anything else
    // stops at once with the link closed.
    void interrupt();

signals:
    void finished(int exitCode);

private:
    void onConnected();
    void runCommand();
    void finish(int code, const QString& message = QString());
    void say(const QString& line);
    void progress(int done, int total);
    // --log: opened once; false (the run finished) when it cannot be written.
    bool openLog();
    // Every frame and link error of link into the --log file, after prefix.
    void logLink(Transport* link, const QString& prefix = QString());

    // clirun_commands.cpp
    void runInfo();
    void runLogging();
    void runHarmonics();
    void runRecords();
    void startRecordRead();
    // clirun_sample.cpp
    void runSampling(bool toFile);
    void onSample(const QDateTime& time, const QHash<QString, float>& values);
    // Ends the run: its file is written (endSampling), also before the first tick.
    void stopSampling();
    void endSampling();
    bool writeSampleFile(QString* error);
    void printSampleRow(const QStringList& row);
    // clirun_multi.cpp
    void startMulti();
    void endMulti();
    void takeLinkLog(QueuedTransport* link, const QString& prefix);
    void keepMultiRow(int runIndex, const SampleRow& taken);
    // clirun_scan.cpp
    void startScan();
    // clirun_params.cpp
    void runParams();
    void paramsGet(const QVector<RegisterDef>& defs, bool toFile);
    void paramsSet();
    void paramsLoad();
    void writeParams(const QVector<QPair<RegisterDef, QString>>& values);

    QVector<RegisterDef> selectParams(const QStringList& keys, QString* error) const;

    CliOptions m_options;
    std::shared_ptr<DeviceProfile> m_profile;
    MeterSession* m_session = nullptr;
    QFile* m_log = nullptr;
    QTextStream* m_out = nullptr;
    bool m_connected = false;
    bool m_finished = false;
    bool m_interrupted = false;
    bool m_terminal = false;
    bool m_progressTerminal = false;
    int m_lastPercent = -1;

    // Device information of the connect sequence.
    QVector<QPair<QString, QString>> m_info;
    QString m_mismatch;
    QString m_infoFailure;
    bool m_infoKnown = false;

    // Sampling.
    QStringList m_headers;
    QVector<QStringList> m_rows;
    int m_wanted = 0;
    int m_printed = 0;
    QTimer* m_stall = nullptr;
    QTimer* m_sampleStart = nullptr;   // waits for the link to be idle before the first tick
    bool m_stalled = false;
    bool m_toFile = false;
    SampleJournal* m_journal = nullptr;
    int m_journalToken = 0;

    // Several meters.
    MultiMeterSession* m_multi = nullptr;
    QStringList m_multiColumns;
    // The run's rows as sample rows (every digit, milliseconds), by the run's meter index.
    QVector<QVector<SampleRow>> m_multiRows;

    // Settings read one after the other.
    std::function<void()> m_paramStep;

    // Stored records.
    RecordTable m_records;
    bool m_recordsStarted = false;
};
