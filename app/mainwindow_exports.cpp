/*
 * Writes what the window holds to workbooks: the sampled rows, the last harmonic read, and the
 * stored records read from the meter. Each export first turns away an empty source with a message,
 * then asks for a file name, where an empty path ends it silently, then writes and reports the
 * outcome in the status bar. Samples are pulled row by row through a callback, while the other two
 * build whole tables and pass the run info as extra sheets.
 */
#include "mainwindow.h"

#include "catalog.h"
#include "csvwriter.h"
#include "exportpath.h"
#include "recordpanel.h"
#include "runinfosheet.h"
#include "statustimes.h"
#include "userprompt.h"
#include "waveformpanel.h"
#include "xlsxworkbook.h"
#include "sampleworkbook.h"

#include <QDateTime>
#include <QStatusBar>

namespace {
constexpr int kRecordExportShownMs = 6000;
} // namespace

void MainWindow::onExport()
{
    // Count and copy are taken together before the file dialog, so the split between page rows and
    // waiting rows stays fixed for the whole export even if the journal commits some meanwhile.
    const int shown = m_waveformPanel->rowCount();
    const QList<QStringList> unshown = m_unshownRows;
    const int total = shown + int(unshown.size());
    if (total == 0) {
        UserPrompt::information(this, translate("提示"), translate("暂无采集数据"));
        return;
    }
    const QString path = UserPrompt::saveWorkbookName(this, translate("导出 Excel"), translate("召测数据_%1.xlsx"),
                                                      QDateTime::currentDateTime(), m_samplesRunInfo.fileNameTag());
    if (path.isEmpty())
        return;
    // Every row up to now: the page's, read back from the journal one by one (a long run
    // is not copied first), then those taken that wait for the journal's commit.
    bool readFailed = false;
    // With 100 rows shown and 3 waiting, index 99 is read through the page and index 100 becomes
    // unshown.at(0).
    const auto rowAt = [this, shown, &unshown, &readFailed](int i) {
        if (i >= shown)
            return unshown.at(i - shown);
        const QStringList row = m_waveformPanel->rowAt(i);
        // An empty row marks a failed read. The flag stays set for later rows, so the message can
        // give the journal's reason instead of the writer's error.
        readFailed = readFailed || row.isEmpty();
        return row;
    };
    ExportError error;
    const bool ok = writeSampleWorkbook(path, m_sampleHeaders, total, rowAt, &error, m_samplesRunInfo);
    if (!ok && readFailed)
        statusBar()->showMessage(translate("导出失败: %1").arg(translate("读取采集日志失败: %1").arg(m_waveformPanel->readError())),
                                 StatusTime::Failure);
    else if (ok)
        statusBar()->showMessage(translate("已导出 %1 组到 %2").arg(QString::number(total), path), StatusTime::Finished);
    else
        statusBar()->showMessage(error.message(), StatusTime::Failure);
}

void MainWindow::onHarmonicExport()
{
    if (m_harmonicResult.orderRows.isEmpty()) {
        UserPrompt::information(this, translate("提示"), translate("暂无谐波数据, 请先点击「读取谐波」"));
        return;
    }
    const QString path = UserPrompt::saveWorkbookName(this, translate("保存谐波数据"), translate("谐波数据_%1.xlsx"),
                                                      QDateTime::currentDateTime(), m_runInfo.fileNameTag());
    if (path.isEmpty())
        return;
    const HarmonicResult result = m_harmonicResult;
    QVector<XlsxTable> infoSheets;
    appendRunInfoSheet(infoSheets, m_runInfo);
    const ExportError error = writeWorkbookAndCsv(path, harmonicWorkbookTables(result), infoSheets);
    if (error.ok())
        statusBar()->showMessage(translate("已导出谐波数据到 %1").arg(path), StatusTime::Finished);
    else
        statusBar()->showMessage(error.message(), StatusTime::Failure);
}

void MainWindow::onRecordExport()
{
    // The panel pointer is null until the late pages are built.
    if (!m_recordPanel || m_recordPanel->recordCount() == 0) {
        UserPrompt::information(this, translate("提示"), translate("暂无存储数据, 请先读取"));
        return;
    }
    const QString path = UserPrompt::saveWorkbookName(this, translate("导出存储数据"), translate("存储数据_%1.xlsx"),
                                                      QDateTime::currentDateTime(), m_runInfo.fileNameTag());
    if (path.isEmpty())
        return;
    const XlsxTable table = m_recordPanel->records().workbookTable();
    const qint64 rows = table.rowCount;
    QVector<XlsxTable> infoSheets;
    appendRunInfoSheet(infoSheets, m_runInfo);
    const ExportError error = writeWorkbookAndCsv(path, {table}, infoSheets);
    if (error.ok()) {
        // Marked only after a successful write: keepUnexportedRecords() checks this state
        // afterwards, so a cancelled or failed export keeps the connect from dropping the records.
        m_recordPanel->markExported();
        // The path is inserted last, so a "%1" in a file name is not taken for a placeholder.
        statusBar()->showMessage(translate("已导出 %1 条到 %2").arg(rows).arg(path), kRecordExportShownMs);
    }
    else
        statusBar()->showMessage(error.message(), StatusTime::Failure);
}
