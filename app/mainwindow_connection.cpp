#include "mainwindow.h"

#include "catalog.h"
#include "formatvalue.h"
#include "harmonicpanel.h"
#include "linkrules.h"
#include "modelregistry.h"
#include "multimeterpanel.h"
#include "parampanel.h"
#include "realtimepanel.h"
#include "recordpanel.h"
#include "rtuframe.h"
#include "serialtransport.h"
#include "statustimes.h"
#include "tcptransport.h"
#include "theme.h"
#include "userprompt.h"
#include "waveformpanel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

namespace {
constexpr int kPageInitDelayMs = 300;
constexpr int kInfoReadDelayMs = 100;
constexpr int kSwitchStateDelayMs = 200;
constexpr int kPollIntervalMs = 1000;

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

QString MainWindow::formatValue(float v)
{
    return ::formatValue(v);
}

void MainWindow::refreshPorts()
{
    // A device name the user typed (a pty, a network serial driver) is not among the
    // detected ports and must survive a refresh.
    const QString typed = m_portCombo->currentText().trimmed();
    const bool keepTyped = !typed.isEmpty() && m_portCombo->findText(typed) < 0;
    m_portCombo->clear();
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports)
        m_portCombo->addItem(info.portName() + QStringLiteral(" - ") + info.description());
    if (m_portCombo->count() == 0)
        m_portCombo->addItem(translate("(无串口)"));
    if (keepTyped)
        m_portCombo->setEditText(typed);
}

void MainWindow::onLinkModeChanged()
{
    const bool net = m_linkModeCombo->currentIndex() == 1;
    if (net == m_netMode)
        return;
    cancelReconnect();
    if (m_serial->isOpen() || m_tcp->isOpen()) {
        stopPolling();
        m_harmonicBusy = false;
        abortRecordRead();
        if (m_sampling)
            onSampling(false);
        m_serial->close();
        m_tcp->close();
    }
    m_netMode = net;
    m_serialGroup->setVisible(!net);
    m_netGroup->setVisible(net);
    if (net)
        m_ipEdit->setFocus();
}

void MainWindow::onConnectClicked()
{
    // Also the operator's disconnect: whatever was lost stays closed.
    if (cancelReconnect())
        return;
    if (currentLink()->isOpen()) {
        stopPolling();
        m_harmonicBusy = false;
        abortRecordRead();
        if (m_sampling)
            onSampling(false);
        currentLink()->close();
        return;
    }

    // The profile itself is replaced by applyProfile once the link is open, so that a
    // failed connect leaves pages and profile of the same model.
    m_slaveAddr = quint8(m_addrSpin->value());
    m_netMode = m_linkModeCombo->currentIndex() == 1;

    bool opened = false;
    if (m_netMode) {
        const QString host = m_ipEdit->text().trimmed();
        if (host.isEmpty()) {
            UserPrompt::warning(this, translate("提示"), translate("请填写仪表 IP 地址"));
            return;
        }
        opened = m_tcp->connectTo(host, quint16(m_netPortSpin->value()));
    } else {
        const QString portText = m_portCombo->currentText().trimmed();
        if (portText.isEmpty() || portText == translate("(无串口)")
            || portText == QStringLiteral("(无串口)")) {
            UserPrompt::warning(this, translate("提示"), translate("未检测到串口"));
            return;
        }
        // The bus can carry only one master: the multi-meter page lets go of it first.
        if (m_multiMeterPanel->isConnected() && !m_multiMeterPanel->isTcpMode())
            m_multiMeterPanel->disconnectAll();
        const QString portName = portText.section(QLatin1Char(' '), 0, 0);
        opened = m_serial->open(portName, m_baudCombo->currentText().toInt(), QSerialPort::NoParity);
    }

    if (opened) {
        statusBar()->showMessage(translate("已连接, 初始化..."));
        applyProfile();
        onLinkUp();
        scheduleConnectSequence();
        return;
    }

    Transport* link = currentLink();
    const QString mode = m_netMode ? translate("网口 (Modbus TCP)") : translate("串口");
    const QString reason = link->lastError().isEmpty() ? translate("原因未知") : link->lastError();
    UserPrompt::warning(this, translate("连接失败"),
                        translate("通讯方式: %1\n连接目标: %2\n失败原因: %3")
                            .arg(mode, link->endpoint(), reason));
}

void MainWindow::onConnected(bool ok)
{
    // Both links report here; the one that spoke names the endpoint.
    auto* link = qobject_cast<Transport*>(sender());
    if (!link)
        link = currentLink();
    if (ok) {
        m_connectBtn->setText(translate("断开"));
        m_connLink = link;
        setConnState(ConnState::Connected);
        statusBar()->showMessage(translate("已连接 %1").arg(link->endpoint()));
        QTimer::singleShot(kSwitchStateDelayMs, this, &MainWindow::recRefreshSwitchState);
        if (m_autoSample && !m_sampling)
            QTimer::singleShot(0, this, [this] { onSampling(true); });
        return;
    }
    // A link that went down dropped the harmonic read's requests with it; no answer
    // will end that read, and no release can reach the meter.
    m_harmonicBusy = false;
    m_connectBtn->setText(translate("连 接"));
    setConnState(ConnState::Disconnected);
    // The last values stay for reading, but no longer look current.
    m_realtimePanel->markAllStale();
    statusBar()->showMessage(translate("○ 未连接"));
    endReadAll(translate("连接已断开, 读取全部中止: 成功 %1 行, 失败 %2 行, 未读 %3 行"));
    m_recordPanel->setSwitchState(-1);
    onLinkLost();
}

