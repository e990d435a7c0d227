/*
 * Carries sampled rows from the session to the page's table, and handles clearing, exporting and
 * editing the meter list. A row enters through onSampleTaken, is announced, waits in m_feed until
 * it is released, and reaches the table in flushRows. Release is immediate, or follows journal
 * commits once holdRowsForJournal has set a non-zero token. The table is a view that may lag
 * behind: the export reads the rows from m_session instead. A new run must reset the table, the
 * feed and the token before the session starts.
 */
#include "multimeterpanel.h"

#include "catalog.h"
#include "devicesettings.h"
#include "devicesetupdialog.h"
#include "multimeterrules.h"
#include "multimetersession.h"
#include "runinfosheet.h"
#include "toolkitstyle.h"
#include "userprompt.h"
#include "xlsxworkbook.h"
#include "xlsxwriter.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

// The page's rows: sampling runs, the way rows reach the table, clearing, the export and
// the device list.

namespace {

// Rows that arrive within this time reach the table together: one layout and one paint
// for a pass over many meters instead of one per row.
constexpr int kTableFlushMs = 50;

} // namespace

void MultiMeterPanel::stopSamplingRun()
{
    // Read before the stop, because afterwards the session can no longer tell whether a run was
    // ended. A stop without a run therefore emits nothing.
    const bool wasSampling = m_session->isSampling();
    m_session->stopSampling();
    if (wasSampling)
        emit samplingStopped();
}

void MultiMeterPanel::onSampling(bool start)
{
    if (!start) {
        stopSamplingRun();
        setSamplingButtonIdle();
        return;
    }
    if (!isConnected()) {
        setSamplingButtonIdle();
        UserPrompt::warning(this, translate("提示"), translate("请先连接仪表"));
        return;
    }
    rebuildColumnsIfStale();
    m_table->setRowCount(0);
    // Rows show as taken until a journal token arrives. This reset comes before samplingStarted,
    // since a slot on that signal may call holdRowsForJournal and its token would otherwise be
    // wiped.
    m_feed.startRun(false);
    m_feedToken = 0;
    setStyleProperty(m_sampleBtn, "running", true);
    m_sampleBtn->setText(translate("停止召测"));
    if (m_session->startSampling(DeviceSettings::interval()))
        emit samplingStarted();
    updateRowCount();
}

void MultiMeterPanel::holdRowsForJournal(int token)
{
    m_feedToken = token;
    if (token != 0)
        m_feed.startRun(true);
    else
        rowsUnjournaled();
}

void MultiMeterPanel::showJournaledRows(int token, qint64 count)
{
    // A late commit of an earlier run must not release rows of this one: with token 5 held, a
    // report for token 4 is dropped.
    if (token == 0 || token != m_feedToken)
        return;
    m_feed.committed(count);
    scheduleFlush();
}

void MultiMeterPanel::rowsUnjournaled()
{
    m_feed.stopWaiting();
    scheduleFlush();
}

void MultiMeterPanel::scheduleFlush()
{
    // One timer serves all rows released while it runs. It counts from the first of them, so a
    // steady stream cannot keep postponing the flush.
    if (m_flushQueued || !m_feed.hasReleased())
        return;
    m_flushQueued = true;
    QTimer::singleShot(kTableFlushMs, this, &MultiMeterPanel::flushRows);
}

void MultiMeterPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    flushRows();
}

void MultiMeterPanel::onSampleTaken(int runIndex, const SampleRow& row)
{
    // Listeners get the row before the feed does, so a directly connected one has it before it can
    // be shown.
    emit sampleRowTaken(runIndex, row);
    m_feed.take(row);
    scheduleFlush();
    updateRowCount();
}

void MultiMeterPanel::flushRows()
{
    // Cleared ahead of both early returns. Left set, it would keep scheduleFlush from starting
    // another timer.
    m_flushQueued = false;
    // A page that is not shown builds nothing; it catches up when shown.
    if (!isVisible())
        return;
    const QVector<SampleRow> rows = m_feed.takeReleased();
    if (rows.isEmpty())
        return;
    // New rows go below the existing ones: with 100 rows shown and 3 released, the count becomes
    // 103 and rows 100 to 102 are filled.
    const int first = m_table->rowCount();
    m_table->setUpdatesEnabled(false);
    m_table->setRowCount(first + rows.size());
    for (int k = 0; k < rows.size(); ++k) {
        const SampleRow& row = rows.at(k);
        const int r = first + k;
        m_table->setItem(r, 0, new QTableWidgetItem(row.time));
        auto* device = new QTableWidgetItem(row.label);
        device->setTextAlignment(Qt::AlignCenter);
        m_table->setItem(r, 1, device);
        for (int c = 0; c < row.values.size(); ++c) {
            auto* item = new QTableWidgetItem(row.values.at(c));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(r, 2 + c, item);
        }
    }
    m_table->setUpdatesEnabled(true);
    m_table->scrollToBottom();
    updateRowCount();
}

