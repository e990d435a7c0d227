#include "mainwindow.h"

#include "catalog.h"
#include "clickfilter.h"
#include "framespane.h"
#include "linkcountersdialog.h"
#include "reconnector.h"
#include "serialtransport.h"
#include "tcptransport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace {
const char* const AutoReconnectKey = "autoReconnect";
constexpr int kFramesDockHeight = 280;
const char* const SettingsOrganization = "岚拓仪器";
const char* const SettingsApplication = "LantuoHMI";
} // namespace

void MainWindow::buildLinkHealth()
{
    m_reconnector = new Reconnector(this);
    connect(m_reconnector, &Reconnector::attemptDue, this, &MainWindow::onReconnectDue);
    connect(m_tcp, &TcpTransport::connectFinished, this, [this](bool ok) {
        if (m_reconnector->isActive())
            onReconnectFinished(ok);
    });

    m_autoReconnectBox = new QCheckBox(translate("自动重连"));
    m_autoReconnectBox->setObjectName(QStringLiteral("autoReconnectBox"));
    m_autoReconnectBox->setToolTip(translate("连接意外中断时自动重新连接"));
    {
        QSettings s(QString::fromUtf8(SettingsOrganization), QString::fromUtf8(SettingsApplication));
        m_autoReconnectBox->setChecked(s.value(QLatin1String(AutoReconnectKey), true).toBool());
    }
    connect(m_autoReconnectBox, &QCheckBox::toggled, this, &MainWindow::onAutoReconnectToggled);

    m_framesPane = new FramesPane;
    m_framesDock = new QDockWidget(translate("通讯报文"), this);
    m_framesDock->setObjectName(QStringLiteral("framesDock"));
    m_framesDock->setWidget(m_framesPane);
    m_framesDock->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::BottomDockWidgetArea, m_framesDock);
    m_framesDock->hide();
    QAction* toggle = m_framesDock->toggleViewAction();
    toggle->setChecked(false);
    connect(toggle, &QAction::toggled, this, &MainWindow::onFramesPaneToggled);
    m_framesBtn = new QToolButton;
    m_framesBtn->setObjectName(QStringLiteral("framesBtn"));
    m_framesBtn->setDefaultAction(toggle);
    m_framesBtn->setAutoRaise(true);
    m_framesBtn->setToolTip(translate("显示或隐藏通讯报文窗口"));

    statusBar()->insertPermanentWidget(0, m_framesBtn);
    statusBar()->insertPermanentWidget(1, m_autoReconnectBox);
    m_connStateLabel->setToolTip(translate("单击查看通讯统计"));
    auto* click = new ClickFilter(m_connStateLabel);
    connect(click, &ClickFilter::clicked, this, &MainWindow::onShowLinkCounters);
}

void MainWindow::onLinkUp()
{
    m_reconnector->stop();
    m_keepConnected = true;
    m_linkTarget.net = m_netMode;
    m_linkTarget.host = m_ipEdit->text().trimmed();
    m_linkTarget.port = quint16(m_netPortSpin->value());
    m_linkTarget.portName = m_portCombo->currentText().trimmed().section(QLatin1Char(' '), 0, 0);
    m_linkTarget.baud = m_baudCombo->currentText().toInt();
}

void MainWindow::onLinkLost()
{
    if (!m_keepConnected || m_reconnector->isActive())
        return;
    if (!m_autoReconnectBox->isChecked()) {
        m_keepConnected = false;
        return;
    }
    // The connect sequence starts polling again once the link is back.
    stopPolling();
    abortRecordRead();
    // Sampling holds until the connect sequence has selected the ordinary register map
    // again: a read before that may see a record page left selected.
    if (m_sampleTimer)
        m_sampleTimer->stop();
    m_reconnector->start();
    m_connectBtn->setText(translate("断开"));
    setConnState(ConnState::Reconnecting);
    statusBar()->showMessage(translate("连接中断, 正在自动重连..."));
}