void MainWindow::scheduleConnectSequence()
{
    // The line shown must belong to this connection, not to the previous one.
    m_realtimePanel->setInfoText(translate("读取设备信息..."));
    QTimer::singleShot(kPageInitDelayMs, this, &MainWindow::runPageInit);
}

void MainWindow::setConnState(ConnState state)
{
    m_connState = state;
    Transport* link = m_connLink ? m_connLink : currentLink();
    const QString kind = link == m_tcp ? translate("● 网口 ") : translate("● 串口 ");
    switch (state) {
    case ConnState::Connected:
        m_connStateLabel->setText(kind + link->endpoint());
        m_connStateLabel->setStyleSheet(QString::fromLatin1(ConnStateConnectedStyle));
        break;
    case ConnState::NoResponse:
        m_connStateLabel->setText(kind + link->endpoint() + QStringLiteral("  ") + translate("无响应"));
        m_connStateLabel->setStyleSheet(QString::fromLatin1(ConnStateNoResponseStyle));
        break;
    case ConnState::Reconnecting:
        m_connStateLabel->setText(reconnectingText());
        m_connStateLabel->setStyleSheet(QString::fromLatin1(ConnStateNoResponseStyle));
        break;
    case ConnState::Disconnected:
        m_connStateLabel->setText(translate("○ 未连接"));
        m_connStateLabel->setStyleSheet(QString::fromLatin1(ConnStateDisconnectedStyle));
        break;
    }
}

void MainWindow::onModelSelected()
{
    // While connected the choice takes effect at the next connect; until then the pages
    // must not show the tiles of a model other than the one selected. A link of the old
    // model that is lost is not brought back.
    cancelReconnect();
    if (currentLink()->isOpen())
        return;
    const auto profile = createProfile(m_modelCombo->currentText());
    if (!profile)
        return;
    m_realtimePanel->setRegisters(profile->realtimeRegisters());
    m_paramPanel->setRegisters(profile->paramRegisters());
}

void MainWindow::applyProfile()
{
    auto profile = createProfile(m_modelCombo->currentText());
    if (!profile)
        return;
    m_profile = profile;
    // Built once per profile, not on every poll.
    m_pollRegisters = m_profile->realtimeRegisters();
    m_pollBlocks = m_profile->units();
    m_realtimePanel->setRegisters(m_profile->realtimeRegisters());
    m_paramPanel->setRegisters(m_profile->paramRegisters());

    QStringList sampleUnits;
    const QVector<UnitPrefix> metrics = m_profile->unitMetrics();
    for (const UnitPrefix& u : metrics)
        sampleUnits << translate(u.label);

    QStringList harmonicUnits;
    const int n = m_profile->harmonicRegisters().size();
    if (n > 1) {
        for (int i = 1; i <= n; ++i)
            harmonicUnits << translate("第%1单元").arg(i);
    }
    m_waveformPanel->setRegisters(m_profile->realtimeRegisters(), metrics);
    m_waveformPanel->setUnits(sampleUnits);
    m_harmonicPanel->setUnits(harmonicUnits);

    const RecordLayout layout = m_profile->recordLayout();
    m_recordPanel->setRecordLayout(layout.supported, layout.pageCount, layout.recordsPerPage);
    m_recordPanel->beginRead(layout.fields);
}

void MainWindow::runPageInit()
{
    if (!currentLink()->isOpen())
        return;
    enqueueWrite(
        kCommandRegister, {0, 0},
        [this](const QByteArray&) {
            QTimer::singleShot(kInfoReadDelayMs, this, [this] {
                statusBar()->showMessage(translate("读取设备信息..."));
                queueReadInfo();
            });
        },
        [this](const QString& reason) {
            statusBar()->showMessage(translate("页初始化失败: %1").arg(reason), StatusTime::Failure);
            queueReadInfo();
        });
}