void MultiMeterPanel::onClearSamples()
{
    // The feed is emptied too, or rows still waiting there would reappear with the next flush.
    // Stale columns can be rebuilt once no row depends on them.
    m_session->clearRows();
    m_feed.clear();
    m_table->setRowCount(0);
    rebuildColumnsIfStale();
    updateRowCount();
}

void MultiMeterPanel::onExportSamples()
{
    // Asks the session, not the table, so rows that are held or not yet flushed count as well.
    if (m_session->rowCount() == 0) {
        UserPrompt::information(this, translate("提示"), translate("暂无召测数据, 请先开始召测"));
        return;
    }
    const QString path = UserPrompt::saveWorkbookName(this, translate("导出 Excel"), translate("召测数据_%1.xlsx"),
                                                      QDateTime::currentDateTime(), m_runInfo.fileNameTag());
    if (path.isEmpty())
        return;
    const QList<QStringList> rows = multiExportRows(m_session->runMeters());
    if (rows.isEmpty()) {
        UserPrompt::information(this, translate("提示"), translate("暂无数据"));
        return;
    }
    QVector<XlsxTable> tables{xlsxTextTable(QString(), multiExportHeaders(m_columns), multiExportWidths(m_columns.size()),
                                            rows.size(), [&rows](int i) { return rows.at(i); })};
    appendRunInfoSheet(tables, m_runInfo);
    const ExportError error = writeXlsxWorkbook(path, tables);
    if (!error.ok())
        UserPrompt::warning(this, translate("提示"), error.message());
}

void MultiMeterPanel::onDeviceSetup()
{
    QVector<DeviceEntry> entries;
    for (const MeterDevice& m : qAsConst(m_configured))
        entries.append({m.name, m.addr, m.host, m.port});
    const bool tcp = isTcpMode();
    DeviceSetupDialog dialog(entries, DeviceSettings::baudRate(), DeviceSettings::interval(), tcp, this);
    if (UserPrompt::exec(&dialog) != QDialog::Accepted)
        return;
    // Stored before the list is checked, so both settings are kept even if an empty list is
    // refused below. onSampling reads the interval from there at the next start.
    DeviceSettings::saveAcquisition(dialog.baudRate(), dialog.interval());
    QVector<DeviceEntry> chosen = dialog.devices();
    if (chosen.size() > kMaxMeters) {
        UserPrompt::warning(this, translate("提示"),
                            translate("最多 %1 台设备, 只保留了前 %1 台").arg(kMaxMeters));
        chosen.resize(kMaxMeters);
    }
    if (chosen.isEmpty()) {
        UserPrompt::warning(this, translate("提示"),
                            tcp ? translate("请至少填写一台设备的 IP") : translate("地址列表不能为空"));
        return;
    }
    QVector<MeterDevice> next;
    for (int j = 0; j < chosen.size(); ++j) {
        MeterDevice m;
        m.addr = chosen.at(j).addr;
        m.name = meterDisplayName(chosen.at(j).name, j + 1);
        if (tcp) {
            m.host = chosen.at(j).host.trimmed();
            m.port = chosen.at(j).port;
        } else {
            // Host and port stay with the meter of that address, not with a list position.
            for (const MeterDevice& old : qAsConst(m_configured)) {
                // The first meter with the same address wins. A meter at address 5 that moves from
                // first to third place keeps its host and port; a new address keeps the defaults
                // of MeterDevice.
                if (old.addr == m.addr) {
                    m.host = old.host;
                    m.port = old.port;
                    break;
                }
            }
        }
        next.append(m);
    }
    // Replaced only after the loop, which still looks up the old entries.
    m_configured = next;
    saveDevices();
    if (m_session->isActive()) {
        m_session->replaceMeters(m_configured);
        updateRowCount();
    }
}
