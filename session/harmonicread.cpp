#include "harmonicread.h"

#include "catalog.h"
#include "harmonicdecode.h"
#include "metersession.h"
#include "rtuframe.h"
#include "sessiontimes.h"
#include "statustimes.h"

#include <QPointer>
#include <QTimer>

HarmonicRead::HarmonicRead(MeterSession* session) : Procedure(session, true, "谐波读取中", "读取谐波")
{
    connect(session, &MeterSession::connectSequenceFinished, this, [this] {
        if (!m_deferred)
            return;
        m_deferred = false;
        start(m_deferredUnit);
    });
    connect(session, &MeterSession::linkDown, this, [this] { m_deferred = false; });
}

bool HarmonicRead::start(int unit)
{
    MeterSession* s = session();
    if (!s->isOpen() || isRunning() || !s->profile())
        return false;
    const QVector<HarmonicLayout> layouts = s->profile()->harmonicRegisters();
    if (layouts.isEmpty()) {
        emit s->statusMessage(translate("当前型号不支持谐波"), StatusTime::Failure);
        return false;
    }
    const int chosen = unit >= 0 && unit < layouts.size() ? unit : 0;
    const HarmonicLayout layout = layouts.at(chosen);
    const QString selfCheck = Harmonics::selfCheckMessage(layout);
    if (!selfCheck.isEmpty()) {
        emit s->statusMessage(selfCheck, StatusTime::Finished);
        return false;
    }
    // Connecting to a meter of several units starts a read at once; it follows the
    // page initialisation instead of meeting it.
    if (s->isInitialising() && !s->exclusive()) {
        m_deferred = true;
        m_deferredUnit = unit;
        return true;
    }
    if (!begin())
        return false;
    m_layout = layout;
    m_unit = chosen;
    m_unitLabel.clear();
    const QVector<UnitPrefix> units = s->profile()->unitMetrics();
    if (layouts.size() > 1 && chosen < units.size())
        m_unitLabel = units.at(chosen).label;
    emit wavePointsChanged(m_layout.wavePoints);
    m_voltageRatios.clear();
    m_currentRatios.clear();
    m_info.clear();
    m_rows.clear();
    // Summary and waveforms always of the same read: nothing of an earlier one is kept.
    m_voltageWave.clear();
    m_currentWave.clear();
    m_failures.clear();
    m_voltageWaveFailed = m_currentWaveFailed = false;
    m_pending = 0;
    m_chunkPending = 0;
    m_cancelled = false;
    m_steps = 0;
    m_stepsTotal = Harmonics::readRequestCount(m_layout);
    emit progress(0, m_stepsTotal);

    emit pageStatus(translate("读取中..."));
    // Until the read ends, which replaces it: the lock may last well under a second.
    emit s->statusMessage(translate("正在读取谐波...  (读取期间仪表锁定, 实时数据暂停刷新)"), StatusTime::State);

    const int g = generation();
    s->noteLockSent(true);
    s->enqueueWrite(
        Harmonics::kCommandRegister, Harmonics::lockCommand(),
        [this, g](const QByteArray&) {
            if (current(g))
                stepDone();
            QTimer::singleShot(SessionTimes::AfterLockMs, this, [this, g] {
                if (current(g))
                    queueHarmonicBlocks();
            });
        },
        [this, g](const QString& reason) {
            if (!current(g) || m_cancelled)
                return;
            stepDone();
            m_failures << translate("锁定命令") + QStringLiteral(": ") + reason;
            finishHarmonicRead();
        });
    return true;
}

