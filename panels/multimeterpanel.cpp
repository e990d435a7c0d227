/*
 * Runs a page that reads several meters, over one shared serial bus or one TCP link per device,
 * and keeps its widgets in step with the session object that does the communication. Clicks and
 * combo changes go through the page's slots down to the session; the session's signals come back
 * and refresh the connect button, the online count and the link notice. Rows already taken outlive
 * a disconnect and a change of model, so the table's columns may belong to an earlier model for a
 * while. Model, port and link choices and the device list are restored in the constructor and
 * saved in the destructor.
 */
#include "multimeterpanel.h"

#include "catalog.h"
#include "devicesettings.h"
#include "devicesetupdialog.h"
#include "exportpath.h"
#include "modelregistry.h"
#include "multimeterrules.h"
#include "multimetersession.h"
#include "serialtransport.h"
#include "toolkitstyle.h"
#include "userprompt.h"
#include "wrappingheader.h"
#include "xlsxwriter.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 28;
constexpr int kTimeColumnWidth = 180;
constexpr int kDeviceColumnWidth = 130;
constexpr int kPortComboWidth = 160;
// Only a text that changed costs a relayout and a repaint.
void setTextIfChanged(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

// The bar is created without a parent, so the caller must add it to a layout of the page, which
// then gives it an owner. The bar owns the inner layout handed out through the pointer.
QWidget* makeBar(QHBoxLayout** layout)
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("infoBar"));
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(14, 6, 14, 6);
    l->setSpacing(8);
    *layout = l;
    return bar;
}

QLabel* barLabel(const char* text)
{
    auto* label = new QLabel(translate(text));
    label->setObjectName(QStringLiteral("barLabel"));
    return label;
}

QPushButton* button(const char* text, const char* objectName)
{
    auto* b = new QPushButton(translate(text));
    b->setObjectName(QLatin1String(objectName));
    return b;
}

// At least the given width, and wide enough for every text the button shows: a change of
// text then neither cuts it nor widens the page.
void holdTexts(QPushButton* b, int minimum, const QStringList& texts)
{
    // The style can change font and padding, and both enter the size hint; unpolished, the button
    // would be measured with the wrong ones.
    b->ensurePolished();
    // The size hint follows the current text, so each candidate is put on the button in turn and
    // the text found here is put back afterwards.
    const QString shown = b->text();
    int needed = minimum;
    for (const QString& t : texts) {
        b->setText(t);
        needed = qMax(needed, b->sizeHint().width());
    }
    b->setText(shown);
    b->setMinimumWidth(needed);
}

// At least the given width, and what the combo's longest item needs.
void keepWhole(QComboBox* combo, int minimum)
{
    // The items must already be in the combo: the width is taken once, and longer items added
    // later do not raise it.
    combo->ensurePolished();
    combo->setMinimumWidth(qMax(minimum, combo->minimumSizeHint().width()));
}

// Width of a non-editable combo showing only this text, as the combo computes its hints.
int comboWidthFor(QComboBox* combo, const QString& text)
{
    combo->ensurePolished();
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = false;
    opt.frame = true;
    opt.currentText = text;
    // The size of the bare text; the style adds the frame and the arrow to it on the next line.
    const QSize contents(combo->fontMetrics().boundingRect(text).width(), combo->fontMetrics().height());
    return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, contents, combo).width();
}

// The number of characters that makes the combo's preferred width at least this wide.
int contentsLengthFor(QComboBox* combo, int width)
{
    // With an empty text only the combo's own parts are left, so this is the width that no
    // character can use.
    const int frame = comboWidthFor(combo, QString());
    const int perChar = combo->fontMetrics().horizontalAdvance(QLatin1Char('X'));
    // Rounds up, so the result is never short of the width asked for: at 160 px with a frame of 30
    // and 9 px per character, (130 + 8) / 9 gives 15 characters, which take 165 px. At least one
    // character even if the frame alone is wider.
    return qMax(1, (width - frame + perChar - 1) / perChar);
}

} // namespace

