/*
 * Edits a list of meters in a table, along with the baud rate and the sampling interval. m_entries
 * holds the meters and m_typed, row for row, the raw cell texts; fillTable draws the table from
 * both, the typed text first. Adding, deleting and presets run in a fixed order: takeOverEdits
 * reads the cells into the two lists, the lists change, fillTable rebuilds. Scan results come in
 * through addScanned, and devices reads the final result straight from the cells.
 */
#include "devicesetupdialog.h"

#include "scandialog.h"

#include "addresslist.h"
#include "catalog.h"
#include "multimeterrules.h"
#include "userprompt.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kMinimumWidth = 460;
constexpr int kTableMaxHeight = 200;
constexpr int kTableMinWidth = 300;
constexpr int kRowHeight = 28;
constexpr int kMaxInterval = 3600;
const char* const kCaptionStyle = "color:#606266;font-size:12px;";

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QLatin1String(kCaptionStyle));
    return label;
}

// Width of a line edit that shows this text whole.
int lineEditWidthFor(QLineEdit* edit, const QString& text)
{
    // QLineEdit keeps 2 px beside its text on each side, and 1 px for the cursor.
    constexpr int kInnerMargins = 2 * 2 + 1;
    // Applies the style sheet's font first; otherwise the text could be measured in the wrong one.
    edit->ensurePolished();
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit);
    const QMargins tm = edit->textMargins();
    // The style adds frame and padding to this size: a text 150 px wide without text margins gives
    // 150 + 5 = 155 here.
    const QSize contents(edit->fontMetrics().horizontalAdvance(text) + kInnerMargins + tm.left() + tm.right(),
                         edit->fontMetrics().height());
    return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, contents, edit).width();
}

QTableWidgetItem* centred(const QString& text, const char* tip)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setToolTip(translate(tip));
    return item;
}

QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text().trimmed() : QString();
}

} // namespace

