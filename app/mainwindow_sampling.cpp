#include "mainwindow.h"

#include "catalog.h"
#include "samplejournal.h"
#include "samplerow.h"
#include "statustimes.h"
#include "userprompt.h"
#include "waveformpanel.h"

#include <QDateTime>
#include <QStatusBar>
#include <QTimer>
#include <memory>

namespace {
constexpr int kFastTickMs = 100;   // interval 0: sample as fast as the link allows
constexpr int kMsPerSecond = 1000;
constexpr int kBusyRetryMs = 50;
} // namespace

void MainWindow::onSampling(bool start)
{
    if (!start) {
        m_sampling = false;
        if (m_sampleTimer) {
            m_sampleTimer->stop();
            m_sampleTimer->deleteLater();
            m_sampleTimer = nullptr;
        }
        m_waveformPanel->setSampling(false);
        m_waveformPanel->setCount(m_shownSamples);
        journalEndRun();
        return;
    }

    if (!currentLink()->isOpen()) {
        m_waveformPanel->setSampling(false);
        UserPrompt::warning(this, translate("提示"), translate("请先连接仪表"));
        return;
    }

    m_sampleHeaders = sampleHeaders(m_profile ? m_profile->realtimeRegisters() : QVector<RegisterDef>());
    m_samples.clear();
    m_waveformPanel->clearTable();
    m_waveformPanel->setHeaders(m_sampleHeaders);
    m_waveformPanel->clearChart();
    m_waveformPanel->setCount(0);

    journalBeginRun();
    const int seconds = m_autoSample ? 0 : m_waveformPanel->intervalSeconds();
    m_sampling = true;
    ++m_sampleRun;
    if (m_sampleTimer) {
        m_sampleTimer->stop();
        m_sampleTimer->deleteLater();
    }
    m_sampleTimer = new QTimer(this);
    m_sampleTimer->setInterval(seconds <= 0 ? kFastTickMs : seconds * kMsPerSecond);
    // A coarse timer may tick up to 5 % early and find the previous sample still on the
    // link; at interval 0 every such tick would be a lost sample.
    m_sampleTimer->setTimerType(Qt::PreciseTimer);
    connect(m_sampleTimer, &QTimer::timeout, this, &MainWindow::takeSample);
    m_sampleTimer->start();
    takeSample();
}

void MainWindow::takeSample()
{
    if (!m_sampling || !m_profile || !currentLink()->isOpen())
        return;
    // A busy link skips the tick: no more than one sample's requests are ever pending.
    if (currentLink()->pendingCount() != 0) {
        // At whole seconds the poll timer ticks at the sample timer's rate and keeps its
        // phase: a tick that falls on a poll exchange would fall on every one after it,
        // and no row would ever be taken. Such a tick tries again shortly instead.
        if (m_sampleTimer && m_sampleTimer->interval() > kFastTickMs && !m_sampleRetryPending) {
            m_sampleRetryPending = true;
            QTimer::singleShot(kBusyRetryMs, this, [this, run = m_sampleRun] {
                m_sampleRetryPending = false;
                if (run == m_sampleRun)
                    takeSample();
            });
        }
        return;
    }
    const QVector<RegisterBlock> blocks = m_profile->units();
    const QVector<RegisterDef> regs = m_profile->realtimeRegisters();
    auto remaining = std::make_shared<int>(int(blocks.size()));
    const int run = m_sampleRun;
    for (const RegisterBlock& block : blocks) {
        const quint16 start = block.start;
        // No error handler: a failed block leaves the counter above zero and the sample
        // is dropped; the next tick starts a fresh one.
        enqueueRead(
            block.start, block.count,
            [this, regs, start, remaining, run](const QByteArray& reply) {
                if (!m_sampling || run != m_sampleRun)
                    return;
                decodeRealtimeBlock(regs, start, reply);
                if (--*remaining == 0 && !m_lastValues.isEmpty())
                    completeSample();
            },
            ErrorHandler());
    }
}

void MainWindow::completeSample()
{
    const QStringList row = buildSampleRow(QDateTime::currentDateTime(), m_profile->realtimeRegisters(), m_lastValues);
    m_samples.append(row);
    ++m_runRows;
    if (m_journal && m_journalToken != 0)
        m_journal->appendRow(m_journalToken, {row.first(), row.mid(1)});
    m_pendingPoints.append({m_sampleUnit, trendPoint(m_profile->unitMetrics(), m_sampleUnit, m_lastValues)});
    if (!m_journalHolds)
        showSamplesUpTo(m_samples.size());
    m_waveformPanel->setSampling(true);
}

void MainWindow::onSampleUnitChanged(int idx)
{
    m_sampleUnit = idx;
    if (!m_sampling)
        return;
    m_waveformPanel->clearChart();
    m_waveformPanel->setHint(translate("已切换单元, 曲线重新采集"));
}

void MainWindow::onClearSamples()
{
    // The journal keeps the whole run; only the table and the export start afresh.
    m_samples.clear();
    m_shownSamples = 0;
    m_pendingPoints.clear();
    m_runRowsCleared = m_runRows;
    m_waveformPanel->clearTable();
    m_waveformPanel->clearChart();
    statusBar()->showMessage(translate("已清除召测数据"), StatusTime::Failure);
}
