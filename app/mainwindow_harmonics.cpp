#include "mainwindow.h"

#include "catalog.h"
#include "harmonicdecode.h"
#include "harmonicpanel.h"
#include "rtuframe.h"
#include "statustimes.h"

#include <QStatusBar>
#include <QTimer>

namespace {
constexpr int kAfterLockMs = 100;
} // namespace

void MainWindow::onHarmonicUnitChanged(int idx)
{
    Q_UNUSED(idx);
    if (m_harmonicBusy) {
        statusBar()->showMessage(translate("谐波读取中, 稍后再切换"), StatusTime::Refused);
        return;
    }
    if (currentLink()->isOpen())
        onHarmonicRead();
}

void MainWindow::onHarmonicRead()
{
    if (!currentLink()->isOpen() || m_harmonicBusy || !m_profile)
        return;
    const QVector<HarmonicLayout> layouts = m_profile->harmonicRegisters();
    if (layouts.isEmpty()) {
        statusBar()->showMessage(translate("当前型号不支持谐波"), StatusTime::Failure);
        return;
    }
    const int unit = m_harmonicPanel->currentUnit();
    m_harmonicLayout = unit >= 0 && unit < layouts.size() ? layouts.at(unit) : layouts.first();
    const HarmonicLayout& h = m_harmonicLayout;
    const QString selfCheck = Harmonics::selfCheckMessage(h);
    if (!selfCheck.isEmpty()) {
        statusBar()->showMessage(selfCheck, StatusTime::Finished);
        return;
    }
    m_harmonicPanel->setWavePoints(h.wavePoints);

    // Polls and whatever else was queued go; the read then keeps the link busy, so
    // that the poll timer skips its ticks until the release.
    currentLink()->cancelPending();
    const int generation = ++m_harmonicGeneration;
    m_harmonicBusy = true;
    m_voltageRatios.clear();
    m_currentRatios.clear();
    m_harmonicInfo.clear();
    m_harmonicRows.clear();
    m_harmonicPending = 0;

    m_harmonicPanel->setStatus(translate("读取中..."));
    statusBar()->showMessage(translate("正在读取谐波...  (读取期间仪表锁定, 实时数据暂停刷新)"),
                             StatusTime::Procedure);

    enqueueWrite(
        Harmonics::kCommandRegister, Harmonics::lockCommand(),
        [this, generation](const QByteArray&) {
            QTimer::singleShot(kAfterLockMs, this, [this, generation] {
                if (m_harmonicBusy && generation == m_harmonicGeneration)
                    queueHarmonicBlocks();
            });
        },
        [this, generation](const QString&) {
            if (generation == m_harmonicGeneration)
                finishHarmonicRead();
        });
}

void MainWindow::queueHarmonicBlocks()
{
    const HarmonicLayout& h = m_harmonicLayout;
    const int generation = m_harmonicGeneration;
    // Only the read that queued a request may act on its answer; a stale one (the read
    // was abandoned by a disconnect or a record procedure) changes nothing.
    auto current = [this, generation] { return m_harmonicBusy && generation == m_harmonicGeneration; };
    auto onFailure = [this, current](const QString&) {
        if (current())
            finishHarmonicRead();
    };
    auto done = [this](bool waveControl) {
        if (--m_harmonicPending > 0)
            return;
        if (waveControl)
            startWaveChunks();
        else
            finishHarmonicRead();
    };

    if (h.summaryStart != 0 && !h.summaryItems.isEmpty()) {
        ++m_harmonicPending;
        const QVector<HarmonicItem> items = h.summaryItems;
        enqueueRead(
            h.summaryStart, h.summaryCount,
            [this, current, done, items](const QByteArray& reply) {
                if (!current())
                    return;
                const QHash<QString, QString> info = Harmonics::decodeSummary(items, decodeRegisters(reply));
                for (auto it = info.cbegin(); it != info.cend(); ++it)
                    m_harmonicInfo.insert(it.key(), it.value());
                done(false);
            },
            onFailure);
    }
    auto queueRatios = [&](quint16 start, int count, QVector<float>* target) {
        if (start == 0 || count <= 0)
            return;
        ++m_harmonicPending;
        enqueueRead(
            start, quint16(count),
            [current, done, target](const QByteArray& reply) {
                if (!current())
                    return;
                *target += Harmonics::decodeRatios(decodeRegisters(reply));
                done(false);
            },
            onFailure);
    };
    queueRatios(h.harmonicUStart, h.harmonicUCount, &m_voltageRatios);
    queueRatios(h.harmonicIStart, h.harmonicICount, &m_currentRatios);
    if (h.waveCtrlStart != 0 && h.waveCtrlCount != 0) {
        ++m_harmonicPending;
        enqueueRead(
            h.waveCtrlStart, h.waveCtrlCount,
            [this, current, done](const QByteArray& reply) {
                if (!current())
                    return;
                const Harmonics::WaveConversion before{m_waveScaleU, m_waveScaleI, m_waveOffsetU, m_waveOffsetI};
                const Harmonics::WaveConversion c =
                    Harmonics::decodeWaveControl(m_harmonicLayout, decodeRegisters(reply), before);
                m_waveScaleU = c.scaleU;
                m_waveScaleI = c.scaleI;
                m_waveOffsetU = c.offsetU;
                m_waveOffsetI = c.offsetI;
                done(true);
            },
            onFailure);
    }
    if (m_harmonicPending == 0)
        finishHarmonicRead();
}