DeviceSetupDialog::DeviceSetupDialog(const QVector<DeviceEntry>& entries, int baudRate, int interval,
                                     bool tcpMode, QWidget* parent)
    : QDialog(parent)
    , m_entries(entries)
    , m_tcpMode(tcpMode)
{
    setWindowTitle(tcpMode ? translate("网口设备配置") : translate("连接与召测配置"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    // The least width as a strut, not as the dialog's own minimum: that would replace the
    // layout's, and a small screen would then open the dialog narrower than its texts.
    const QMargins margins = layout->contentsMargins();
    // The strut leaves out the margins, which the layout adds again: margins of 11 px a side give
    // a strut of 438 and a least width of 460.
    layout->addStrut(kMinimumWidth - margins.left() - margins.right());

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    // Caption and combo share one widget, so that TCP mode can hide both at once.
    auto* baudGroup = new QWidget;
    auto* baudLayout = new QHBoxLayout(baudGroup);
    baudLayout->setContentsMargins(0, 0, 0, 0);
    baudLayout->setSpacing(6);
    m_baudCombo = new QComboBox;
    m_baudCombo->setObjectName(QStringLiteral("devBaudCombo"));
    m_baudCombo->addItems({"9600", "19200", "38400", "57600", "115200", "2400", "1200", "4800"});
    // A rate that is not in the list leaves the first entry, 9600, selected.
    const int baudIndex = m_baudCombo->findText(QString::number(baudRate));
    if (baudIndex >= 0)
        m_baudCombo->setCurrentIndex(baudIndex);
    baudLayout->addWidget(caption(translate("波特率")));
    baudLayout->addWidget(m_baudCombo);
    top->addWidget(baudGroup);
    top->addStretch();
    m_intervalSpin = new QSpinBox;
    m_intervalSpin->setObjectName(QStringLiteral("devIntervalSpin"));
    // The range must come before the value: a spin box starts with 0 to 99 and would cut an
    // interval of 300 to 99.
    m_intervalSpin->setRange(0, kMaxInterval);
    m_intervalSpin->setSuffix(translate(" 秒"));
    m_intervalSpin->setToolTip(translate("0 = 最快连续采集"));
    m_intervalSpin->setValue(interval);
    top->addWidget(caption(translate("采集间隔")));
    top->addWidget(m_intervalSpin);
    layout->addLayout(top);

    layout->addWidget(caption(tcpMode ? translate("设备列表(名称可改, IP/端口为仪表的网络参数, 地址为从机地址)")
                                      : translate("设备列表(名称可改, 地址为从机地址)")));

    m_table = new QTableWidget;
    m_table->setObjectName(QStringLiteral("devTable"));
    // The column order set here is the one fillTable, takeOverEdits and devices count on: name 0,
    // then the address at 1, or in TCP mode IP 1, port 2 and address 3, as addressColumn has it.
    QStringList headers{translate("名称")};
    if (tcpMode)
        headers << translate("IP 地址") << translate("端口");
    headers << translate("地址");
    m_table->setColumnCount(headers.size());
    m_table->setHorizontalHeaderLabels(headers);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < headers.size(); ++c)
        m_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    m_table->setMaximumHeight(kTableMaxHeight);
    m_table->setMinimumWidth(kTableMinWidth);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(m_table, 1);

    auto* addRow = new QHBoxLayout;
    m_addEdit = new QLineEdit;
    m_addEdit->setObjectName(QStringLiteral("devAddEdit"));
    m_addEdit->setPlaceholderText(tcpMode ? translate("IP 地址, 如 192.168.200.240") : translate("单值或区间, 如 5 或 1-8"));
    m_addEdit->setMinimumWidth(lineEditWidthFor(m_addEdit, m_addEdit->placeholderText()));
    auto* addBtn = new QPushButton(translate("添加设备"));
    addBtn->setObjectName(QStringLiteral("primaryBtn"));
    // A push button in a dialog is auto-default unless told otherwise, and Enter could then press
    // it; the add, delete, scan and preset buttons opt out.
    addBtn->setAutoDefault(false);
    auto* deleteBtn = new QPushButton(translate("删除选中"));
    deleteBtn->setObjectName(QStringLiteral("devDeleteBtn"));
    deleteBtn->setAutoDefault(false);
    addRow->addWidget(m_addEdit, 1);
    addRow->addWidget(addBtn);
    addRow->addWidget(deleteBtn);
    auto* scanBtn = new QPushButton(translate("扫描…"));
    scanBtn->setObjectName(QStringLiteral("devScanBtn"));
    scanBtn->setAutoDefault(false);
    addRow->addWidget(scanBtn);
    connect(scanBtn, &QPushButton::clicked, this, [this] { ScanDialog::addAllTo(this); });
    layout->addLayout(addRow);

    auto* presetBox = new QWidget;
    auto* presets = new QHBoxLayout(presetBox);
    presets->setContentsMargins(0, 0, 0, 0);
    presets->addStretch();
    for (int n : {2, 4, 8}) {
        auto* b = new QPushButton(translate("预设 1-%1").arg(n));
        b->setObjectName(QStringLiteral("devPreset%1").arg(n));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, n] { applyPreset(n); });
        presets->addWidget(b);
    }
    layout->addWidget(presetBox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);

    if (tcpMode) {
        baudGroup->hide();
        presetBox->hide();
    }

    connect(addBtn, &QPushButton::clicked, this, &DeviceSetupDialog::onAdd);
    connect(m_addEdit, &QLineEdit::returnPressed, this, &DeviceSetupDialog::onAdd);
    connect(deleteBtn, &QPushButton::clicked, this, &DeviceSetupDialog::onDelete);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    fillTable();
}

