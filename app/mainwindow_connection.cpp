#include "mainwindow.h"

#include "catalog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSerialPortInfo>
#include <QWidget>
#include <cmath>

QString MainWindow::formatValue(float v)
{
    const float a = std::fabs(v);
    if (a <= 1e-5f)
        return QStringLiteral("0.000");
    if (a >= 1000.0f)
        return QString::number(v, 'f', 3);
    if (a >= 1.0f)
        return QString::number(v, 'f', 4);
    return QString::number(v, 'g', 6);
}

void MainWindow::refreshPorts()
{
    m_portCombo->clear();
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports)
        m_portCombo->addItem(info.portName() + QStringLiteral(" - ") + info.description());
    if (m_portCombo->count() == 0)
        m_portCombo->addItem(translate("(无串口)"));
}

void MainWindow::onLinkModeChanged()
{
    const bool net = m_linkModeCombo->currentIndex() == 1;
    if (net == m_netMode)
        return;
    m_netMode = net;
    m_serialGroup->setVisible(!net);
    m_netGroup->setVisible(net);
    if (net)
        m_ipEdit->setFocus();
}

void MainWindow::onConnectClicked() {}

void MainWindow::onConnected(bool ok)
{
    Q_UNUSED(ok);
}

void MainWindow::applyProfile() {}

void MainWindow::runPageInit() {}

void MainWindow::queueReadInfo() {}

void MainWindow::startPolling() {}

void MainWindow::stopPolling() {}

void MainWindow::pollRealtime() {}
