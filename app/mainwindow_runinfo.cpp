#include "mainwindow.h"

#include "catalog.h"
#include "multimeterpanel.h"
#include "runinfodialog.h"
#include "statustimes.h"
#include "userprompt.h"
#include "waveformpanel.h"

#include <QStatusBar>

// The test info: set on the sampling page, remembered between starts, taken by each run
// when it starts and by the exports of what is not a run (harmonics, stored records).

void MainWindow::wireRunInfo()
{
    m_runInfo = RunInfo::fromSettings();
    if (pagesBuilt())
        wireRunInfoToLatePages();
}

void MainWindow::wireRunInfoToLatePages()
{
    connect(m_waveformPanel, &WaveformPanel::runInfoRequested, this, &MainWindow::onRunInfoRequested);
    // The page's rows from here on are those of the run that starts.
    connect(m_multiMeterPanel, &MultiMeterPanel::samplingStarted, this,
            [this] { m_multiMeterPanel->setRunInfo(m_runInfo); });
    showRunInfo();
}

void MainWindow::onRunInfoRequested()
{
    RunInfoDialog dialog(m_runInfo, this);
    if (UserPrompt::exec(&dialog) != QDialog::Accepted)
        return;
    const RunInfo info = dialog.info();
    if (info == m_runInfo)
        return;
    m_runInfo = info;
    m_runInfo.save();
    showRunInfo();
    statusBar()->showMessage(info.isEmpty() ? translate("测试信息已清空") : translate("测试信息: %1").arg(info.summary()),
                             StatusTime::Failure);
}

void MainWindow::showRunInfo()
{
    m_waveformPanel->setRunInfoSummary(m_runInfo.summary());
}
