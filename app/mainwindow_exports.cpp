#include "mainwindow.h"

#include "catalog.h"
#include "exportpath.h"
#include "statustimes.h"
#include "userprompt.h"
#include "xlsxwriter.h"

#include <QDateTime>
#include <QStatusBar>

void MainWindow::onExport() {}

void MainWindow::onHarmonicExport()
{
    static const QList<int> kHarmonicWidths = {12, 18, 18};
    if (m_harmonicRows.isEmpty()) {
        UserPrompt::information(this, translate("提示"), translate("暂无谐波数据, 请先点击「读取谐波」"));
        return;
    }
    const QString name = translate("谐波数据_%1.xlsx")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = UserPrompt::saveFileName(this, translate("保存谐波数据"), defaultExportPath(name),
                                                  translate("Excel 文件 (*.xlsx)"));
    if (path.isEmpty())
        return;
    const QList<QStringList> rows(m_harmonicRows.cbegin(), m_harmonicRows.cend());
    if (writeXlsx(path, m_harmonicHeaders, kHarmonicWidths, rows))
        statusBar()->showMessage(translate("已导出谐波数据到 %1").arg(path), StatusTime::Finished);
    else
        statusBar()->showMessage(translate("导出失败"), StatusTime::Failure);
}

void MainWindow::onRecordExport() {}
