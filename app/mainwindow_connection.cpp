#include "mainwindow.h"

#include "catalog.h"
#include "connecthint.h"
#include "formatvalue.h"
#include "harmonicpanel.h"
#include "harmonicread.h"
#include "modelregistry.h"
#include "multimeterpanel.h"
#include "parampanel.h"
#include "realtimepanel.h"
#include "recordpanel.h"
#include "recordread.h"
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
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

namespace {
// The summary items the model's harmonic area holds (every unit has the same ones).
QStringList harmonicSummaryKeys(const DeviceProfile& profile)
{
    QStringList keys;
    const QVector<HarmonicLayout> layouts = profile.harmonicRegisters();
    if (!layouts.isEmpty()) {
        for (const HarmonicItem& item : layouts.first().summaryItems)
            keys << item.name;
    }
    return keys;
}
} // namespace

QString MainWindow::formatValue(float v)
{
    return ::formatValue(v);
}

Transport* MainWindow::currentLink() const
{
    return m_session->currentLink();
}

void MainWindow::enqueueRead(quint16 start, quint16 count, ResponseHandler onResponse, ErrorHandler onError)
{
    m_session->enqueueRead(start, count, std::move(onResponse), std::move(onError));
}

void MainWindow::enqueueWrite(quint16 start, const QVector<quint16>& values, ResponseHandler onResponse,
                              ErrorHandler onError)
{
    m_session->enqueueWrite(start, values, std::move(onResponse), std::move(onError));
}

void MainWindow::refreshPorts()
{
    fillPorts(QSerialPortInfo::availablePorts());
}

void MainWindow::fillPorts(const QList<QSerialPortInfo>& ports)
{
    // A device name the user typed (a pty, a network serial driver) is not among the
    // detected ports and must survive a refresh.
    const QString typed = m_portCombo->currentText().trimmed();
    const bool keepTyped = !typed.isEmpty() && m_portCombo->findText(typed) < 0;
    m_portCombo->clear();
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
    if (net == m_session->isNetMode())
        return;
    if (m_sampling)
        onSampling(false);
    m_session->setNetMode(net);
    // Hidden first: showing a group lays the bar out at once, and with both groups in it
    // the window would grow past the screen and stay that wide.
    (net ? m_serialGroup : m_netGroup)->setVisible(false);
    (net ? m_netGroup : m_serialGroup)->setVisible(true);
    if (net)
        m_ipEdit->setFocus();
}

void MainWindow::onConnectClicked()
{
    // Also the operator's disconnect: whatever was lost stays closed.
    if (m_session->isReconnecting()) {
        if (m_sampling)
            onSampling(false);
        m_session->cancelReconnect();
        return;
    }
    if (m_session->isOpen()) {
        if (m_sampling)
            onSampling(false);
        m_session->disconnectLink();
        return;
    }

    if (!keepUnexportedRecords())
        return;
    const quint8 slave = quint8(m_addrSpin->value());
    const bool net = m_linkModeCombo->currentIndex() == 1;
    // The profile itself is replaced by applyProfile once the link is open, so that a
    // failed connect leaves pages and profile of the same model.
    auto openedProfile = [this] {
        statusBar()->showMessage(translate("已连接, 初始化..."));
        applyProfile();
    };
    bool opened = false;
    if (net) {
        const QString host = m_ipEdit->text().trimmed();
        if (host.isEmpty()) {
            UserPrompt::warning(this, translate("提示"), translate("请填写仪表 IP 地址"));
            return;
        }
        // The sequence starts inside the connect: the profile must be in place first.
        m_session->setProfile(createProfile(m_modelCombo->currentText()));
        opened = m_session->connectTcp(host, quint16(m_netPortSpin->value()), slave);
    } else {
        const QString portText = m_portCombo->currentText().trimmed();
        if (portText.isEmpty() || portText == translate("(无串口)") || portText == QStringLiteral("(无串口)")) {
            UserPrompt::warning(this, translate("提示"), translate("未检测到串口"));
            return;
        }
        // The bus can carry only one master: the multi-meter page lets go of it first.
        if (m_multiMeterPanel->isConnected() && !m_multiMeterPanel->isTcpMode())
            m_multiMeterPanel->disconnectAll();
        m_session->setProfile(createProfile(m_modelCombo->currentText()));
        const QString portName = portText.section(QLatin1Char(' '), 0, 0);
        opened = m_session->openSerial(portName, m_baudCombo->currentText().toInt(), slave);
    }
    if (opened) {
        openedProfile();
        return;
    }
    // A failed connect leaves the pages' profile as it was.
    applyProfile();

    Transport* link = m_session->currentLink();
    // The link carries RTU frames over TCP; a gateway set to Modbus TCP is the usual mismatch.
    const QString mode = net ? translate("网口 (Modbus RTU over TCP)") : translate("串口");
    const QString reason = link->lastError().isEmpty() ? translate("原因未知") : link->lastError();
    QString text = translate("通讯方式: %1\n连接目标: %2\n失败原因: %3").arg(mode, link->endpoint(), reason);
    if (net)
        text += QStringLiteral("\n\n") + ConnectHint::text(ConnectHint::Kind::TcpRefused);
    UserPrompt::warning(this, translate("连接失败"), text);
}

void MainWindow::onConnected(bool ok)
{
    if (ok) {
        m_connectBtn->setText(translate("断开"));
        return;
    }
    if (!m_session->isReconnecting())
        m_connectBtn->setText(translate("连 接"));
}

