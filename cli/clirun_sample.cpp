/*
 * Runs the watch and sample commands on one meter. runSampling sets up the optional journal, the
 * timers and the signal connections, then waits for a quiet link before it starts the sampler.
 * onSample turns each completed sample into a row, which is printed for watch or kept in m_rows
 * for the file. A reached count, an elapsed duration or a stall stops the sampler, whose stopped
 * signal leads to endSampling. There the file is written, if one is wanted, and the exit code
 * chosen.
 */
#include "clirun.h"

#include "catalog.h"
#include "clioutput.h"
#include "journalconfig.h"
#include "metersession.h"
#include "samplejournal.h"
#include "sampler.h"
#include "samplerow.h"
#include "sampleworkbook.h"
#include "transport.h"
#include "csvwriter.h"
#include "runinfosheet.h"
#include "xlsxworkbook.h"

#include <QFileInfo>
#include <QTextStream>
#include <QTimer>
#include <cmath>

namespace {
constexpr int kDefaultWatchSeconds = 1;
constexpr double kMsPerSecond = 1000.0;
constexpr int kStallMs = 10000;
constexpr int kStallIntervals = 3;
constexpr int kIdleCheckMs = 2;
} // namespace

void CliRun::runSampling(bool toFile)
{
    m_toFile = toFile;
    const QVector<RegisterDef> regs = m_profile->realtimeRegisters();
    m_headers = sampleHeaders(regs);
    m_wanted = m_options.count;
    if (!toFile && m_wanted < 0 && m_options.durationS < 0)
        m_wanted = 0;   // watch: until interrupted

    if (toFile && m_options.journal) {
        bool enabled = false;
        const JournalConfig config = journalConfigFromSettings(&enabled);
        // Ends the command before any sampling, rather than leaving the user without the journal
        // asked for.
        if (!enabled) {
            finish(CliExit::Usage, translate("采集日志已停用") + QStringLiteral(" (journal/enabled=false)"));
            return;
        }
        m_journal = new SampleJournal(this);
        m_journal->start(config);
        JournalRun run;
        run.model = m_profile->name();
        run.endpoint = m_session->currentLink()->endpoint();
        run.started = QDateTime::currentDateTime();
        run.columns = m_headers;
        run.info = m_options.runInfo;
        m_journalToken = m_journal->beginRun(run);
    }

    Sampler* sampler = m_session->sampler();
    connect(sampler, &Sampler::sampleCompleted, this, &CliRun::onSample);
    connect(sampler, &Sampler::stopped, this, &CliRun::endSampling);
    // Counts from here, not from the first sample, so it can fire while m_sampleStart is still
    // waiting; stopSampling handles that case.
    if (m_options.durationS > 0)
        QTimer::singleShot(int(std::lround(m_options.durationS * kMsPerSecond)), this, &CliRun::stopSampling);

    if (!toFile && !m_terminal && m_options.csv)
        *m_out << csvLine(m_headers) << '\n';
    // A negative interval means not given: watch then takes one second, and a file run goes as
    // fast as the link allows.
    const double interval = m_options.intervalS >= 0 ? m_options.intervalS : (toFile ? 0 : kDefaultWatchSeconds);
    // A meter that answers no sample completely (silent, or exceptions for every block)
    // ends the run instead of leaving a script waiting for ever.
    m_stall = new QTimer(this);
    m_stall->setSingleShot(true);
    // Ten seconds or three intervals, whichever is longer: an interval of 1 s gives 10000 ms, one
    // of 60 s gives 180000 ms. Slow sampling is therefore not taken for a silent meter.
    m_stall->setInterval(qMax(kStallMs, int(std::lround(interval * kMsPerSecond)) * kStallIntervals));
    connect(m_stall, &QTimer::timeout, this, [this] {
        // Set before stopping, because endSampling uses it to report a link failure even though
        // the link may still be open.
        m_stalled = true;
        say(translate("无响应") + QStringLiteral(": ") + translate("%1 秒内没有完整的一组数据").arg(m_stall->interval() / 1000));
        stopSampling();
    });
    m_stall->start();
    // The connect sequence's last read (the logging switch) may still be on the link: a
    // first tick that found it busy would give the first row a whole tick later.
    m_sampleStart = new QTimer(this);
    m_sampleStart->setInterval(kIdleCheckMs);
    connect(m_sampleStart, &QTimer::timeout, this, [this, sampler, interval] {
        // Waits only while the link is open; on a closed one the sampler is started at once.
        if (m_session->currentLink()->pendingCount() != 0 && m_session->isOpen())
            return;
        m_sampleStart->stop();
        sampler->start(int(std::lround(interval)));
    });
    m_sampleStart->start();
}

