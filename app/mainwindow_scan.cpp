#include "mainwindow.h"

#include "catalog.h"
#include "connecthint.h"
#include "meterscan.h"
#include "multimeterpanel.h"
#include "scandialog.h"
#include "statustimes.h"
#include "userprompt.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QStatusBar>

void MainWindow::onScanClicked()
{
    if (!m_meterScan)
        m_meterScan = new MeterScan(m_session);
    // An open link is scanned as it is, in its own mode; otherwise the bar's mode.
    const bool net = m_session->isOpen() ? m_session->isNetMode() : m_linkModeCombo->currentIndex() == 1;
    ScanDialog dialog(ScanDialog::Purpose::UseOne, net, this);
    MeterScan* scan = m_meterScan;
    dialog.setScan(scan->scan(), [this, scan](const ScanTarget& target) {
        // The bus carries one master: the multi-meter page lets go of it first, as for a connect.
        if (!target.tcp && m_multiMeterPanel->isConnected() && !m_multiMeterPanel->isTcpMode())
            m_multiMeterPanel->disconnectAll();
        return scan->start(target);
    });
    if (net)
        dialog.setHost(m_ipEdit->text().trimmed(), quint16(m_netPortSpin->value()));
    else
        dialog.setPortName(m_portCombo->currentText().trimmed().section(QLatin1Char(' '), 0, 0));
    if (UserPrompt::exec(&dialog) != QDialog::Accepted)
        return;
    const ScanFind find = dialog.chosen();
    if (find.address == 0)
        return;
    // A connection with the settings that did not answer gives way to the ones found.
    const bool reconnect = m_session->isOpen();
    if (reconnect)
        onConnectClicked();
    m_addrSpin->setValue(find.address);
    if (net) {
        const ScanTarget target = dialog.target();
        m_linkModeCombo->setCurrentIndex(1);
        m_ipEdit->setText(target.host);
        m_netPortSpin->setValue(target.port);
    } else if (find.baudRate > 0) {
        const QString baud = QString::number(find.baudRate);
        if (m_baudCombo->findText(baud) < 0)
            m_baudCombo->addItem(baud);
        m_baudCombo->setCurrentText(baud);
    }
    if (!find.modelName.isEmpty())
        m_modelCombo->setCurrentText(find.modelName);
    statusBar()->showMessage(translate("已填入扫描结果: 地址 %1, 型号 %2")
                                 .arg(find.address)
                                 .arg(find.modelText.isEmpty() ? translate("(未知型号)") : find.modelText),
                             StatusTime::Failure);
    if (reconnect)
        onConnectClicked();
}

void MainWindow::showConnectHint(ConnectHint::Kind kind)
{
    UserPrompt::Prompt prompt;
    prompt.icon = QMessageBox::Warning;
    prompt.title = translate("设备信息读取失败");
    prompt.text = ConnectHint::text(kind);
    const bool offerScan = ConnectHint::offersScan(kind);
    // "关闭" first: an answer by index 0 (Esc, a test's handler) never starts a scan.
    prompt.buttons.append({translate("关闭"), QMessageBox::NoButton, QMessageBox::RejectRole});
    if (offerScan)
        prompt.buttons.append({translate("扫描…"), QMessageBox::NoButton, QMessageBox::AcceptRole});
    prompt.escapeButton = 0;
    prompt.defaultButton = prompt.buttons.size() - 1;
    if (UserPrompt::ask(this, prompt) == 1 && offerScan)
        onScanClicked();
}
