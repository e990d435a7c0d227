#include "mainwindow.h"

#include "catalog.h"
#include "exportpath.h"
#include "recordpanel.h"
#include "runinfosheet.h"
#include "statustimes.h"
#include "userprompt.h"
#include "xlsxworkbook.h"
#include "sampleworkbook.h"

#include <QDateTime>
#include <QStatusBar>

namespace {
constexpr int kRecordExportShownMs = 6000;
} // namespace

void MainWindow::onExport()
{
    if (m_samples.isEmpty()) {
        UserPrompt::information(this, translate("提示"), translate("暂无采集数据"));
        return;
    }
    const QString path = UserPrompt::saveWorkbookName(this, translate("导出 Excel"), translate("召测数据_%1.xlsx"),
                                                      QDateTime::currentDateTime(), m_samplesRunInfo.fileNameTag());
    if (path.isEmpty())
        return;
    // The rows are read from the store one by one; a long run is not copied first.
    const SampleStore& rows = m_samples;
    ExportError error;
    const bool ok = writeSampleWorkbook(path, m_sampleHeaders, rows.size(), [&rows](int i) { return rows.rowAt(i); },
                                        &error, m_samplesRunInfo);
    if (ok)
        statusBar()->showMessage(translate("已导出 %1 组到 %2").arg(QString::number(rows.size()), path), StatusTime::Finished);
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
    QVector<XlsxTable> tables = harmonicWorkbookTables(result);
    appendRunInfoSheet(tables, m_runInfo);
    const ExportError error = writeXlsxWorkbook(path, tables);
    if (error.ok())
        statusBar()->showMessage(translate("已导出谐波数据到 %1").arg(path), StatusTime::Finished);
    else
        statusBar()->showMessage(error.message(), StatusTime::Failure);
}

void MainWindow::onRecordExport()
{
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
    QVector<XlsxTable> tables{table};
    appendRunInfoSheet(tables, m_runInfo);
    const ExportError error = writeXlsxWorkbook(path, tables);
    if (error.ok()) {
        m_recordPanel->markExported();
        statusBar()->showMessage(translate("已导出 %1 条到 %2").arg(rows).arg(path), kRecordExportShownMs);
    }
    else
        statusBar()->showMessage(error.message(), StatusTime::Failure);
}
