/*
 * Runs sampling for the trend page. A start empties the table and chart, opens a journal run and
 * starts the sampler; each completed sample then becomes a journal row, a row waiting to be shown
 * and a chart point. While m_journalHolds is false, waiting rows are shown from memory at once.
 */
#include "mainwindow.h"

#include "catalog.h"
#include "samplejournal.h"
#include "sampler.h"
#include "samplerow.h"
#include "statustimes.h"
#include "userprompt.h"
#include "waveformpanel.h"

#include <QDateTime>
#include <QStatusBar>

void MainWindow::onSampling(bool start)
{
    if (!start) {
        // Cleared before the sampler stops, so a sample completing late is dropped by
        // onSampleCompleted.
        m_sampling = false;
        m_session->sampler()->stop();
        m_waveformPanel->setSampling(false);
        m_waveformPanel->setCount(m_shownSamples);
        journalEndRun();
        return;
    }

    if (!m_session->isOpen()) {
        m_waveformPanel->setSampling(false);
        UserPrompt::warning(this, translate("提示"), translate("请先连接仪表"));
        return;
    }

    m_sampleHeaders = sampleHeaders(m_session->profile() ? m_session->profile()->realtimeRegisters()
                                                         : QVector<RegisterDef>());
    m_waveformPanel->clearTable();
    m_waveformPanel->setHeaders(m_sampleHeaders);
    m_waveformPanel->clearChart();
    m_waveformPanel->setCount(0);

    // The run keeps the info it started with, even if m_runInfo is edited meanwhile.
    m_samplesRunInfo = m_runInfo;
    journalBeginRun();
    updateStoreNotice();
    const int seconds = m_waveformPanel->intervalSeconds();
    // Set before the sampler starts, as onSampleCompleted ignores samples without it.
    m_sampling = true;
    m_session->sampler()->start(seconds);
}

void MainWindow::takeSample()
{
    m_session->sampler()->takeSample();
}

void MainWindow::onSampleCompleted(const QDateTime& time, const QHash<QString, float>& values)
{
    if (!m_sampling || !m_session->profile())
        return;
    const std::shared_ptr<DeviceProfile> profile = m_session->profile();
    const QStringList row = buildSampleRow(time, profile->realtimeRegisters(), values);
    ++m_runRows;
    if (m_journal && m_journalToken != 0)
        m_journal->appendRow(m_journalToken, {row.first(), row.mid(1)});
    m_unshownRows.append(row);
    m_pendingPoints.append({m_sampleUnit, trendPoint(profile->unitMetrics(), m_sampleUnit, values)});
    if (!m_journalHolds)
        showUnshownInMemory();
    m_waveformPanel->setSampling(true);
}

void MainWindow::onSampleUnitChanged(int idx)
{
    m_sampleUnit = idx;
    if (!m_sampling)
        return;
    // The curve shows one unit, so the old unit's points must go; the table is untouched.
    m_waveformPanel->clearChart();
    m_waveformPanel->setHint(translate("已切换单元, 曲线重新采集"));
}

void MainWindow::onClearSamples()
{
    // The journal keeps the whole run; only the table and the export start afresh.
    m_unshownRows.clear();
    m_shownSamples = 0;
    m_pendingPoints.clear();
    // Marks where the cleared table begins: cleared after 120 rows, attachJournal is given 120.
    m_runRowsCleared = m_runRows;
    m_waveformPanel->clearTable();
    // Stays -1 without a journal or an open run, and the table is then not attached.
    const qint64 runId = m_journal && m_journalToken != 0 ? m_journal->runId(m_journalToken) : -1;
    if (runId >= 0 && m_journalReader)
        m_waveformPanel->attachJournal(m_journalReader, runId, m_runRowsCleared);
    m_waveformPanel->clearChart();
    statusBar()->showMessage(translate("已清除召测数据"), StatusTime::Failure);
}