void MainWindow::showHealth(MeterSession::Health health)
{
    Transport* link = m_session->connectedLink();
    const QString kind = link == m_session->tcpLink() ? translate("● 网口 ") : translate("● 串口 ");
    switch (health) {
    case MeterSession::Health::Connected:
        m_connStateLabel->setText(kind + link->endpoint());
        m_connStateLabel->setStyleSheet(QString::fromLatin1(ConnStateConnectedStyle));
        break;
    case MeterSession::Health::NoResponse:
        m_connStateLabel->setText(kind + link->endpoint() + QStringLiteral("  ") + translate("无响应"));
        m_connStateLabel->setStyleSheet(QString::fromLatin1(ConnStateNoResponseStyle));
        break;
    case MeterSession::Health::Reconnecting:
        m_connectBtn->setText(translate("断开"));
        m_connStateLabel->setText(reconnectingText());
        m_connStateLabel->setStyleSheet(QString::fromLatin1(ConnStateNoResponseStyle));
        break;
    case MeterSession::Health::Disconnected:
        m_connectBtn->setText(translate("连 接"));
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
    if (m_session->isReconnecting()) {
        if (m_sampling)
            onSampling(false);
        m_session->cancelReconnect();
    }
    if (m_session->isOpen()) {
        m_session->cancelReconnect();
        return;
    }
    const auto profile = createProfile(m_modelCombo->currentText());
    if (!profile)
        return;
    m_realtimePanel->setRegisters(profile->realtimeRegisters());
    if (pagesBuilt()) {
        m_paramPanel->setRegisters(profile->paramRegisters());
        m_harmonicPanel->setSummaryKeys(harmonicSummaryKeys(*profile));
    }
}

bool MainWindow::keepUnexportedRecords()
{
    if (!m_recordPanel->hasUnexported())
        return true;
    enum { ConnectAnyway, ExportFirst, Cancel };
    UserPrompt::Prompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = translate("提示");
    prompt.text = translate("记录页上有 %1 条读取的存储记录尚未导出, 连接后将被清除。").arg(m_recordPanel->recordCount());
    prompt.buttons = {{translate("仍然连接"), QMessageBox::NoButton, QMessageBox::AcceptRole},
                      {translate("先导出"), QMessageBox::NoButton, QMessageBox::AcceptRole},
                      {translate("取消"), QMessageBox::NoButton, QMessageBox::RejectRole}};
    prompt.defaultButton = Cancel;
    prompt.escapeButton = Cancel;
    const int answer = UserPrompt::ask(this, prompt);
    if (answer == ConnectAnyway)
        return true;
    if (answer == ExportFirst) {
        onRecordExport();
        // Connected only when the records are safe in a file.
        return !m_recordPanel->hasUnexported();
    }
    return false;
}

void MainWindow::onModelMismatch(const QString& selected, const QString& reported)
{
    if (!m_session->awaitsModelAnswer())
        return;
    enum { KeepSelected, SwitchModel, Disconnect };
    UserPrompt::Prompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = translate("型号不符");
    prompt.text = translate("仪表报告的型号是 %1, 当前选择的是 %2。\n按哪个型号的寄存器表读取?").arg(reported, selected);
    prompt.informativeText = translate("在选择之前不轮询、不采集、不读取任何数据。");
    prompt.buttons = {{translate("继续使用 %1 的寄存器表").arg(selected), QMessageBox::NoButton, QMessageBox::AcceptRole},
                      {translate("切换到 %1").arg(reported), QMessageBox::NoButton, QMessageBox::AcceptRole},
                      {translate("断开"), QMessageBox::NoButton, QMessageBox::RejectRole}};
    prompt.defaultButton = Disconnect;
    prompt.escapeButton = Disconnect;
    const int answer = UserPrompt::ask(this, prompt);
    // The link may have gone while the question was open.
    if (!m_session->awaitsModelAnswer())
        return;
    if (answer == KeepSelected) {
        m_session->confirmModel();
        // The values are read with a map the meter did not name: the warning stays in view.
        statusBar()->showMessage(m_session->modelMismatchText());
    } else if (answer == SwitchModel && m_modelCombo->findText(reported) >= 0) {
        m_modelCombo->setCurrentIndex(m_modelCombo->findText(reported));
        applyProfile();
        m_session->confirmModel();
    } else {
        if (m_sampling)
            onSampling(false);
        m_session->disconnectLink();
    }
}

void MainWindow::applyProfile()
{
    auto profile = createProfile(m_modelCombo->currentText());
    if (!profile)
        return;
    m_session->setProfile(profile);
    m_realtimePanel->setRegisters(profile->realtimeRegisters());
    if (pagesBuilt())
        applyProfileToLatePages(*profile);
    m_session->recordRead()->dropResume();
}

void MainWindow::applyProfileToLatePages(const DeviceProfile& profile)
{
    m_paramPanel->setRegisters(profile.paramRegisters());
    QStringList sampleUnits;
    const QVector<UnitPrefix> metrics = profile.unitMetrics();
    for (const UnitPrefix& u : metrics)
        sampleUnits << translate(u.label);

    QStringList harmonicUnits;
    m_harmonicPanel->setSummaryKeys(harmonicSummaryKeys(profile));
    const int n = profile.harmonicRegisters().size();
    if (n > 1) {
        for (int i = 1; i <= n; ++i)
            harmonicUnits << translate("第%1单元").arg(i);
    }
    m_waveformPanel->setRegisters(profile.realtimeRegisters(), metrics);
    m_waveformPanel->setUnits(sampleUnits);
    // The last read belongs to the meter before: not shown as this one's.
    if (!m_session->harmonicRead()->isRunning()) {
        clearHarmonicResult();
        m_harmonicPanel->setStatus(translate("未读取"));
    }
    m_harmonicPanel->setUnits(harmonicUnits);

    const RecordLayout layout = profile.recordLayout();
    m_recordPanel->setRecordLayout(layout.supported, layout.pageCount, layout.recordsPerPage);
    m_recordPanel->beginRead(layout.fields);
}
