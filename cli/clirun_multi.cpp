/*
 * Samples several meters into one CSV or XLSX file. startMulti takes the device list and link
 * choices from the settings file, opens the meters over TCP or a serial line, and starts the
 * session's sampling once a link is up. Each sampleTaken signal goes through keepMultiRow, which
 * files the row under its meter in m_multiRows. The wanted row count or the duration timer leads
 * to endMulti, which stops the session, writes the rows and sets the exit code. Column names and
 * stored values both follow the profile's realtime register order.
 */
#include "clirun.h"

#include "catalog.h"
#include "csvwriter.h"
#include "devicesettings.h"
#include "modelregistry.h"
#include "multimeterrules.h"
#include "multimetersession.h"
#include "runinfosheet.h"
#include "samplerow.h"
#include "sampleworkbook.h"
#include "serialtransport.h"
#include "tcptransport.h"
#include "xlsxworkbook.h"

#include <QFileInfo>
#include <QTimer>
#include <cmath>

namespace {
constexpr double kMsPerSecond = 1000.0;
constexpr int kMultiConnectWaitMs = 15000;
} // namespace

// Several meters as the multi-meter page samples them: the device list, baud rate,
// interval, model and link of the page, from the settings file given with --config
// (the command line wins for the model, the serial device, the baud rate and the interval).
void CliRun::startMulti()
{
    const QFileInfo config(m_options.configFile);
    if (!config.isFile() || !config.isReadable()) {
        finish(CliExit::Usage, QStringLiteral("--config: cannot read \"%1\"").arg(m_options.configFile));
        return;
    }
    // Must come before the DeviceSettings reads below, the interval and the baud rate among them,
    // since they take their values from this store.
    DeviceSettings::useStoreFile(config.absoluteFilePath());
    int dropped = 0;
    const QVector<MeterDevice> meters = DeviceSettings::loadDevices(&dropped);
    const DeviceSettings::PageChoices page = DeviceSettings::pageChoices();
    const QString model = m_options.model.isEmpty() ? page.model : m_options.model;
    m_profile = createProfile(model);
    if (!m_profile) {
        finish(CliExit::Usage, QStringLiteral("multi: unknown model \"%1\" (multModel or --model)").arg(model));
        return;
    }
    if (meters.isEmpty()) {
        finish(CliExit::Usage, QStringLiteral("multi: %1 lists no meter (multDevices)").arg(m_options.configFile));
        return;
    }
    if (dropped > 0)
        say(QStringLiteral("multi: %1 meters beyond the limit left out").arg(dropped));

    if (!openLog())
        return;
    m_multi = new MultiMeterSession(this);
    m_multi->setProfile(m_profile);
    // A serial device on the command line forces a serial run even when the page is set to TCP.
    const bool tcp = m_options.serialPort.isEmpty() && page.tcpMode;
    m_multi->setTcpMode(tcp);
    for (const RegisterDef& r : m_profile->realtimeRegisters())
        m_multiColumns << translate(r.name);
    connect(m_multi, &MultiMeterSession::sampleTaken, this, [this](int runIndex, const SampleRow& taken) {
        // Stored before the count is tested, so the row that reaches the target is already in
        // m_multiRows when endMulti exports.
        keepMultiRow(runIndex, taken);
        if (m_wanted > 0)
            progress(m_multi->rowCount(), m_wanted);
        if (m_wanted > 0 && m_multi->rowCount() >= m_wanted)
            endMulti();
    });
    m_wanted = m_options.count;
    // A negative value means the option was not given, so --interval 0 is a real choice and does
    // not fall back to the settings file.
    const int interval = m_options.intervalS >= 0 ? int(std::lround(m_options.intervalS)) : DeviceSettings::interval();
    // Shared by both link kinds. The duration timer starts together with sampling, so connecting
    // takes nothing off the run: 10 minutes give a 600000 ms timer.
    auto begin = [this, interval] {
        if (m_multi->onlineCount() == 0 && !m_multi->isConnected()) {
            finish(CliExit::Link, translate("连接已断开"));
            return;
        }
        m_multi->startSampling(interval);
        if (m_options.durationS > 0)
            QTimer::singleShot(int(std::lround(m_options.durationS * kMsPerSecond)), this, &CliRun::endMulti);
    };
    if (tcp) {
        // Connected before connectTcp is called so that no result is missed. Failed meters are
        // only reported; the run goes on as long as the session still counts as connected.
        connect(m_multi, &MultiMeterSession::tcpConnectFinished, this, [this, begin](const QStringList& failures) {
            for (const QString& f : failures)
                say(translate("连接失败") + QStringLiteral(": ") + f);
            if (!m_multi->isConnected()) {
                finish(CliExit::Link, translate("连接失败"));
                return;
            }
            begin();
        });
        m_multi->connectTcp(meters);
        for (int i = 0; i < meters.size(); ++i)
            takeLinkLog(m_multi->tcpLink(i), QStringLiteral("%1:%2 ").arg(meters.at(i).host.trimmed()).arg(meters.at(i).port));
        // Covers the case that tcpConnectFinished does not come in time. The m_finished test keeps
        // a run that has already ended from being finished again.
        QTimer::singleShot(kMultiConnectWaitMs, this, [this] {
            if (!m_multi->isSampling() && !m_finished)
                finish(CliExit::Link, translate("连接失败"));
        });
        return;
    }
    const QString port = m_options.serialPort.isEmpty() ? page.port : m_options.serialPort;
    const int baud = m_options.baud > 0 ? m_options.baud : DeviceSettings::baudRate();
    takeLinkLog(m_multi->serialLink(), QString());
    if (!m_multi->openSerial(port, baud, meters)) {
        finish(CliExit::Link, translate("连接失败") + QStringLiteral(": ") + port);
        return;
    }
    begin();
}