void MainWindow::startWaveChunks()
{
    if (!m_harmonicBusy)
        return;
    const HarmonicLayout& h = m_harmonicLayout;
    m_voltageWave = QVector<float>(h.wavePoints, 0.0f);
    m_currentWave = QVector<float>(h.wavePoints, 0.0f);
    m_chunkPending = 0;
    const int generation = m_harmonicGeneration;
    const QVector<Harmonics::WaveChunk> plan = Harmonics::waveChunkPlan(h.wavePoints);

    auto chunkDone = [this, generation] {
        if (generation != m_harmonicGeneration)
            return;
        if (--m_chunkPending == 0)
            finishHarmonicRead();
    };
    auto queueWave = [&](quint16 start, bool voltage) {
        for (const Harmonics::WaveChunk& chunk : plan) {
            ++m_chunkPending;
            enqueueRead(
                quint16(start + chunk.offset), chunk.count,
                [this, generation, chunk, voltage, chunkDone](const QByteArray& reply) {
                    if (generation == m_harmonicGeneration) {
                        if (voltage)
                            Harmonics::decodeWaveChunk(decodeRegisters(reply), chunk.offset, m_waveScaleU,
                                                       m_waveOffsetU, &m_voltageWave);
                        else
                            Harmonics::decodeWaveChunk(decodeRegisters(reply), chunk.offset, m_waveScaleI,
                                                       m_waveOffsetI, &m_currentWave);
                    }
                    chunkDone();
                },
                [chunkDone](const QString&) { chunkDone(); });
        }
    };
    queueWave(h.waveUStart, true);
    queueWave(h.waveIStart, false);
    if (m_chunkPending == 0)
        finishHarmonicRead();
}

void MainWindow::finishHarmonicRead()
{
    if (!m_harmonicBusy)
        return;
    m_harmonicBusy = false;
    enqueueWrite(Harmonics::kCommandRegister, Harmonics::releaseCommand(), ResponseHandler(), ErrorHandler());

    m_harmonicHeaders = QStringList{translate("谐波次数"), translate("电压含有率 (%)"), translate("电流含有率 (%)")};
    m_harmonicRows = Harmonics::tableRows(m_voltageRatios, m_currentRatios);
    m_harmonicPanel->setTable(m_harmonicHeaders, m_harmonicRows);
    m_harmonicPanel->setInfo(m_harmonicInfo);
    m_harmonicPanel->setVoltageRatios(m_voltageRatios);
    m_harmonicPanel->setCurrentRatios(m_currentRatios);
    m_harmonicPanel->setWaves(m_voltageWave, m_currentWave);
    m_harmonicPanel->setStatus(m_voltageRatios.isEmpty() ? translate("读取失败")
                                                          : translate("读取完成(%1 次)").arg(m_voltageRatios.size()));
}
