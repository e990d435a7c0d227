/*
 * Searches a range of slave addresses for meters and prints a line for each one found. startScan
 * turns the options into a ScanTarget, connects the output to the scan's signals and starts it.
 * Lines are printed as meters are found, and the finished signal decides the exit code.
 */
#include "clirun.h"

#include "addressscan.h"
#include "catalog.h"
#include "clioutput.h"
#include "serialtransport.h"
#include "tcptransport.h"

#include <QTextStream>

// The scan procedure of the connection bar on a link of the tool's own: one information
// read per address (and rate) with a probe's short time-out. A line per meter found.
void CliRun::startScan()
{
    ScanTarget target;
    target.tcp = m_options.tcp;
    target.host = m_options.host;
    target.port = m_options.port;
    target.portName = m_options.serialPort;
    // A given baud rate limits the scan to that one; otherwise the whole list of the plan is
    // tried.
    target.baudRates = m_options.baud > 0 ? QVector<int>{m_options.baud} : ScanPlan::baudRates();
    // Each end has its own default: --from 200 alone scans 200 to 247, --to 32 alone 1 to 32.
    target.addresses = ScanPlan::addressRange(m_options.scanFrom > 0 ? m_options.scanFrom : 1,
                                              m_options.scanTo > 0 ? m_options.scanTo : 247);
    target.stopAtFirst = m_options.firstOnly;

    auto* serial = new SerialTransport(this);
    auto* tcp = new TcpTransport(this);
    auto* scan = new AddressScan(this);
    const QStringList headers{translate("地址"), translate("波特率"), translate("型号"), translate("名称")};
    if (m_options.csv)
        *m_out << csvLine(headers) << '\n';
    connect(scan, &AddressScan::progress, this, [this](int done, int total, quint8, int) { progress(done, total); });
    connect(scan, &AddressScan::found, this, [this, headers](const ScanFind& f) {
        // Without a baud rate the cell stays empty here and becomes null in the JSON line.
        const QStringList row{QString::number(f.address), f.baudRate > 0 ? QString::number(f.baudRate) : QString(),
                              f.modelText, f.modelName};
        if (m_options.csv)
            *m_out << csvLine(row) << '\n';
        else if (m_options.json || !m_terminal)
            *m_out << jsonLine({{headers.at(0), int(f.address)},
                                {headers.at(1), f.baudRate > 0 ? QJsonValue(f.baudRate) : QJsonValue()},
                                {headers.at(2), f.modelText},
                                {headers.at(3), f.modelName}})
                   << '\n';
        else
            *m_out << row.join(QStringLiteral("  ")) << '\n';
        m_out->flush();
    });
    connect(scan, &AddressScan::finished, this, [this, scan](AddressScan::Outcome outcome, const QString& message) {
        // A scan that ran to its end without a find still exits with Link, so a script can tell
        // that no meter answered.
        const int found = scan->finds().size();
        if (outcome == AddressScan::Outcome::Failed || outcome == AddressScan::Outcome::LinkLost)
            finish(CliExit::Link, message);
        else if (found == 0)
            finish(CliExit::Link, translate("扫描完成: %1").arg(translate("找到 %1 台").arg(0)));
        else
            finish(CliExit::Ok, translate("扫描完成: %1").arg(translate("找到 %1 台").arg(found)));
    });
    // The signals are connected before this call, so early finds are not lost.
    if (!scan->start(target, serial, tcp))
        finish(CliExit::Usage, translate("没有要扫描的地址"));
}