void DeviceSetupDialog::fillTable()
{
    // Brings m_typed to the length of the list; rows added since get an empty text list, and their
    // cells are filled from the entry.
    m_typed.resize(m_entries.size());
    m_table->setRowCount(m_entries.size());
    for (int r = 0; r < m_entries.size(); ++r) {
        const DeviceEntry& e = m_entries.at(r);
        const QStringList& typed = m_typed.at(r);
        auto text = [&typed](int column, const QString& fromEntry) {
            return column < typed.size() ? typed.at(column) : fromEntry;
        };
        // A meter without a name shows the one meterDisplayName makes for its row: delete the
        // first of three unnamed meters and the others are numbered 1 and 2.
        auto* name = new QTableWidgetItem(e.name.trimmed().isEmpty() ? meterDisplayName(QString(), r + 1)
                                                                     : text(0, e.name));
        name->setToolTip(translate("可双击修改设备名称"));
        m_table->setItem(r, 0, name);
        if (m_tcpMode) {
            m_table->setItem(r, 1, centred(text(1, e.host), "仪表网口 IP, 可双击修改"));
            m_table->setItem(r, 2, centred(text(2, QString::number(e.port)), "仪表 TCP 端口, 可双击修改"));
        }
        m_table->setItem(r, addressColumn(), centred(text(addressColumn(), QString::number(e.addr)),
                                                     "帧内从机地址, 须与仪表菜单里的通讯地址一致"));
    }
}

// Counts on row r of the table still being entry r, so it must run before the list changes.
void DeviceSetupDialog::takeOverEdits()
{
    m_typed.resize(m_entries.size());
    for (int r = 0; r < m_entries.size() && r < m_table->rowCount(); ++r) {
        QStringList typed;
        for (int c = 0; c < m_table->columnCount(); ++c)
            typed << (m_table->item(r, c) ? m_table->item(r, c)->text() : QString());
        m_typed[r] = typed;
        DeviceEntry& e = m_entries[r];
        const QString name = typed.value(0).trimmed();
        // The number shown for an unnamed meter is not a name: it follows the row.
        if (!(e.name.trimmed().isEmpty() && name == meterDisplayName(QString(), r + 1)))
            e.name = name;
        bool ok = false;
        // An address that does not read as 1..255 leaves the entry as it was while the typed text
        // is kept: 300 typed over 5 shows 300 again after a rebuild, with 5 still in the entry.
        const int addr = typed.value(addressColumn()).trimmed().toInt(&ok, 10);
        if (ok && addr >= 1 && addr <= 255)
            e.addr = quint8(addr);
        if (m_tcpMode) {
            e.host = typed.value(1).trimmed();
            const int port = typed.value(2).trimmed().toInt(&ok, 10);
            if (ok && port >= 1 && port <= 65535)
                e.port = quint16(port);
        }
    }
}

// Serial text may name several addresses, TCP text is taken as one host. The field is cleared only
// when the input was accepted, so refused text can be corrected.
void DeviceSetupDialog::onAdd()
{
    const QString text = m_addEdit->text().trimmed();
    if (text.isEmpty())
        return;
    takeOverEdits();
    if (m_tcpMode) {
        if (m_entries.size() >= kMaxMeters) {
            UserPrompt::warning(this, translate("提示"), translate("最多 %1 台设备").arg(kMaxMeters));
            return;
        }
        // Only the host is known; port and slave address start from the defaults of DeviceEntry
        // and can be edited in the table.
        DeviceEntry e;
        e.host = text;
        m_entries.append(e);
        m_addEdit->clear();
        fillTable();
        return;
    }
    const AddressList list = checkAddressList(text);
    if (!list.rejected.isEmpty() || list.addresses.isEmpty()) {
        // A list with a part that is not an address is refused whole, so that nothing
        // the operator did not mean is added; the text stays for correcting.
        const QString parts = list.rejected.isEmpty() ? text : list.rejected.join(QStringLiteral(", "));
        UserPrompt::warning(this, translate("提示"),
                            translate("地址无效, 地址须为 1-255 的整数或区间, 如 5 或 1-8") + QLatin1Char('\n') + parts);
        return;
    }
    // New meters are gathered apart so that the limit is checked before the list changes: all are
    // added or none. With 1, 2 and 3 listed, 2-5 gathers 4 and 5.
    QVector<DeviceEntry> added;
    for (quint8 a : list.addresses) {
        bool present = false;
        for (const DeviceEntry& e : qAsConst(m_entries))
            present = present || e.addr == a;
        if (present)
            continue;
        DeviceEntry e;
        e.addr = a;
        added.append(e);
    }
    if (m_entries.size() + added.size() > kMaxMeters) {
        UserPrompt::warning(this, translate("提示"), translate("最多 %1 台设备").arg(kMaxMeters));
        return;
    }
    m_entries += added;
    m_addEdit->clear();
    fillTable();
}