MultiMeterPanel::MultiMeterPanel(QWidget* parent)
    : QWidget(parent)
    , m_session(new MultiMeterSession(this))
{
    // The widgets must exist before anything below runs, since the slots and the restore steps use
    // them without checking.
    buildUi();
    connect(m_session, &MultiMeterSession::connectionChanged, this, &MultiMeterPanel::updateConnectButton);
    connect(m_session, &MultiMeterSession::onlineCountChanged, this, &MultiMeterPanel::updateOnlineCount);
    connect(m_session, &MultiMeterSession::tcpConnectFinished, this, &MultiMeterPanel::onTcpConnectFinished);
    connect(m_session, &MultiMeterSession::sampleTaken, this, &MultiMeterPanel::onSampleTaken);
    connect(m_session, &MultiMeterSession::reconnectStateChanged, this, &MultiMeterPanel::updateLinkState);
    refreshPorts();
    // Called by hand because the model combo was filled before its signal was connected; without
    // it the session would have no profile and the table no columns until the user picked another
    // model.
    onModelChanged();
    // After refreshPorts, because a saved port can only be selected once the port list is filled.
    restoreSettings();
    loadDevices();
    // Restoring a link mode equal to the current one emits no signal, so the visibility of the
    // port widgets is set here in any case.
    updateLinkModeUi();
}

MultiMeterPanel::~MultiMeterPanel()
{
    // The combos can still be read here: as child widgets they are deleted only after this
    // destructor's body, by the base class.
    DeviceSettings::savePageChoices({m_modelCombo->currentText(), portName(), isTcpMode()});
    saveDevices();
    m_session->stopPolling();
    // Cuts the signals from the session to this page. The session is a child and is destroyed
    // after the page's own members, so a late signal would otherwise reach a slot of a
    // half-destroyed object.
    m_session->disconnect(this);
}

