/*
 * Puts the link's controls into the status bar: the auto-reconnect switch, the button for the
 * frames dock, and a click on the connection state that opens the counters. The frames pane is
 * created when first opened and is connected to both links only while open. countersLink chooses
 * the link whose counters and settle time are shown, and it is asked anew each time, so pane and
 * dialog follow a change of link without being rebuilt.
 */
#include "mainwindow.h"

#include "catalog.h"
#include "clickfilter.h"
#include "framespane.h"
#include "linkcountersdialog.h"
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

// The status bar's m_connStateLabel and the session must exist before this is called.
void MainWindow::buildLinkHealth()
{
    m_autoReconnectBox = new QCheckBox(translate("自动重连"));
    m_autoReconnectBox->setObjectName(QStringLiteral("autoReconnectBox"));
    m_autoReconnectBox->setToolTip(translate("连接意外中断时自动重新连接"));
    {
        QSettings s(QString::fromUtf8(SettingsOrganization), QString::fromUtf8(SettingsApplication));
        m_autoReconnectBox->setChecked(s.value(QLatin1String(AutoReconnectKey), true).toBool());
    }
    // The stored value was set before the signal is connected, so loading it does not write it
    // back; the session therefore has to be told here.
    m_session->setAutoReconnect(m_autoReconnectBox->isChecked());
    connect(m_autoReconnectBox, &QCheckBox::toggled, this, &MainWindow::onAutoReconnectToggled);

    // The pane itself comes when the dock is first opened (onFramesPaneToggled).
    m_framesDock = new QDockWidget(translate("通讯报文"), this);
    m_framesDock->setObjectName(QStringLiteral("framesDock"));
    m_framesDock->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::BottomDockWidgetArea, m_framesDock);
    m_framesDock->hide();
    // The dock's own action also follows its close button, so onFramesPaneToggled runs whichever
    // way the dock is opened or closed.
    QAction* toggle = m_framesDock->toggleViewAction();
    toggle->setChecked(false);
    connect(toggle, &QAction::toggled, this, &MainWindow::onFramesPaneToggled);
    m_framesBtn = new QToolButton;
    m_framesBtn->setObjectName(QStringLiteral("framesBtn"));
    m_framesBtn->setDefaultAction(toggle);
    m_framesBtn->setAutoRaise(true);
    m_framesBtn->setToolTip(translate("显示或隐藏通讯报文窗口"));

    // Positions 0 and 1 put the two ahead of the permanent widgets added earlier.
    statusBar()->insertPermanentWidget(0, m_framesBtn);
    statusBar()->insertPermanentWidget(1, m_autoReconnectBox);
    m_connStateLabel->setToolTip(translate("单击查看通讯统计"));
    auto* click = new ClickFilter(m_connStateLabel);
    connect(click, &ClickFilter::clicked, this, &MainWindow::onShowLinkCounters);
}

// To be called only while the session has a connected link, since its endpoint is part of the
// text.
QString MainWindow::reconnectingText() const
{
    Transport* link = m_session->connectedLink();
    const int attempts = m_session->reconnectAttempts();
    return translate("↻ 正在重连 %1, 已尝试 %2 次").arg(link->endpoint(), QString::number(attempts));
}

void MainWindow::onAutoReconnectToggled(bool on)
{
    QSettings(QString::fromUtf8(SettingsOrganization), QString::fromUtf8(SettingsApplication))
        .setValue(QLatin1String(AutoReconnectKey), on);
    m_session->setAutoReconnect(on);
    // Switching off during a reconnect also gives up the current attempts, and sampling is stopped
    // before that. A link that is working is left alone.
    if (!on && m_session->isReconnecting()) {
        if (m_sampling)
            onSampling(false);
        m_session->cancelReconnect();
    }
}

// Each call first drops the connections of the last opening, so a message cannot appear twice in
// the pane.
void MainWindow::onFramesPaneToggled(bool open)
{
    // Closed, the pane is not even connected: polling pays nothing for it.
    for (const QMetaObject::Connection& c : qAsConst(m_framesConnections))
        disconnect(c);
    m_framesConnections.clear();
    if (!open)
        return;
    if (!m_framesPane) {
        m_framesPane = new FramesPane(m_framesDock);
        m_framesDock->setWidget(m_framesPane);
    }
    if (!m_framesDockSized) {
        // The height is set on the first opening only; later ones keep what the user has dragged
        // it to.
        m_framesDockSized = true;
        resizeDocks({m_framesDock}, {kFramesDockHeight}, Qt::Vertical);
    }
    // Both links are connected, so changing from one to the other needs nothing here. Log text
    // comes from either, the settle time only from the link countersLink names.
    for (QueuedTransport* link : {static_cast<QueuedTransport*>(m_session->serialLink()),
                                  static_cast<QueuedTransport*>(m_session->tcpLink())}) {
        // The handles are kept because a connection to a lambda cannot be found again by its
        // function when it is to be cut.
        m_framesConnections << connect(link, &Transport::logMessage, m_framesPane,
                                       [pane = m_framesPane](const QString& text) { pane->appendLogText(text); });
        m_framesConnections << connect(link, &QueuedTransport::settleTimeChanged, m_framesPane,
                                       [this, link](int ms) {
                                           if (link == countersLink())
                                               m_framesPane->setSettleTime(ms);
                                       });
    }
    // The signal reports changes only, so the present value is fetched once at opening.
    m_framesPane->setSettleTime(countersLink()->counters().settleMs);
}

// The serial link is the answer in every case but TCP, also when nothing is connected, so the
// counters of the last serial use can still be read.
QueuedTransport* MainWindow::countersLink() const
{
    Transport* link = m_session->connectedLink();
    if (link == m_session->tcpLink())
        return m_session->tcpLink();
    return m_session->serialLink();
}

void MainWindow::onShowLinkCounters()
{
    if (!m_countersDialog) {
        // The dialog gets functions instead of values: each call looks up the link again, so the
        // kept dialog shows and resets the counters of the link in use at that moment.
        m_countersDialog = new LinkCountersDialog(
            [this] { return countersLink()->counters(); },
            [this] {
                QueuedTransport* link = countersLink();
                const QString kind = link == m_session->tcpLink() ? translate("网口") : translate("串口");
                return translate("%1 %2, 自连接以来").arg(kind, link->endpoint());
            },
            [this] { countersLink()->resetCounters(); }, this);
        m_countersDialog->setObjectName(QStringLiteral("linkCountersDialog"));
    }
    m_countersDialog->show();
    m_countersDialog->raise();
    m_countersDialog->activateWindow();
}