void DeviceSetupDialog::addScanned(const QVector<DeviceEntry>& found, int baudRate)
{
    for (const DeviceEntry& f : found) {
        bool present = false;
        // Also sees the meters appended earlier in this loop, so a meter found twice is added
        // once. In TCP mode address 1 at two hosts makes two meters.
        for (const DeviceEntry& e : qAsConst(m_entries))
            present = present || (e.addr == f.addr && (!m_tcpMode || (e.host == f.host && e.port == f.port)));
        if (!present)
            m_entries.append(f);
    }
    if (baudRate > 0 && !m_tcpMode) {
        // setCurrentText on a combo that is not editable picks only an entry that exists, so an
        // unknown rate is added first.
        if (m_baudCombo->findText(QString::number(baudRate)) < 0)
            m_baudCombo->addItem(QString::number(baudRate));
        m_baudCombo->setCurrentText(QString::number(baudRate));
    }
    fillTable();
}

void DeviceSetupDialog::onDelete()
{
    const int row = m_table->currentRow();
    if (row < 0 || row >= m_entries.size())
        return;
    takeOverEdits();
    m_entries.removeAt(row);
    // Both lists lose the same index, or later rows would show the typed text of their neighbour.
    m_typed.removeAt(row);
    fillTable();
    // Stays on the row that moved up, or goes to the new last one: deleting index 3 of 4 rows
    // selects 2.
    if (!m_entries.isEmpty())
        m_table->setCurrentCell(qMin(row, int(m_entries.size()) - 1), 0);
}

// Makes the list exactly the addresses 1 to n. Preset 4 on a list of 2 and 7 keeps meter 2 with
// its texts, adds 1, 3 and 4 and drops 7; of several meters with the same address the first is
// kept.
void DeviceSetupDialog::applyPreset(int n)
{
    // A meter of the list whose address the preset keeps keeps what was typed for it.
    takeOverEdits();
    QVector<DeviceEntry> entries;
    QVector<QStringList> typed;
    for (int a = 1; a <= n; ++a) {
        DeviceEntry e;
        e.addr = quint8(a);
        QStringList texts;
        for (int r = 0; r < m_entries.size(); ++r) {
            if (m_entries.at(r).addr == a) {
                e = m_entries.at(r);
                texts = m_typed.value(r);
                break;
            }
        }
        entries.append(e);
        typed.append(texts);
    }
    m_entries = entries;
    m_typed = typed;
    fillTable();
}

// Reads the cells and not m_entries, so edits made since the last rebuild count. The result can
// have fewer meters than the table has rows.
QVector<DeviceEntry> DeviceSetupDialog::devices() const
{
    QVector<DeviceEntry> result;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        DeviceEntry e;
        e.name = cellText(m_table, r, 0);
        if (m_tcpMode) {
            e.host = cellText(m_table, r, 1);
            if (e.host.isEmpty())
                continue;
            bool ok = false;
            const int port = cellText(m_table, r, 2).toInt(&ok, 10);
            // A bad port does not cost the row, unlike a bad address or an empty host: abc or
            // 70000 gives the default.
            e.port = quint16(ok && port >= 1 && port <= 65535 ? port : kDefaultMeterPort);
        }
        bool ok = false;
        const int addr = cellText(m_table, r, addressColumn()).toInt(&ok, 10);
        if (!ok || addr < 1 || addr > 255)
            continue;
        e.addr = quint8(addr);
        result.append(e);
    }
    return result;
}

int DeviceSetupDialog::baudRate() const
{
    return m_baudCombo->currentText().toInt();
}

int DeviceSetupDialog::interval() const
{
    return m_intervalSpin->value();
}