void MultiMeterPanel::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    QHBoxLayout* top = nullptr;
    layout->addWidget(makeBar(&top));
    m_modelCombo = new QComboBox;
    m_modelCombo->setObjectName(QStringLiteral("multModelCombo"));
    m_modelCombo->addItems(modelNames());
    keepWhole(m_modelCombo, 140);
    m_linkCombo = new QComboBox;
    m_linkCombo->setObjectName(QStringLiteral("multLinkCombo"));
    // The order matters: isTcpMode and restoreSettings take index 0 as serial and index 1 as TCP.
    m_linkCombo->addItems({translate("串口"), translate("网口")});
    keepWhole(m_linkCombo, 80);
    m_linkCombo->setToolTip(translate("串口 = 一条总线靠地址区分; 网口 = 每台表一条 TCP 链路"));
    m_portLabel = barLabel("端口");
    m_portCombo = new QComboBox;
    m_portCombo->setObjectName(QStringLiteral("multPortCombo"));
    // 160 px where there is room; the least width is set from the port names by refreshPorts.
    // A port's description is a name and may be cut (the tool-tip holds it).
    m_portCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_portCombo->setMinimumContentsLength(contentsLengthFor(m_portCombo, kPortComboWidth));
    connect(m_portCombo, &QComboBox::currentTextChanged, m_portCombo, &QComboBox::setToolTip);
    m_refreshBtn = button("刷新", "multRefreshBtn");
    m_setupBtn = button("设备设置", "multSetupBtn");
    m_setupBtn->setToolTip(translate("配置设备名称/地址/波特率/采集间隔"));
    m_connectBtn = button("连 接", "primaryBtn");
    holdTexts(m_connectBtn, 90, {translate("连 接"), translate("断开")});
    top->addWidget(barLabel("型号"));
    top->addWidget(m_modelCombo);
    top->addWidget(barLabel("通讯"));
    top->addWidget(m_linkCombo);
    top->addWidget(m_portLabel);
    top->addWidget(m_portCombo);
    top->addWidget(m_refreshBtn);
    top->addStretch();
    top->addWidget(m_connectBtn);

    QHBoxLayout* status = nullptr;
    layout->addWidget(makeBar(&status));
    m_onlineLabel = new QLabel(translate("共 %1 台 / 在线 %2 台").arg(0).arg(0));
    m_onlineLabel->setObjectName(QStringLiteral("multOnlineLabel"));
    m_onlineLabel->setStyleSheet(QStringLiteral("color:#909399;font-size:12px;"));
    m_rowsLabel = new QLabel(translate("已采集 %1 行").arg(0));
    m_rowsLabel->setObjectName(QStringLiteral("multRowsLabel"));
    m_rowsLabel->setStyleSheet(QStringLiteral("color:#606266;"));
    m_linkLabel = new QLabel;
    m_linkLabel->setObjectName(QStringLiteral("multLinkLabel"));
    m_linkLabel->setStyleSheet(QStringLiteral("color:#d9534f;"));
    // Takes no room in the bar until updateLinkState has a lost link to report.
    m_linkLabel->hide();
    m_clearBtn = button("清除", "multClearBtn");
    m_exportBtn = button("导出", "multExportBtn");
    m_clearBtn->setEnabled(false);
    m_exportBtn->setEnabled(false);
    m_sampleBtn = button("开始召测", "primaryBtn");
    // The click handler reads this property to tell whether a run is on, so it must exist before
    // the first click.
    m_sampleBtn->setProperty("running", false);
    holdTexts(m_sampleBtn, 0, {translate("开始召测"), translate("停止召测")});
    // The device settings open the second row: in English the first is full at 1024 px.
    status->addWidget(m_setupBtn);
    status->addWidget(m_onlineLabel);
    status->addWidget(m_rowsLabel);
    status->addWidget(m_linkLabel);
    status->addStretch();
    status->addWidget(m_clearBtn);
    status->addWidget(m_exportBtn);
    status->addWidget(m_sampleBtn);

    m_table = new QTableWidget;
    m_table->setObjectName(QStringLiteral("multTable"));
    WrappingHeader::install(m_table);
    // The table's size hint does not follow its contents, so added rows do not ask the page for a
    // new layout.
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    m_table->setMinimumWidth(300);
    m_table->setAlternatingRowColors(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    layout->addWidget(m_table, 1);

    // Connected only now that the combos are filled, so that adding their first items does not run
    // the slots on a page still being built.
    connect(m_modelCombo, &QComboBox::currentTextChanged, this, &MultiMeterPanel::onModelChanged);
    connect(m_linkCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MultiMeterPanel::onLinkModeChanged);
    connect(m_refreshBtn, &QPushButton::clicked, this, &MultiMeterPanel::refreshPorts);
    connect(m_setupBtn, &QPushButton::clicked, this, &MultiMeterPanel::onDeviceSetup);
    connect(m_connectBtn, &QPushButton::clicked, this, &MultiMeterPanel::onConnectClicked);
    connect(m_clearBtn, &QPushButton::clicked, this, &MultiMeterPanel::onClearSamples);
    connect(m_exportBtn, &QPushButton::clicked, this, &MultiMeterPanel::onExportSamples);
    // A click asks for the opposite of the present state: with "running" false it calls
    // onSampling(true), with "running" true onSampling(false).
    connect(m_sampleBtn, &QPushButton::clicked, this,
            [this] { onSampling(!m_sampleBtn->property("running").toBool()); });
}