void HarmonicRead::queueHarmonicBlocks()
{
    MeterSession* s = session();
    const HarmonicLayout& h = m_layout;
    const int g = generation();
    auto onFailure = [this, g](const char* block) {
        return [this, g, block](const QString& reason) {
            if (!reading(g))
                return;
            stepDone();
            m_failures << translate(block) + QStringLiteral(": ") + reason;
            finishHarmonicRead();
        };
    };
    auto done = [this](bool waveControl) {
        stepDone();
        if (--m_pending > 0)
            return;
        if (waveControl)
            startWaveChunks();
        else
            finishHarmonicRead();
    };

    if (h.summaryStart != 0 && !h.summaryItems.isEmpty()) {
        ++m_pending;
        const QVector<HarmonicItem> items = h.summaryItems;
        s->enqueueRead(
            h.summaryStart, h.summaryCount,
            [this, g, done, items](const QByteArray& reply) {
                if (!reading(g))
                    return;
                const QHash<QString, QString> info = Harmonics::decodeSummary(items, decodeRegisters(reply));
                for (auto it = info.cbegin(); it != info.cend(); ++it)
                    m_info.insert(it.key(), it.value());
                done(false);
            },
            onFailure("谐波汇总"));
    }
    auto queueRatios = [&](quint16 start, int count, QVector<float>* target, const char* block) {
        if (start == 0 || count <= 0)
            return;
        ++m_pending;
        s->enqueueRead(
            start, quint16(count),
            [this, g, done, target](const QByteArray& reply) {
                if (!reading(g))
                    return;
                *target += Harmonics::decodeRatios(decodeRegisters(reply));
                done(false);
            },
            onFailure(block));
    };
    queueRatios(h.harmonicUStart, h.harmonicUCount, &m_voltageRatios, "电压谐波含有率");
    queueRatios(h.harmonicIStart, h.harmonicICount, &m_currentRatios, "电流谐波含有率");
    if (h.waveCtrlStart != 0 && h.waveCtrlCount != 0) {
        ++m_pending;
        s->enqueueRead(
            h.waveCtrlStart, h.waveCtrlCount,
            [this, g, done](const QByteArray& reply) {
                if (!reading(g))
                    return;
                const Harmonics::WaveConversion before{m_waveScaleU, m_waveScaleI, m_waveOffsetU, m_waveOffsetI};
                const Harmonics::WaveConversion c =
                    Harmonics::decodeWaveControl(m_layout, decodeRegisters(reply), before);
                m_waveScaleU = c.scaleU;
                m_waveScaleI = c.scaleI;
                m_waveOffsetU = c.offsetU;
                m_waveOffsetI = c.offsetI;
                done(true);
            },
            onFailure("波形控制"));
    }
    if (m_pending == 0)
        finishHarmonicRead();
}

void HarmonicRead::startWaveChunks()
{
    if (!isRunning())
        return;
    const HarmonicLayout& h = m_layout;
    m_voltageWave = QVector<float>(h.wavePoints, 0.0f);
    m_currentWave = QVector<float>(h.wavePoints, 0.0f);
    m_chunks.clear();
    const QVector<Harmonics::WaveChunk> plan = Harmonics::waveChunkPlan(h.wavePoints);
    for (bool voltage : {true, false}) {
        for (const Harmonics::WaveChunk& chunk : plan)
            m_chunks.append({chunk, voltage});
    }
    m_chunkPending = m_chunks.size();
    if (m_chunkPending == 0) {
        finishHarmonicRead();
        return;
    }
    readNextChunk();
}

// One chunk at a time: the link's queue never holds more than this read's next request,
// so that a cancel or a lost link has nothing of it to drop.
void HarmonicRead::readNextChunk()
{
    const int index = m_chunks.size() - m_chunkPending;
    const PlannedChunk planned = m_chunks.at(index);
    const Harmonics::WaveChunk chunk = planned.chunk;
    const bool voltage = planned.voltage;
    const quint16 start = voltage ? m_layout.waveUStart : m_layout.waveIStart;
    const int g = generation();
    auto chunkDone = [this, g] {
        if (!reading(g))
            return;
        stepDone();
        if (--m_chunkPending == 0)
            finishHarmonicRead();
        else
            readNextChunk();
    };
    session()->enqueueRead(
        quint16(start + chunk.offset), chunk.count,
        [this, g, chunk, voltage, chunkDone](const QByteArray& reply) {
            if (reading(g)) {
                if (voltage)
                    Harmonics::decodeWaveChunk(decodeRegisters(reply), chunk.offset, m_waveScaleU, m_waveOffsetU,
                                               &m_voltageWave);
                else
                    Harmonics::decodeWaveChunk(decodeRegisters(reply), chunk.offset, m_waveScaleI, m_waveOffsetI,
                                               &m_currentWave);
            }
            chunkDone();
        },
        [this, g, chunk, voltage, chunkDone](const QString& reason) {
            if (reading(g)) {
                // A waveform with a hole is not drawn as if the meter had sent zeros there.
                (voltage ? m_voltageWaveFailed : m_currentWaveFailed) = true;
                m_failures << translate(voltage ? "电压波形 第 %1-%2 点" : "电流波形 第 %1-%2 点")
                                      .arg(chunk.offset + 1)
                                      .arg(chunk.offset + chunk.count)
                              + QStringLiteral(": ") + reason;
            }
            chunkDone();
        });
}