void MainWindow::onReconnectDue(int attempt)
{
    Q_UNUSED(attempt);
    setConnState(ConnState::Reconnecting);
    if (m_linkTarget.net) {
        // Not the blocking connect: the window stays responsive while a gateway is away.
        m_tcp->beginConnect(m_linkTarget.host, m_linkTarget.port);
        return;
    }
    // A device that came back under the same name is opened again.
    onReconnectFinished(m_serial->open(m_linkTarget.portName, m_linkTarget.baud, QSerialPort::NoParity));
}

void MainWindow::onReconnectFinished(bool ok)
{
    if (!m_reconnector->isActive())
        return;
    if (!ok) {
        m_reconnector->attemptFailed();
        setConnState(ConnState::Reconnecting);
        return;
    }
    const int attempts = m_reconnector->attempts();
    m_reconnector->stop();
    statusBar()->showMessage(translate("已重新连接 (第 %1 次尝试), 初始化...").arg(attempts));
    scheduleConnectSequence();
}

bool MainWindow::cancelReconnect()
{
    m_keepConnected = false;
    if (!m_reconnector || !m_reconnector->isActive())
        return false;
    m_reconnector->stop();
    // Ends an attempt still on its way, silently.
    m_tcp->close();
    stopPolling();
    m_harmonicBusy = false;
    abortRecordRead();
    if (m_sampling)
        onSampling(false);
    m_connectBtn->setText(translate("连 接"));
    setConnState(ConnState::Disconnected);
    statusBar()->showMessage(translate("○ 未连接"));
    return true;
}

QString MainWindow::reconnectingText() const
{
    Transport* link = m_connLink ? m_connLink : currentLink();
    const int attempts = m_reconnector ? m_reconnector->attempts() : 0;
    return translate("↻ 正在重连 %1, 已尝试 %2 次").arg(link->endpoint(), QString::number(attempts));
}

void MainWindow::onAutoReconnectToggled(bool on)
{
    QSettings(QString::fromUtf8(SettingsOrganization), QString::fromUtf8(SettingsApplication))
        .setValue(QLatin1String(AutoReconnectKey), on);
    if (!on && m_reconnector->isActive())
        cancelReconnect();
}

void MainWindow::onFramesPaneToggled(bool open)
{
    // Closed, the pane is not even connected: polling pays nothing for it.
    for (const QMetaObject::Connection& c : qAsConst(m_framesConnections))
        disconnect(c);
    m_framesConnections.clear();
    if (!open)
        return;
    if (!m_framesDockSized) {
        m_framesDockSized = true;
        resizeDocks({m_framesDock}, {kFramesDockHeight}, Qt::Vertical);
    }
    for (QueuedTransport* link : {static_cast<QueuedTransport*>(m_serial), static_cast<QueuedTransport*>(m_tcp)}) {
        m_framesConnections << connect(link, &Transport::logMessage, m_framesPane,
                                       [pane = m_framesPane](const QString& text) { pane->appendLogText(text); });
        m_framesConnections << connect(link, &QueuedTransport::settleTimeChanged, m_framesPane,
                                       [this, link](int ms) {
                                           if (link == countersLink())
                                               m_framesPane->setSettleTime(ms);
                                       });
    }
    m_framesPane->setSettleTime(countersLink()->counters().settleMs);
}

QueuedTransport* MainWindow::countersLink() const
{
    Transport* link = m_connLink ? m_connLink : currentLink();
    return link == m_tcp ? static_cast<QueuedTransport*>(m_tcp) : static_cast<QueuedTransport*>(m_serial);
}

void MainWindow::onShowLinkCounters()
{
    if (!m_countersDialog) {
        m_countersDialog = new LinkCountersDialog(
            [this] { return countersLink()->counters(); },
            [this] {
                QueuedTransport* link = countersLink();
                const QString kind = link == m_tcp ? translate("网口") : translate("串口");
                return translate("%1 %2, 自连接以来").arg(kind, link->endpoint());
            },
            [this] { countersLink()->resetCounters(); }, this);
        m_countersDialog->setObjectName(QStringLiteral("linkCountersDialog"));
    }
    m_countersDialog->show();
    m_countersDialog->raise();
    m_countersDialog->activateWindow();
}