void MultiMeterPanel::restoreSettings()
{
    const DeviceSettings::PageChoices c = DeviceSettings::pageChoices();
    m_linkCombo->setCurrentIndex(c.tcpMode ? 1 : 0);
    // An empty saved name must be skipped: every string contains the empty one, so the first model
    // would count as a match.
    if (!c.model.isEmpty()) {
        for (int i = 0; i < m_modelCombo->count(); ++i) {
            const QString item = m_modelCombo->itemText(i);
            // Matches in both directions, so a saved name that is a part of the item's text, or
            // the other way round, is still found. The first match in list order wins, and without
            // a match the current model stays.
            if (item.contains(c.model) || c.model.contains(item)) {
                m_modelCombo->setCurrentIndex(i);
                break;
            }
        }
    }
    // The saved port has no description, so it is compared with the start of the item. If the port
    // is no longer present, the selection made by refreshPorts stays.
    if (!c.port.isEmpty()) {
        for (int i = 0; i < m_portCombo->count(); ++i) {
            if (m_portCombo->itemText(i).startsWith(c.port)) {
                m_portCombo->setCurrentIndex(i);
                break;
            }
        }
    }
}

void MultiMeterPanel::loadDevices()
{
    int dropped = 0;
    m_configured = DeviceSettings::loadDevices(&dropped);
    if (dropped > 0) {
        // The total is put together from both parts: 3 dropped and 20 loaded are reported as 23.
        // The second argument fills both places marked %2.
        const QString text = translate("设备列表共 %1 台, 超过上限 %2 台, 只载入了前 %2 台")
                                 .arg(QString::number(dropped + m_configured.size()), QString::number(kMaxMeters));
        // After construction: the page's owner sees the box over a built window.
        QTimer::singleShot(0, this, [this, text] { UserPrompt::warning(this, translate("提示"), text); });
    }
}

void MultiMeterPanel::saveDevices()
{
    DeviceSettings::saveDevices(m_configured);
}

// A link that is being re-established counts as connected. The connect button then still offers to
// disconnect, which is how the user ends the retries, and a change of model or link mode closes
// the session first.
bool MultiMeterPanel::isConnected() const
{
    return m_session->isActive() && (m_session->isConnected() || m_session->reconnectingCount() > 0);
}

bool MultiMeterPanel::isTcpMode() const
{
    return m_linkCombo->currentIndex() == 1;
}

QString MultiMeterPanel::portName() const
{
    // The items read "name - description", so the part before the first space is the port: "COM3 -
    // USB Serial" gives "COM3".
    return m_portCombo->currentText().section(QLatin1Char(' '), 0, 0);
}

QString MultiMeterPanel::modelName() const
{
    return m_modelCombo->currentText();
}

QStringList MultiMeterPanel::exportHeaders() const
{
    // Built from the table's columns, not from the chosen model, so rows kept after a change of
    // model are exported under the headers they were taken with.
    return multiExportHeaders(m_columns);
}

void MultiMeterPanel::refreshPorts()
{
    // The earlier selection is not kept: the first item added to the empty combo becomes the
    // current one.
    m_portCombo->clear();
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& p : ports)
        m_portCombo->addItem(p.portName() + QStringLiteral(" - ") + p.description());
    if (m_portCombo->count() == 0)
        m_portCombo->addItem(translate("(无串口)"));
    // The placeholder and the port names whole; a long description is cut rather than
    // widening the window.
    int needed = comboWidthFor(m_portCombo, translate("(无串口)"));
    for (const QSerialPortInfo& p : ports)
        needed = qMax(needed, comboWidthFor(m_portCombo, p.portName() + QStringLiteral(" - ")));
    m_portCombo->setMinimumWidth(needed);
}

void MultiMeterPanel::updateLinkModeUi()
{
    const bool serial = !isTcpMode();
    m_portLabel->setVisible(serial);
    m_portCombo->setVisible(serial);
    m_refreshBtn->setVisible(serial);
}

void MultiMeterPanel::onLinkModeChanged()
{
    // The old links are closed while the session is still in their mode. isConnecting covers a TCP
    // attempt that has not finished, which isConnected does not report.
    if (isConnected() || m_session->isConnecting())
        disconnectAll();
    m_session->setTcpMode(isTcpMode());
    updateLinkModeUi();
}