void CliRun::takeLinkLog(QueuedTransport* link, const QString& prefix)
{
    if (!link)
        return;
    // The window's communication log is the window's: the tool logs only to --log.
    disconnect(link, &Transport::logMessage, m_multi, nullptr);
    logLink(link, prefix);
    if (m_options.timeoutMs > 0)
        link->setReplyTimeout(m_options.timeoutMs);
}

void CliRun::keepMultiRow(int runIndex, const SampleRow& taken)
{
    // The page's row was made from the meter's values just now: the same values, as the
    // sample rows keep them (every digit the meter sent, the time to the millisecond).
    const MeterDevice& joined = m_multi->runMeters().at(runIndex);
    // runIndex counts the meters of this run and need not be a position in meters(), so the meter
    // is looked up by its key. Without a match the row is dropped.
    const int index = m_multi->indexOf(meterKey(joined, m_multi->isTcpMode()));
    if (index < 0)
        return;
    const QHash<QString, float> values =
        valuesByName(m_multi->profile()->realtimeRegisters(), m_multi->meters().at(index).values);
    const QStringList texts = buildSampleRow(QDateTime::currentDateTime(), m_profile->realtimeRegisters(), values);
    SampleRow row = taken;
    row.time = texts.first();
    row.values = texts.mid(1);
    if (m_multiRows.size() <= runIndex)
        m_multiRows.resize(runIndex + 1);
    m_multiRows[runIndex].append(row);
}

void CliRun::endMulti()
{
    if (m_finished || !m_multi)
        return;
    m_multi->stopSampling();
    QVector<MeterDevice> run = m_multi->runMeters();
    // value(i) gives an empty list for a meter past the end of m_multiRows, so a meter that
    // delivered no row does no harm.
    for (int i = 0; i < run.size(); ++i)
        run[i].rows = m_multiRows.value(i);
    const QList<QStringList> rows = multiExportRows(run);
    XlsxTable table;
    table.headers = multiExportHeaders(m_multiColumns);
    table.columnWidths = multiExportWidths(m_multiColumns.size());
    table.rowCount = rows.size();
    // Holds rows by reference, so the table must not outlive this function.
    table.rowAt = [&rows](qint64 index, XlsxRow& row) {
        fillMultiExportRow(rows.at(int(index)), row);
        return true;
    };
    const bool xlsx = QFileInfo(m_options.out).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
    QVector<XlsxTable> tables{table};
    appendRunInfoSheet(tables, m_options.runInfo);
    const ExportError result = xlsx ? writeXlsxWorkbook(m_options.out, tables) : writeCsv(m_options.out, table);
    m_multi->disconnectAll();
    if (!result.ok()) {
        finish(CliExit::Usage, result.message());
        return;
    }
    const QString done = translate("已导出 %1 组到 %2").arg(QString::number(rows.size()), m_options.out);
    // With --count 100 and 40 rows the result is Partial, but Ok when the run was interrupted.
    finish(m_wanted > 0 && rows.size() < m_wanted && !m_interrupted ? CliExit::Partial : CliExit::Ok, done);
}
