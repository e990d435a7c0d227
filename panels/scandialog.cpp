/*
 * Probes a range of instrument addresses through one TCP host or one serial port and lets the
 * operator take one find or all of them. target() turns the inputs into a ScanTarget, onStart()
 * hands it to the starter, and the scan answers through onProgress(), onFound() and onFinished().
 * setScan() or useProbeLinks() must therefore come before a start can have any effect. m_finds and
 * the table grow together, so a table row is also the index of its find. addAllTo() runs the whole
 * course for the device setup dialog.
 */
#include "scandialog.h"

#include "catalog.h"
#include "devicesetupdialog.h"
#include "userprompt.h"
#include "scanplan.h"
#include "serialtransport.h"
#include "tcptransport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kMinimumWidth = 480;
constexpr int kRowHeight = 28;
constexpr int kDefaultTcpPort = 2000;
constexpr int kColumnAddress = 0;
constexpr int kColumnBaud = 1;
constexpr int kColumnModel = 2;

QTableWidgetItem* centred(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}
} // namespace

ScanDialog::ScanDialog(Purpose purpose, bool tcp, QWidget* parent)
    : QDialog(parent), m_purpose(purpose), m_tcp(tcp)
{
    setWindowTitle(translate("扫描仪表"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    const QMargins margins = layout->contentsMargins();
    // The strut sets the least width inside the margins, so they are subtracted to make the whole
    // dialog 480 wide: with 9 on each side, the strut is 462.
    layout->addStrut(kMinimumWidth - margins.left() - margins.right());

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    // Only the widgets of the chosen link are created. Code that touches the others has to test
    // the mode or the pointer first.
    if (tcp) {
        m_hostEdit = new QLineEdit;
        m_hostEdit->setObjectName(QStringLiteral("scanHostEdit"));
        m_hostEdit->setPlaceholderText(translate("IP 地址, 如 192.168.200.240"));
        m_tcpPortSpin = new QSpinBox;
        m_tcpPortSpin->setObjectName(QStringLiteral("scanTcpPortSpin"));
        m_tcpPortSpin->setRange(1, 65535);
        m_tcpPortSpin->setValue(kDefaultTcpPort);
        grid->addWidget(new QLabel(translate("IP 地址")), 0, 0);
        grid->addWidget(m_hostEdit, 0, 1);
        grid->addWidget(new QLabel(translate("端口")), 0, 2);
        grid->addWidget(m_tcpPortSpin, 0, 3);
    } else {
        m_portCombo = new QComboBox;
        m_portCombo->setObjectName(QStringLiteral("scanPortCombo"));
        // Editable, so that a port the system does not list can be typed in, and so that
        // setPortName() can set such a name.
        m_portCombo->setEditable(true);
        const auto ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo& info : ports)
            m_portCombo->addItem(info.portName());
        m_baudCombo = new QComboBox;
        m_baudCombo->setObjectName(QStringLiteral("scanBaudCombo"));
        // The data value 0 stands for all rates: target() expands it to the full list. It has to
        // stay the first item, because setBaudRate() falls back to index 0.
        m_baudCombo->addItem(translate("全部速率"), 0);
        for (int baud : ScanPlan::baudRates())
            m_baudCombo->addItem(QString::number(baud), baud);
        grid->addWidget(new QLabel(translate("端口")), 0, 0);
        grid->addWidget(m_portCombo, 0, 1);
        grid->addWidget(new QLabel(translate("波特率")), 0, 2);
        grid->addWidget(m_baudCombo, 0, 3);
    }
    m_firstSpin = new QSpinBox;
    m_firstSpin->setObjectName(QStringLiteral("scanFirstSpin"));
    m_firstSpin->setRange(ScanPlan::kFirstAddress, ScanPlan::kLastAddress);
    m_firstSpin->setValue(ScanPlan::kFirstAddress);
    m_lastSpin = new QSpinBox;
    m_lastSpin->setObjectName(QStringLiteral("scanLastSpin"));
    m_lastSpin->setRange(ScanPlan::kFirstAddress, ScanPlan::kLastAddress);
    m_lastSpin->setValue(ScanPlan::kLastAddress);
    auto* range = new QHBoxLayout;
    range->addWidget(m_firstSpin);
    range->addWidget(new QLabel(translate("至")));
    range->addWidget(m_lastSpin);
    range->addStretch();
    grid->addWidget(new QLabel(translate("地址")), 1, 0);
    grid->addLayout(range, 1, 1);
    m_stopFirstCheck = new QCheckBox(translate("找到一台即停止"));
    m_stopFirstCheck->setObjectName(QStringLiteral("scanStopFirstCheck"));
    // Only the initial state depends on the purpose; the operator can change it, and target()
    // reads the box itself.
    m_stopFirstCheck->setChecked(purpose == Purpose::UseOne);
    grid->addWidget(m_stopFirstCheck, 1, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* run = new QHBoxLayout;
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("scanProgress"));
    // A range of 0 to 0 would show Qt's moving busy bar, so the idle bar uses 0 to 1 and stands
    // empty.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_startBtn = new QPushButton(translate("开始扫描"));
    m_startBtn->setObjectName(QStringLiteral("scanStartBtn"));
    // As with the other buttons here, this keeps Enter in an input field from pressing it.
    m_startBtn->setAutoDefault(false);
    m_stopBtn = new QPushButton(translate("停止"));
    m_stopBtn->setObjectName(QStringLiteral("scanStopBtn"));
    m_stopBtn->setAutoDefault(false);
    m_stopBtn->setEnabled(false);
    run->addWidget(m_progress, 1);
    run->addWidget(m_startBtn);
    run->addWidget(m_stopBtn);
    layout->addLayout(run);

    m_statusLabel = new QLabel(translate("每个地址读一次设备信息; 未应答的地址只等一个短的超时。"));
    m_statusLabel->setObjectName(QStringLiteral("scanStatusLabel"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setStyleSheet(QStringLiteral("color:#606266;font-size:12px;"));
    layout->addWidget(m_statusLabel);

    m_table = new QTableWidget(0, 3);
    m_table->setObjectName(QStringLiteral("scanTable"));
    m_table->setHorizontalHeaderLabels({translate("地址"), translate("波特率"), translate("型号")});
    m_table->horizontalHeader()->setSectionResizeMode(kColumnAddress, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(kColumnBaud, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(kColumnModel, QHeaderView::Stretch);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_acceptBtn = new QPushButton(purpose == Purpose::UseOne ? translate("使用") : translate("全部添加"));
    m_acceptBtn->setObjectName(purpose == Purpose::UseOne ? QStringLiteral("scanUseBtn")
                                                          : QStringLiteral("scanAddAllBtn"));
    // Stays disabled until onFound() delivers a first find; onStart() disables it again.
    m_acceptBtn->setEnabled(false);
    m_acceptBtn->setAutoDefault(false);
    auto* closeBtn = new QPushButton(translate("关闭"));
    closeBtn->setAutoDefault(false);
    buttons->addWidget(m_acceptBtn);
    buttons->addWidget(closeBtn);
    layout->addLayout(buttons);

    connect(m_startBtn, &QPushButton::clicked, this, &ScanDialog::onStart);
    connect(m_stopBtn, &QPushButton::clicked, this, &ScanDialog::onStop);
    connect(m_acceptBtn, &QPushButton::clicked, this, &ScanDialog::onUse);
    connect(closeBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] {
        // When all finds are added, a single row has no meaning as a choice, so the double click
        // does nothing.
        if (m_purpose == Purpose::UseOne)
            onUse();
    });
}

ScanDialog::~ScanDialog()
{
    // Covers a dialog that is destroyed without passing through done().
    if (m_scan && m_scan->isRunning())
        m_scan->cancel();
}

// Sets the scan to listen to and the function that starts it. The starter returns an empty string
// once the scan has started, or else the text that says why it did not.
void ScanDialog::setScan(AddressScan* scan, Starter starter)
{
    // Without this, an earlier scan would go on adding its finds to this table.
    if (m_scan)
        disconnect(m_scan, nullptr, this, nullptr);
    m_scan = scan;
    m_starter = std::move(starter);
    connect(scan, &AddressScan::progress, this, &ScanDialog::onProgress);
    connect(scan, &AddressScan::found, this, &ScanDialog::onFound);
    connect(scan, &AddressScan::finished, this, &ScanDialog::onFinished);
}

void ScanDialog::useProbeLinks()
{
    // The scan and both links are children of the dialog, so the plain pointers captured below
    // stay valid as long as the starter can be called. Both links are passed whatever the mode;
    // the target says which one is meant.
    auto* scan = new AddressScan(this);
    auto* serial = new SerialTransport(this);
    auto* tcp = new TcpTransport(this);
    setScan(scan, [scan, serial, tcp](const ScanTarget& target) -> QString {
        if (!scan->start(target, serial, tcp))
            return translate("没有要扫描的地址");
        return {};
    });
}

void ScanDialog::setPortName(const QString& portName)
{
    // There is no port box in TCP mode, and an empty name leaves the current choice in place.
    if (m_portCombo && !portName.isEmpty())
        m_portCombo->setEditText(portName);
}

void ScanDialog::setHost(const QString& host, quint16 port)
{
    if (!m_hostEdit)
        return;
    m_hostEdit->setText(host);
    // Port 0 means none is known, and the spin box keeps its value.
    if (port > 0)
        m_tcpPortSpin->setValue(port);
}

void ScanDialog::setBaudRate(int baud)
{
    if (!m_baudCombo)
        return;
    const int index = m_baudCombo->findData(baud);
    // A rate that is not in the list selects all rates rather than leaving an older choice
    // standing.
    m_baudCombo->setCurrentIndex(index >= 0 ? index : 0);
}

ScanTarget ScanDialog::target() const
{
    ScanTarget t;
    t.tcp = m_tcp;
    if (m_tcp) {
        t.host = m_hostEdit->text().trimmed();
        t.port = quint16(m_tcpPortSpin->value());
    } else {
        // Keeps the part before the first space, so "COM3 USB" gives "COM3". Trimming comes first
        // because a leading space would make that part empty.
        t.portName = m_portCombo->currentText().trimmed().section(QLatin1Char(' '), 0, 0);
        const int baud = m_baudCombo->currentData().toInt();
        // One chosen rate becomes a list of one, so the scan gets a list either way.
        t.baudRates = baud > 0 ? QVector<int>{baud} : ScanPlan::baudRates();
    }
    t.addresses = ScanPlan::addressRange(m_firstSpin->value(), m_lastSpin->value());
    t.stopAtFirst = m_stopFirstCheck->isChecked();
    return t;
}

void ScanDialog::onStart()
{
    // A second start during a scan would clear the finds that are still coming in.
    if (!m_starter || (m_scan && m_scan->isRunning()))
        return;
    const ScanTarget t = target();
    if (t.tcp ? t.host.isEmpty() : t.portName.isEmpty()) {
        m_statusLabel->setText(t.tcp ? translate("请填写仪表 IP 地址") : translate("未检测到串口"));
        return;
    }
    // Finds and table rows must be cleared together, or a row would no longer point at its own
    // find.
    m_finds.clear();
    m_table->setRowCount(0);
    m_acceptBtn->setEnabled(false);
    // On a serial port each address is probed at each rate, so 10 addresses at 3 rates make 30
    // steps; over TCP they make 10.
    m_progress->setRange(0, t.addresses.size() * (t.tcp ? 1 : t.baudRates.size()));
    m_progress->setValue(0);
    // Comes before the starter: if the scan finished within that call, a later setRunning(true)
    // would leave the inputs locked.
    setRunning(true);
    m_statusLabel->setText(translate("正在扫描..."));
    const QString refusal = m_starter(t);
    if (!refusal.isEmpty()) {
        // A refused start is undone here rather than left to onFinished().
        setRunning(false);
        m_statusLabel->setText(refusal);
    }
}

void ScanDialog::onStop()
{
    // The inputs are not unlocked here; that happens in onFinished().
    if (m_scan)
        m_scan->cancel();
}

void ScanDialog::onProgress(int done, int total, quint8 address, int baudRate)
{
    // The scan's own total replaces the one worked out in onStart().
    m_progress->setRange(0, total);
    m_progress->setValue(done);
    // A rate of 0 means the probe has none, so only the address is named.
    const QString where = baudRate > 0 ? translate("地址 %1, %2 bps").arg(address).arg(baudRate)
                                       : translate("地址 %1").arg(address);
    m_statusLabel->setText(translate("已探测 %1/%2: %3").arg(done).arg(total).arg(where) + QStringLiteral("  ")
                           + findSummary());
}

void ScanDialog::onFound(const ScanFind& find)
{
    m_finds.append(find);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, kColumnAddress, centred(QString::number(find.address)));
    m_table->setItem(row, kColumnBaud, centred(find.baudRate > 0 ? QString::number(find.baudRate)
                                                                 : QStringLiteral("TCP")));
    QString model = find.modelText.isEmpty() ? translate("(未知型号)") : find.modelText;
    // The name is added in brackets only when it says something other than the model text already
    // shown.
    if (!find.modelName.isEmpty() && find.modelName != find.modelText)
        model += QStringLiteral(" (%1)").arg(find.modelName);
    m_table->setItem(row, kColumnModel, new QTableWidgetItem(model));
    // Selecting the first find lets the operator accept it without clicking a row; later finds
    // leave the selection alone.
    if (row == 0)
        m_table->selectRow(0);
    m_acceptBtn->setEnabled(true);
}

void ScanDialog::onFinished(AddressScan::Outcome outcome, const QString& message)
{
    setRunning(false);
    QString text;
    switch (outcome) {
    case AddressScan::Outcome::Done:
        text = translate("扫描完成: %1").arg(findSummary());
        break;
    case AddressScan::Outcome::Cancelled:
        text = translate("扫描已停止: %1").arg(findSummary());
        break;
    case AddressScan::Outcome::Failed:
        text = translate("扫描失败: %1").arg(message);
        break;
    case AddressScan::Outcome::LinkLost:
        text = translate("扫描中止: %1").arg(message);
        break;
    }
    // Garbled answers are mentioned only when nothing was found, where they hint at a wrong rate
    // or a bad line.
    if (m_finds.isEmpty() && m_scan && m_scan->garbledProbes() > 0)
        text += QStringLiteral("\n")
                + translate("有 %1 次应答校验失败: 波特率或线路很可能有误").arg(m_scan->garbledProbes());
    m_statusLabel->setText(text);
}

QString ScanDialog::findSummary() const
{
    return translate("找到 %1 台").arg(m_finds.size());
}

void ScanDialog::onUse()
{
    if (m_finds.isEmpty())
        return;
    // No single find is chosen in this mode; the caller takes the whole list from finds().
    if (m_purpose == Purpose::AddAll) {
        accept();
        return;
    }
    const int row = m_table->currentRow();
    // currentRow() is -1 when no row is current, and the first find is taken then.
    m_chosen = m_finds.value(row >= 0 ? row : 0);
    accept();
}

void ScanDialog::setRunning(bool running)
{
    m_startBtn->setEnabled(!running);
    m_stopBtn->setEnabled(running);
    for (QWidget* w : {static_cast<QWidget*>(m_firstSpin), static_cast<QWidget*>(m_lastSpin),
                       static_cast<QWidget*>(m_stopFirstCheck)})
        w->setEnabled(!running);
    for (QWidget* w : {static_cast<QWidget*>(m_portCombo), static_cast<QWidget*>(m_baudCombo),
                       static_cast<QWidget*>(m_hostEdit), static_cast<QWidget*>(m_tcpPortSpin)}) {
        // Two of these four are null, depending on the mode the dialog was built for.
        if (w)
            w->setEnabled(!running);
    }
}

// accept(), reject() and closing the window all come through here, so one override covers every
// way out.
void ScanDialog::done(int result)
{
    // Closing the dialog ends the scan: the line is the operator's again.
    if (m_scan && m_scan->isRunning())
        m_scan->cancel();
    QDialog::done(result);
}

// Runs a modal scan in the link mode of the given dialog and passes the finds on as entries.
// Nothing is added when the scan dialog is not accepted or found nothing.
void ScanDialog::addAllTo(DeviceSetupDialog* dialog)
{
    ScanDialog scan(Purpose::AddAll, dialog->isTcpMode(), dialog);
    scan.useProbeLinks();
    const QVector<DeviceEntry>& listed = dialog->entries();
    // Offers the host of the first listed device as a starting point, since further devices may
    // well sit behind the same one.
    if (dialog->isTcpMode() && !listed.isEmpty())
        scan.setHost(listed.first().host, listed.first().port);
    if (UserPrompt::exec(&scan) != QDialog::Accepted || scan.finds().isEmpty())
        return;
    const ScanTarget t = scan.target();
    const int baud = scan.finds().first().baudRate;
    QVector<DeviceEntry> found;
    for (const ScanFind& f : scan.finds()) {
        // addScanned() takes one rate for all entries, so the first find decides: of finds at
        // 9600, 9600 and 19200, the first two are added and the third is left out.
        if (f.baudRate != baud)
            continue;
        DeviceEntry e;
        e.addr = f.address;
        // Serial entries keep the default host and port of DeviceEntry.
        if (t.tcp) {
            e.host = t.host;
            e.port = t.port;
        }
        found.append(e);
    }
    dialog->addScanned(found, baud);
}