void MultiMeterPanel::onModelChanged()
{
    // Remembered before disconnectAll, which ends the state; the message at the end depends on it.
    const bool wasConnected = isConnected() || m_session->isConnecting();
    if (wasConnected)
        disconnectAll();
    // The profile is exchanged only after the links made for the old one are closed.
    m_session->setProfile(createProfile(m_modelCombo->currentText()));
    // Rows of the earlier model keep their columns until they are cleared or a new run
    // starts; they can still be exported as they were taken.
    if (m_session->rowCount() > 0)
        m_columnsStale = true;
    else
        rebuildColumns();
    if (wasConnected)
        UserPrompt::information(this, translate("提示"), translate("型号已变更, 已断开连接, 请重新连接"));
}

// Carries out the column change that onModelChanged put off. Rebuilding empties the table, so the
// rows shown there must no longer be needed.
void MultiMeterPanel::rebuildColumnsIfStale()
{
    if (m_columnsStale)
        rebuildColumns();
}

void MultiMeterPanel::rebuildColumns()
{
    m_columnsStale = false;
    m_columns.clear();
    // Without a profile the table still gets its time and device columns, but none for registers.
    if (m_session->profile()) {
        const QVector<RegisterDef> regs = m_session->profile()->realtimeRegisters();
        for (const RegisterDef& r : regs)
            m_columns << translate(r.name);
    }
    m_table->clear();
    // clear() removes items and headers but keeps the row count, so the empty rows have to go
    // separately.
    m_table->setRowCount(0);
    // Time and device come first, then one column per realtime register in the profile's order: 5
    // registers make 7 columns, with the first register in column 2.
    m_table->setColumnCount(2 + m_columns.size());
    m_table->setHorizontalHeaderLabels(QStringList{translate("时间"), translate("设备")} + m_columns);
    // Only after the column count is set, as a width given to a column that does not exist is
    // lost.
    m_table->setColumnWidth(0, kTimeColumnWidth);
    m_table->setColumnWidth(1, kDeviceColumnWidth);
}

void MultiMeterPanel::onConnectClicked()
{
    if (isConnected() || m_session->isConnecting()) {
        disconnectAll();
        return;
    }
    // Set again here because onLinkModeChanged runs only when the selection changes; a page left
    // on its initial mode would not have told the session.
    m_session->setTcpMode(isTcpMode());
    if (isTcpMode()) {
        if (m_configured.isEmpty()) {
            UserPrompt::warning(this, translate("提示"), translate("请先在「设备设置」配置设备 IP"));
            return;
        }
        // The result comes later through onTcpConnectFinished, so the button is locked against a
        // second attempt and unlocked there or in disconnectAll.
        m_connectBtn->setEnabled(false);
        m_session->connectTcp(m_configured);
        return;
    }

    const QString portText = m_portCombo->currentText();
    // refreshPorts fills an empty list with a placeholder, so the count alone does not show that
    // there is no port. The text is compared in its translated and in its source form.
    if (m_portCombo->count() == 0 || portText == translate("(无串口)") || portText == QStringLiteral("(无串口)")) {
        UserPrompt::warning(this, translate("提示"), translate("未检测到串口"));
        return;
    }
    if (m_configured.isEmpty()) {
        UserPrompt::warning(this, translate("提示"), translate("请先在「设备设置」配置设备地址"));
        return;
    }
    // Emitted after the checks and before the port is opened: an attempt refused above does not
    // announce itself. The TCP branch has returned by now and does not emit it.
    emit aboutToConnect();
    if (!m_session->openSerial(portName(), DeviceSettings::baudRate(), m_configured)) {
        UserPrompt::warning(this, translate("提示"), translate("串口打开失败"));
        return;
    }
    // openSerial gives its result at once, so the labels are refreshed here and not in a finishing
    // slot as for TCP.
    updateOnlineCount();
    updateConnectButton();
    updateLinkState();
}

