#include "mainwindow.h"

#include "catalog.h"
#include "exportpath.h"
#include "recordpanel.h"
#include "statustimes.h"
#include "userprompt.h"
#include "xlsxwriter.h"

#include <QDateTime>
#include <QStatusBar>

namespace {
constexpr int kRecordNumberWidth = 8;
constexpr int kRecordValueWidth = 14;
constexpr int kRecordExportShownMs = 6000;
} // namespace

void MainWindow::onExport() {}

void MainWindow::onHarmonicExport() {}

void MainWindow::onRecordExport()
{
    if (!m_recordPanel || m_recordPanel->recordCount() == 0) {
        UserPrompt::information(this, translate("提示"), translate("暂无存储数据, 请先读取"));
        return;
    }
    const QString name =
        translate("存储数据_%1.xlsx").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = UserPrompt::saveFileName(this, translate("导出存储数据"), defaultExportPath(name),
                                                  translate("Excel 文件 (*.xlsx)"));
    if (path.isEmpty())
        return;
    const QStringList headers = m_recordPanel->exportHeaders();
    QList<int> widths{kRecordNumberWidth};
    for (int i = 1; i < headers.size(); ++i)
        widths << kRecordValueWidth;
    const int rows = m_recordPanel->exportRowCount();
    const RecordPanel* panel = m_recordPanel;
    const bool ok = writeXlsx(path, translate("存储数据"), headers, widths, rows,
                              [panel](int index) { return panel->exportRow(index); });
    if (ok)
        statusBar()->showMessage(translate("已导出 %1 条到 %2").arg(rows).arg(path), kRecordExportShownMs);
    else
        statusBar()->showMessage(translate("导出失败"), StatusTime::Failure);
}