void HarmonicRead::cancel()
{
    if (!isRunning() || m_releasing || m_cancelled)
        return;
    m_cancelled = true;
    // Whatever of the read is still queued goes (its callbacks no longer add to the read);
    // the release is the next request.
    session()->cancelPending(translate("已取消"));
    finishHarmonicRead();
}

void HarmonicRead::stepDone()
{
    emit progress(++m_steps, m_stepsTotal);
}

void HarmonicRead::finishHarmonicRead()
{
    if (!isRunning() || m_releasing)
        return;
    m_headers = QStringList{translate("谐波次数"), translate("电压含有率 (%)"), translate("电流含有率 (%)")};
    m_rows = Harmonics::tableRows(m_voltageRatios, m_currentRatios);
    if (m_cancelled && m_chunkPending > 0) {
        // Chunks run voltage first: a cancelled read may have the voltage wave whole, never
        // the current wave; a wave with missing points is not drawn.
        const int answered = m_chunks.size() - m_chunkPending;
        m_voltageWaveFailed = m_voltageWaveFailed || answered < m_chunks.size() / 2;
        m_currentWaveFailed = true;
    }
    if (m_voltageWaveFailed)
        m_voltageWave.clear();
    if (m_currentWaveFailed)
        m_currentWave.clear();
    const bool ok = !m_voltageRatios.isEmpty();
    const QString failures = m_failures.join(QStringLiteral("; "));
    m_outcome = ok && m_failures.isEmpty() ? Outcome::Done : Outcome::Failed;
    if (m_cancelled) {
        m_outcome = Outcome::Cancelled;
        m_message = ok ? translate("已取消, 只显示已读到的部分") : translate("已取消");
        if (!m_failures.isEmpty())
            m_message += QStringLiteral("; ") + failures;
    } else if (!ok)
        m_message = failures.isEmpty() ? translate("读取失败") : translate("读取失败: %1").arg(failures);
    else if (!m_failures.isEmpty())
        m_message = translate("部分失败: %1").arg(failures);
    else
        m_message = translate("读取完成(%1 次)").arg(m_voltageRatios.size());
    emit resultReady();
    // The read holds the link until the meter has its release: nothing else may meet
    // the lock, and the page says the read is over only then.
    m_releasing = true;
    // A read that failed midway drops its own requests still queued: against a silent
    // meter each would cost its retransmissions before the release.
    if (m_pending > 0 || m_chunkPending > 0)
        session()->cancelPending(translate("已取消"));
    const int g = generation();
    auto released = [this, g] {
        if (!current(g))
            return;
        m_releasing = false;
        stepDone();
        emit pageStatus(m_message);
        // Replaces the notice of the lock, which is over now.
        emit session()->statusMessage(translate("谐波读取") + QStringLiteral(" ") + m_message,
                                      m_outcome == Outcome::Done ? StatusTime::Procedure : StatusTime::Failure);
        end(m_outcome, m_message);
    };
    session()->enqueueWrite(
        Harmonics::kCommandRegister, Harmonics::releaseCommand(),
        [this, released](const QByteArray&) {
            session()->noteLockSent(false);
            released();
        },
        [this, released](const QString& reason) {
            // Said as part of the read: the meter may still be locked.
            m_failures << translate("解锁命令") + QStringLiteral(": ") + reason;
            m_message += QStringLiteral("; ") + translate("解锁命令") + QStringLiteral(": ") + reason;
            m_outcome = Outcome::Failed;
            released();
        });
}

HarmonicResult HarmonicRead::result() const
{
    HarmonicResult r;
    r.unitLabel = m_unitLabel;
    r.summaryItems = m_layout.summaryItems;
    r.summary = m_info;
    r.orderHeaders = m_headers;
    r.orderRows = m_rows;
    r.voltageWave = m_voltageWave;
    r.currentWave = m_currentWave;
    if (!m_failures.isEmpty())
        r.readStatus = m_message;
    return r;
}

void HarmonicRead::abandon()
{
    m_deferred = false;
    if (!isRunning())
        return;
    if (m_releasing) {
        // The results are shown; the release is left to the next connect.
        m_releasing = false;
        emit pageStatus(m_message);
        end(m_outcome, m_message);
        return;
    }
    // No release can reach the meter now; the next connect sends it first.
    const QString text = translate("连接已断开, 谐波读取中止");
    emit pageStatus(text);
    end(Outcome::LinkLost, text);
}