void MultiMeterPanel::onTcpConnectFinished(const QStringList& failures)
{
    m_connectBtn->setEnabled(true);
    updateOnlineCount();
    updateConnectButton();
    // One usable link is enough to stay connected, and the devices that failed are only listed.
    // With none, disconnectAll brings the session and the buttons back to idle.
    if (isConnected()) {
        if (!failures.isEmpty())
            UserPrompt::warning(this, translate("部分设备未连上"), failures.join(QLatin1Char('\n')));
    } else {
        UserPrompt::warning(this, translate("连接失败"),
                            failures.isEmpty() ? translate("无可用设备") : failures.join(QLatin1Char('\n')));
        disconnectAll();
    }
    // Emitted last, after success and failure alike, so a listener finds the page in its final
    // state.
    emit connectFinished();
}

void MultiMeterPanel::disconnectAll()
{
    // The rows stay for export until cleared or a new run starts.
    stopSamplingRun();
    m_session->disconnectAll();
    // A change of model or link mode can end a TCP attempt for which the button was locked;
    // unlocking it here does not depend on onTcpConnectFinished.
    m_connectBtn->setEnabled(true);
    setSamplingButtonIdle();
    updateOnlineCount();
    updateRowCount();
    updateConnectButton();
}

void MultiMeterPanel::startPolling()
{
    m_session->startPolling();
}

void MultiMeterPanel::pollRealtime()
{
    m_session->pollRealtime();
}

void MultiMeterPanel::sampleOneMeter(int index)
{
    m_session->sampleOneMeter(index);
}

void MultiMeterPanel::takeSample()
{
    m_session->takeSample();
}

void MultiMeterPanel::setSamplingButtonIdle()
{
    // The property and the caption go back together: the click handler reads the property, so the
    // next click asks for a new run.
    setStyleProperty(m_sampleBtn, "running", false);
    holdTexts(m_sampleBtn, 0, {translate("开始召测"), translate("停止召测")});
    m_sampleBtn->setText(translate("开始召测"));
}

void MultiMeterPanel::updateOnlineCount()
{
    setTextIfChanged(m_onlineLabel, translate("共 %1 台 / 在线 %2 台")
                                        .arg(QString::number(m_session->meters().size()),
                                             QString::number(m_session->onlineCount())));
}

void MultiMeterPanel::updateRowCount()
{
    // The rows the journal holds (or all, without it): what the table shows or is about
    // to show, never a row that is still on its way to the journal.
    const qint64 total = m_session->rowCount() - m_feed.waitingCount();
    // With 120 rows in the session and 5 still waiting, the label says 115. The lower bound keeps
    // it from going negative if more rows wait than the session counts.
    setTextIfChanged(m_rowsLabel, translate("已采集 %1 行").arg(qMax(qint64(0), total)));
    // The buttons follow the session's own count: with 3 rows, all still waiting, the label says 0
    // but clearing and exporting are already enabled.
    m_clearBtn->setEnabled(m_session->rowCount() > 0);
    m_exportBtn->setEnabled(m_session->rowCount() > 0);
}

void MultiMeterPanel::updateConnectButton()
{
    m_connectBtn->setText(isConnected() ? translate("断开") : translate("连 接"));
}

void MultiMeterPanel::updateLinkState()
{
    // Retries count only while the session is active, so the notice goes away once it is stopped.
    const int lost = m_session->isActive() ? m_session->reconnectingCount() : 0;
    QString text;
    // No link left means the whole serial bus or every TCP device is down. If 2 of 5 devices are
    // lost and the session is still connected, the next branch names the 2 instead.
    if (lost > 0 && !m_session->isConnected()) {
        text = isTcpMode() ? translate("全部设备连接中断, 正在自动重连...") : translate("串口连接中断, 正在自动重连...");
    } else if (lost > 0) {
        text = translate("%1 台设备连接中断, 正在自动重连...").arg(lost);
    }
    setTextIfChanged(m_linkLabel, text);
    m_linkLabel->setToolTip(text);
    m_linkLabel->setVisible(!text.isEmpty());
    // Retries count in isConnected, so a change in them can also change what the connect button
    // must say.
    updateConnectButton();
}
