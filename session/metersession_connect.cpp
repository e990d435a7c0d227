#include "metersession.h"

#include "catalog.h"
#include "harmonicdecode.h"
#include "modelregistry.h"
#include "queuedtransport.h"
#include "rtuframe.h"
#include "sampler.h"
#include "serialtransport.h"
#include "statustimes.h"
#include "tcptransport.h"

#include <QTimer>

// The connect sequence of the session: what is undone first, the page initialisation,
// the device information and the model check, and the end that lets routine work run.

namespace {
constexpr quint16 kCommandRegister = 0x0000;
constexpr quint16 kInfoStart = 0x0002;
constexpr quint16 kInfoCount = 33;
constexpr int kInfoTextRegisters = 3;
const char* const kModelInfoName = "型号";

// The model whose example model text the meter's model text carries, when that is not
// the selected one; empty when it matches the selection or no model at all.
QString modelAnswering(const QString& modelText, const QString& selected)
{
    const QString text = modelText.trimmed();
    if (text.isEmpty())
        return {};
    QString other;
    const QStringList names = modelNames();
    for (const QString& name : names) {
        const auto profile = createProfile(name);
        if (!profile || !text.contains(profile->exampleModel()))
            continue;
        if (name == selected)
            return {};
        other = name;
    }
    return other;
}
} // namespace

void MeterSession::beginConnectSequence(bool reconnect)
{
    const int generation = ++m_connectGeneration;
    m_initialising = true;
    m_operatorSequence = !reconnect;
    emit connectSequenceStarted(reconnect);
    // The line shown must belong to this connection, not to the previous one.
    emit infoText(translate("读取设备信息..."));
    if (m_meterLocked) {
        // The meter was left locked: the release goes before anything else.
        enqueueWrite(kCommandRegister, Harmonics::releaseCommand(),
                     [this](const QByteArray&) { m_meterLocked = false; }, [](const QString&) {});
    }
    if (m_meterOnPage) {
        // Left on a record page: back to the ordinary map at once, not after the wait.
        enqueueWrite(kCommandRegister, {0, 0}, [this](const QByteArray&) { m_meterOnPage = false; },
                     [](const QString&) {});
    }
    QTimer::singleShot(m_connectTiming.pageInitDelayMs, this, [this, generation] { runPageInit(generation); });
}

void MeterSession::runPageInit(int generation)
{
    if (generation != m_connectGeneration || !currentLink()->isOpen())
        return;
    enqueueWrite(
        kCommandRegister, {0, 0},
        [this, generation](const QByteArray&) {
            m_meterOnPage = false;
            QTimer::singleShot(m_connectTiming.infoReadDelayMs, this, [this, generation] {
                if (generation != m_connectGeneration)
                    return;
                emit statusMessage(translate("读取设备信息..."), StatusTime::State);
                queueReadInfo(generation);
            });
        },
        [this, generation](const QString& reason) {
            if (generation != m_connectGeneration)
                return;
            emit statusMessage(translate("页初始化失败: %1").arg(reason), StatusTime::Failure);
            queueReadInfo(generation);
        });
}

void MeterSession::queueReadInfo(int generation)
{
    auto onFailure = [this, generation](const QString& reason) {
        if (generation != m_connectGeneration)
            return;
        endConnectSequence(generation);
        emit deviceInfoFailed(reason.isEmpty() ? translate("应答数据不足") : reason);
        emit infoText(translate("设备信息读取失败"));
        emit statusMessage(translate("设备信息读取失败, 继续轮询实时数据"), StatusTime::Failure);
        if (m_operatorSequence) {
            const QueuedTransport* link = m_netMode ? static_cast<QueuedTransport*>(m_tcp) : m_serial;
            const ConnectHint::Kind kind = ConnectHint::choose(reason, m_netMode, link->counters().replies,
                                                               link->counters().crcFailures);
            if (kind != ConnectHint::Kind::None)
                emit connectHint(kind);
        }
    };
    enqueueRead(
        kInfoStart, kInfoCount,
        [this, generation, onFailure](const QByteArray& reply) {
            if (generation != m_connectGeneration)
                return;
            const RegisterVector regs = decodeRegisters(reply);
            if (regs.size() < kInfoCount || !m_profile) {
                onFailure(QString());
                return;
            }
            QStringList parts;
            QVector<QPair<QString, QString>> fields;
            QString modelText;
            const QVector<RegisterDef> info = m_profile->infoRegisters();
            for (const RegisterDef& r : info) {
                const int index = int(r.address) - kInfoStart;
                if (index < 0 || index + kInfoTextRegisters > regs.size())
                    continue;
                const QString text = registerText(regs, index, kInfoTextRegisters);
                if (r.name == QString::fromUtf8(kModelInfoName))
                    modelText = text;
                fields.append({translate(r.name), text});
                if (!text.isEmpty())
                    parts << translate(r.name) + QStringLiteral(": ") + text;
            }
            const QString answering = modelAnswering(modelText, m_profile->name());
            QString mismatch;
            if (!answering.isEmpty()) {
                mismatch = translate("型号不符: 仪表报告 %1 (%2), 当前选择 %3")
                               .arg(modelText, answering, m_profile->name());
                parts.prepend(QStringLiteral("⚠ ") + mismatch);
            }
            if (!mismatch.isEmpty()) {
                // Polling, sampling and procedures would read another map than the meter
                // has: the sequence stays open until the operator chooses (confirmModel,
                // or a disconnect).
                m_modelQuestion = generation;
                m_mismatchText = mismatch;
                emit deviceInfoRead(fields, mismatch);
                emit infoText(parts.join(QStringLiteral("  |  ")));
                emit statusMessage(translate("设备信息读取完成"), StatusTime::State);
                emit statusMessage(mismatch, StatusTime::State);
                emit modelMismatch(m_profile->name(), answering);
                return;
            }
            // What waited for the sequence starts first; the operator's last line is
            // the outcome of the connect.
            endConnectSequence(generation);
            emit deviceInfoRead(fields, mismatch);
            emit infoText(parts.join(QStringLiteral("  |  ")));
            emit statusMessage(translate("设备信息读取完成"), StatusTime::State);
        },
        onFailure);
}

void MeterSession::confirmModel()
{
    const int generation = m_modelQuestion;
    m_modelQuestion = 0;
    if (generation == 0 || generation != m_connectGeneration || !currentLink()->isOpen())
        return;
    endConnectSequence(generation);
}

void MeterSession::endConnectSequence(int generation)
{
    if (generation != m_connectGeneration || !m_initialising)
        return;
    m_initialising = false;
    emit connectSequenceFinished();
    // Asked once the ordinary register map is selected again.
    refreshSwitchState();
    if (m_autoPoll)
        startPolling();
    m_sampler->resume();
    emit linkFree();
}