void CliRun::stopSampling()
{
    // The sampler has not been started yet, so endSampling is called directly instead of through
    // its stopped signal.
    if (m_sampleStart && m_sampleStart->isActive()) {
        // Before the first tick: the run ends with no row, its file written all the same.
        m_sampleStart->stop();
        endSampling();
        return;
    }
    m_session->sampler()->stop();   // endSampling follows through stopped
}

void CliRun::onSample(const QDateTime& time, const QHash<QString, float>& values)
{
    // Every completed sample restarts the stall time.
    m_stall->start();
    const QStringList row = buildSampleRow(time, m_profile->realtimeRegisters(), values);
    // Kept only for a file, so an endless watch does not fill the memory.
    if (m_toFile)
        m_rows.append(row);
    if (m_journal && m_journalToken != 0) {
        JournalRow jr;
        jr.time = row.first();
        jr.values = row.mid(1);
        m_journal->appendRow(m_journalToken, jr);
    }
    if (!m_toFile)
        printSampleRow(row);
    else if (m_wanted > 0)
        progress(m_rows.size(), m_wanted);
    // A file run counts its stored rows; watch stores none and needs a counter of its own.
    const int taken = m_toFile ? m_rows.size() : ++m_printed;
    if (m_wanted > 0 && taken >= m_wanted)
        m_session->sampler()->stop();
}

void CliRun::printSampleRow(const QStringList& row)
{
    if (m_options.csv) {
        *m_out << csvLine(row) << '\n';
    } else if (m_options.json || !m_terminal) {
        *m_out << jsonRowLine(m_headers, row) << '\n';
    } else {
        // Built in register order. The time is cut from headers and row below, so names, values
        // and units line up.
        QStringList units;
        const QVector<RegisterDef> regs = m_profile->realtimeRegisters();
        for (const RegisterDef& r : regs)
            units << r.unit;
        *m_out << row.first() << '\n';
        for (const QString& line : terminalLines(m_headers.mid(1), row.mid(1), units))
            *m_out << line << '\n';
        *m_out << '\n';
    }
    m_out->flush();
}

void CliRun::endSampling()
{
    // Several events can end a run; only the first may write the file and report.
    if (m_finished)
        return;
    m_stall->stop();
    const bool linkLost = !m_session->isOpen() || m_stalled;
    if (!m_toFile) {
        finish(linkLost ? CliExit::Link : CliExit::Ok);
        return;
    }
    QString error;
    if (!writeSampleFile(&error)) {
        finish(CliExit::Usage, error);
        return;
    }
    const QString done = translate("已导出 %1 组到 %2").arg(QString::number(m_rows.size()), m_options.out);
    // The rows taken so far are already written at this point. With --count 100 and 40 rows, a
    // lost link gives Link, an interruption Ok and any other early end Partial.
    if (linkLost)
        finish(CliExit::Link, done + QStringLiteral("; ") + (m_stalled ? translate("无响应") : translate("连接已断开")));
    else if (m_wanted > 0 && m_rows.size() < m_wanted)
        finish(m_interrupted ? CliExit::Ok : CliExit::Partial, done);
    else
        finish(CliExit::Ok, done);
}

bool CliRun::writeSampleFile(QString* error)
{
    // The sampling page's export: date-time cells, every digit, headers with units.
    const QString& path = m_options.out;
    const QVector<QStringList>& rows = m_rows;
    // Refers to m_rows instead of copying it; the rows must not change until the file is written.
    const XlsxTable table = sampleExportTable(m_headers, rows.size(), [&rows](qint64 i) { return rows.at(int(i)); });
    const bool xlsx = QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
    // The info goes into the workbook's last sheet; a CSV keeps its one header line.
    QVector<XlsxTable> tables{table};
    appendRunInfoSheet(tables, m_options.runInfo);
    const ExportError result = xlsx ? writeXlsxWorkbook(path, tables) : writeCsv(path, table);
    if (result.ok())
        return true;
    *error = result.message();
    return false;
}