void MainWindow::queueReadInfo()
{
    auto onFailure = [this](const QString&) {
        m_realtimePanel->setInfoText(translate("设备信息读取失败"));
        statusBar()->showMessage(translate("设备信息读取失败, 继续轮询实时数据"), StatusTime::Failure);
        startPolling();
    };
    enqueueRead(
        kInfoStart, kInfoCount,
        [this, onFailure](const QByteArray& reply) {
            const RegisterVector regs = decodeRegisters(reply);
            if (regs.size() < kInfoCount || !m_profile) {
                onFailure(QString());
                return;
            }
            QStringList parts;
            QString modelText;
            const QVector<RegisterDef> info = m_profile->infoRegisters();
            for (const RegisterDef& r : info) {
                const int index = int(r.address) - kInfoStart;
                if (index < 0 || index + kInfoTextRegisters > regs.size())
                    continue;
                const QString text = registerText(regs, index, kInfoTextRegisters);
                if (r.name == QString::fromUtf8(kModelInfoName))
                    modelText = text;
                if (!text.isEmpty())
                    parts << translate(r.name) + QStringLiteral(": ") + text;
            }
            const QString answering = modelAnswering(modelText, m_profile->name());
            QString mismatch;
            if (!answering.isEmpty()) {
                mismatch = translate("型号不符: 仪表报告 %1 (%2), 当前选择 %3")
                               .arg(modelText, answering, m_modelCombo->currentText());
                parts.prepend(QStringLiteral("⚠ ") + mismatch);
            }
            m_realtimePanel->setInfoText(parts.join(QStringLiteral("  |  ")));
            statusBar()->showMessage(translate("设备信息读取完成"));
            if (!mismatch.isEmpty())
                statusBar()->showMessage(mismatch, StatusTime::State);
            startPolling();
        },
        onFailure);
}

void MainWindow::startPolling()
{
    if (m_polling)
        return;
    m_polling = true;
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kPollIntervalMs);
    auto tick = [this] {
        // A busy link skips the tick; ticks do not pile up behind long procedures.
        if (currentLink()->pendingCount() == 0)
            pollRealtime();
    };
    connect(m_pollTimer, &QTimer::timeout, this, tick);
    m_pollTimer->start();
    tick();
    // A run held while the link was being brought back goes on once the meter is set up.
    if (m_sampling && m_sampleTimer && !m_sampleTimer->isActive())
        m_sampleTimer->start();
}

void MainWindow::stopPolling()
{
    m_polling = false;
    ++m_pollGeneration;
    if (m_pollTimer) {
        m_pollTimer->stop();
        m_pollTimer->deleteLater();
        m_pollTimer = nullptr;
    }
}

void MainWindow::pollRealtime()
{
    if (!m_profile)
        return;
    // The page is updated once per cycle, when the last block has answered or failed.
    auto cycle = std::make_shared<PollCycle>();
    cycle->pending = m_pollBlocks.size();
    cycle->generation = m_pollGeneration;
    for (const RegisterBlock& block : qAsConst(m_pollBlocks)) {
        const int start = block.start;
        const int count = block.count;
        enqueueRead(
            block.start, block.count,
            [this, cycle, start](const QByteArray& reply) {
                if (cycle->generation != m_pollGeneration)
                    return;
                const RegisterVector words = decodeRegisters(reply);
                const int n = words.size();
                for (const RegisterDef& r : qAsConst(m_pollRegisters)) {
                    const int offset = int(r.address) - start;
                    if (offset < 0 || offset + 1 >= n)
                        continue;
                    const float v = registerFloat(words, offset);
                    m_lastValues[r.name] = v;
                    cycle->texts.insert(r.name, ::formatValue(v));
                }
                cycle->answered = true;
                finishPollBlock(*cycle);
            },
            [this, cycle, start, count](const QString& reason) {
                if (cycle->generation == m_pollGeneration) {
                    QStringList names;
                    for (const RegisterDef& r : qAsConst(m_pollRegisters)) {
                        if (int(r.address) >= start && int(r.address) < start + count)
                            names << r.name;
                    }
                    // A silent meter: nothing on the page is current any more.
                    if (reason == LinkText::timeout()) {
                        m_realtimePanel->markAllStale();
                        if (m_connState == ConnState::Connected)
                            setConnState(ConnState::NoResponse);
                    } else {
                        m_realtimePanel->markStale(names);
                    }
                }
                finishPollBlock(*cycle);
            });
    }
}

void MainWindow::finishPollBlock(PollCycle& cycle)
{
    if (--cycle.pending > 0 || cycle.generation != m_pollGeneration)
        return;
    if (!cycle.texts.isEmpty())
        m_realtimePanel->updateValues(cycle.texts);
    if (cycle.answered && m_connState == ConnState::NoResponse)
        setConnState(ConnState::Connected);
}

// Also used by sampling, which updates the page per block at its own interval.
void MainWindow::decodeRealtimeBlock(const QVector<RegisterDef>& regs, quint16 start, const QByteArray& reply)
{
    const RegisterVector words = decodeRegisters(reply);
    const int n = words.size();
    QMap<QString, QString> texts;
    for (const RegisterDef& r : regs) {
        const int offset = int(r.address) - start;
        if (offset < 0 || offset + 1 >= n)
            continue;
        const float v = registerFloat(words, offset);
        m_lastValues[r.name] = v;
        texts.insert(r.name, ::formatValue(v));
    }
    m_realtimePanel->updateValues(texts);
}
