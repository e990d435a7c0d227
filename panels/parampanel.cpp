/*
 * Shows the setting registers as a table and turns clicks into signals; it does no meter traffic
 * itself. Results come back through setValue, setReadFailed and setWritten, which find the row by
 * address, update its RowState and let showRowState derive the look from it. setRegisters has to
 * run first, as addresses without a row are ignored. Typing reaches onItemChanged through the
 * table's itemChanged signal, which the panel's own cell changes raise too, so those are made with
 * m_filling set. Table rows, m_addressOfRow and m_rowStates share one index and must be rebuilt
 * together.
 */
#include "parampanel.h"

#include "catalog.h"
#include "choicedelegate.h"
#include "rangerule.h"

#include <QBrush>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The column numbers also fix the order of the header labels set in the constructor.
constexpr int kColumnName = 0;
constexpr int kColumnValue = 1;
constexpr int kColumnRange = 2;
constexpr int kColumnCount = 3;
constexpr int kNameWidth = 200;
constexpr int kValueWidth = 160;
constexpr int kTableMinWidth = 300;
constexpr int kPageSpacing = 10;
constexpr int kButtonGroupGap = 16;
// The bar gives way first where the buttons' texts are long (English at 1024 px).
constexpr int kProgressMinWidth = 80;
constexpr int kProgressMaxWidth = 180;
const QColor kTextColour(0x1F, 0x23, 0x29);
const QColor kEditedColour(0x1E, 0x6F, 0xFF);
const QColor kFailedColour(0xB4, 0x53, 0x09);
const QColor kStaleColour(0x90, 0x93, 0x99);
const char* const kRunNormalStyle = "color:#606266;";
const char* const kRunAmberStyle = "color:#B45309;";
// Text of a value cell that has not been filled. setReadFailed compares against it, so
// setRegisters must use the same constant.
const char* const kUnread = "--";

// Builds a cell that can be selected but not edited. It has no owner until setItem hands it to the
// table.
QTableWidgetItem* readOnlyItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}
} // namespace

ParamPanel::ParamPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* tip = new QLabel(
        translate("提示: 双击「当前值」可编辑, 修改后点击页面最下方的「写入本行」按钮下发到仪表。"), this);
    tip->setStyleSheet(QStringLiteral("color:#606266;"));
    tip->setWordWrap(true);

    m_table = new QTableWidget(0, kColumnCount, this);
    m_table->setHorizontalHeaderLabels({translate("参数"), translate("当前值"), translate("取值范围")});
    m_table->setMinimumWidth(kTableMinWidth);
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // F2 (and Enter, below) for those who work from the keyboard.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Lets eventFilter see Enter and F2 before the table acts on them.
    m_table->installEventFilter(this);
    connect(m_table, &QTableWidget::itemChanged, this, &ParamPanel::onItemChanged);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(kColumnName, kNameWidth);
    m_table->setColumnWidth(kColumnValue, kValueWidth);
    // The table does not take ownership of a column delegate; the parent given here is what
    // deletes it.
    m_table->setItemDelegateForColumn(kColumnValue, new ChoiceDelegate(m_table));

    auto* readAll = new QPushButton(translate("读取全部"), this);
    readAll->setObjectName(QStringLiteral("readAllBtn"));
    // Kept as a member, like the write-changed button below, because setBusy disables these two
    // during a run. The single-row buttons stay enabled.
    m_readAllBtn = readAll;
    auto* readRow = new QPushButton(translate("读取本行"), this);
    auto* writeRow = new QPushButton(translate("写入本行"), this);
    auto* writeChanged = new QPushButton(translate("写入已修改"), this);
    writeChanged->setObjectName(QStringLiteral("writeChangedBtn"));
    m_writeChangedBtn = writeChanged;
    writeChanged->setToolTip(translate("按表格顺序写入所有已修改(蓝色)的行, 每行写后读回"));
    auto* save = new QPushButton(translate("保存到文件"), this);
    save->setObjectName(QStringLiteral("saveParamsBtn"));
    auto* load = new QPushButton(translate("从文件载入"), this);
    load->setObjectName(QStringLiteral("loadParamsBtn"));
    load->setToolTip(translate("载入的数值标为已修改, 用「写入已修改」写入仪表; 命令和计数不会载入"));
    connect(readAll, &QPushButton::clicked, this, &ParamPanel::onReadAll);
    connect(readRow, &QPushButton::clicked, this, &ParamPanel::onReadRow);
    connect(writeRow, &QPushButton::clicked, this, &ParamPanel::onWriteRow);
    // The signal carries no data; a receiver can fetch the rows to write from editedRows.
    connect(writeChanged, &QPushButton::clicked, this, &ParamPanel::writeChangedRequested);
    connect(save, &QPushButton::clicked, this, &ParamPanel::saveRequested);
    connect(load, &QPushButton::clicked, this, &ParamPanel::loadRequested);

    // Beside the buttons that start them: where the operator looks after the click.
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("paramProgress"));
    m_progress->setMinimumWidth(kProgressMinWidth);
    m_progress->setMaximumWidth(kProgressMaxWidth);
    m_progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Hidden, like the cancel button, until setBusy shows them.
    m_progress->hide();
    m_cancelBtn = new QPushButton(translate("取消"), this);
    m_cancelBtn->setObjectName(QStringLiteral("paramCancelBtn"));
    m_cancelBtn->hide();
    connect(m_cancelBtn, &QPushButton::clicked, this, &ParamPanel::cancelRequested);
    m_runLabel = new QLabel(this);
    m_runLabel->setObjectName(QStringLiteral("paramRunLabel"));
    m_runLabel->setWordWrap(true);
    m_runLabel->setStyleSheet(QString::fromLatin1(kRunNormalStyle));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(readAll);
    buttons->addWidget(readRow);
    buttons->addWidget(writeRow);
    buttons->addWidget(writeChanged);
    buttons->addWidget(m_progress);
    buttons->addWidget(m_cancelBtn);
    // The stretch gives the outcome text the width that the buttons and the bar leave over.
    buttons->addWidget(m_runLabel, 1);

    // The file commands stand beside the tip, which wraps, so that the page keeps the
    // width it had in English at 1024 pixels.
    auto* top = new QHBoxLayout;
    top->addWidget(tip, 1);
    top->addSpacing(kButtonGroupGap);
    top->addWidget(save, 0);
    top->addWidget(load, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kPageSpacing);
    layout->addLayout(top, 0);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
}

// Replaces all rows, dropping old values, edits and marks. Addresses are expected to be distinct:
// if one occurred twice, the hash would keep its later row and the earlier one would get no
// updates by address.
void ParamPanel::setRegisters(const QVector<RegisterDef>& regs)
{
    // Without the flag, each value cell put in place below could be taken for an edit by the
    // operator.
    m_filling = true;
    // The outcome of a run belongs to the rows it read.
    m_runLabel->clear();
    m_rowOfAddress.clear();
    m_addressOfRow.clear();
    m_rowStates.clear();
    m_table->setRowCount(0);
    for (int i = 0; i < regs.size(); ++i) {
        const RegisterDef& r = regs[i];
        m_table->insertRow(i);
        m_rowOfAddress.insert(r.address, i);
        m_addressOfRow.append(r.address);
        m_rowStates.append(RowState());
        QTableWidgetItem* name = readOnlyItem(translate(r.name));
        // A long name may be elided by the column; the tool-tip keeps it whole.
        name->setToolTip(name->text());
        m_table->setItem(i, kColumnName, name);
        auto* value = new QTableWidgetItem(QString::fromLatin1(kUnread));
        setChoices(value, r);
        m_table->setItem(i, kColumnValue, value);
        QTableWidgetItem* range = readOnlyItem(translate(r.range));
        range->setToolTip(range->text());
        m_table->setItem(i, kColumnRange, range);
    }
    m_filling = false;
}

// Attaches the list of choices to a value cell for ChoiceDelegate. A range that is not a list of
// choices leaves the cell without these roles.
void ParamPanel::setChoices(QTableWidgetItem* item, const RegisterDef& def)
{
    const RangeRule rule = parseRangeRule(def.range);
    if (!rule.isChoices())
        return;
    // The labels of the English range text where it lists the same numbers.
    const RangeRule shown = parseRangeRule(translate(def.range));
    // Translated labels are used only if both texts list the same numbers in the same order. If
    // the original gives 0, 1, 2 and the translation 0, 1, 3, the original's labels are translated
    // one by one instead. Starting from the size comparison also keeps the loop from indexing past
    // the end of shown.parts.
    bool sameValues = shown.parts.size() == rule.parts.size();
    for (int k = 0; sameValues && k < rule.parts.size(); ++k)
        sameValues = shown.parts[k].low == rule.parts[k].low;
    QStringList values;
    QStringList labels;
    for (int k = 0; k < rule.parts.size(); ++k) {
        // Twelve significant digits without trailing zeros: 3 becomes "3" and 0.5 becomes "0.5".
        values << QString::number(rule.parts[k].low, 'g', 12);
        labels << (sameValues ? shown.parts[k].lowLabel : translate(rule.parts[k].lowLabel));
    }
    item->setData(ChoiceDelegate::ChoiceValuesRole, values);
    item->setData(ChoiceDelegate::ChoiceLabelsRole, labels);
}

int ParamPanel::fillValueText(quint16 addr, const QString& text)
{
    const auto it = m_rowOfAddress.constFind(addr);
    if (it == m_rowOfAddress.cend())
        return -1;
    QTableWidgetItem* item = m_table->item(it.value(), kColumnValue);
    if (!item)
        return -1;
    // Keeps onItemChanged from marking the row edited. The flag is cleared afterwards, not
    // restored, so a caller must not rely on having set it itself.
    m_filling = true;
    item->setText(text);
    m_filling = false;
    return it.value();
}

void ParamPanel::setEditedValue(quint16 addr, const QString& text)
{
    const int row = fillValueText(addr, text);
    if (row < 0)
        return;
    // Set by hand, since fillValueText suppressed the signal that marks typed text. The other
    // marks stay, but the edited look takes precedence over them.
    RowState& state = m_rowStates[row];
    state.edited = true;
    state.hasValue = true;
    showRowState(row);
}

QVector<QPair<quint16, QString>> ParamPanel::editedRows() const
{
    // The text is passed on as it stands in the cell, while fileValue trims it.
    QVector<QPair<quint16, QString>> rows;
    for (int row = 0; row < m_rowStates.size(); ++row) {
        const QTableWidgetItem* item = m_table->item(row, kColumnValue);
        if (m_rowStates[row].edited && item)
            rows.append({m_addressOfRow[row], item->text()});
    }
    return rows;
}

bool ParamPanel::fileValue(quint16 addr, QString* value) const
{
    const auto it = m_rowOfAddress.constFind(addr);
    if (it == m_rowOfAddress.cend())
        return false;
    // Three cases: a reading shown as "1.23" with exact "1.23456" yields "1.23456"; "1.5" typed
    // over it yields "1.5"; a reading without exact yields the trimmed cell text. On false, *value
    // is left untouched.
    const RowState& state = m_rowStates[it.value()];
    const QTableWidgetItem* item = m_table->item(it.value(), kColumnValue);
    if (!state.hasValue || !item)
        return false;
    *value = !state.edited && !state.exact.isEmpty() ? state.exact : item->text().trimmed();
    return true;
}

void ParamPanel::setValue(quint16 addr, const QString& text, const QString& exact)
{
    const int row = fillValueText(addr, text);
    if (row < 0)
        return;
    // A fresh state rather than a changed one, so the edited, failed and stale marks and an old
    // failure text all go at once. A typed value not yet written is replaced by the reading as
    // well.
    RowState state;
    state.hasValue = true;
    state.exact = exact;
    m_rowStates[row] = state;
    showRowState(row);
}

void ParamPanel::setReadFailed(quint16 addr, const QString& reason)
{
    const auto it = m_rowOfAddress.constFind(addr);
    if (it == m_rowOfAddress.cend())
        return;
    RowState& state = m_rowStates[it.value()];
    state.readFailed = true;
    state.failure = reason;
    QTableWidgetItem* item = m_table->item(it.value(), kColumnValue);
    // Only a cell still at "--" gets the words; an earlier reading or a typed value stays visible.
    // hasValue is not set, so fileValue does not take the words for a value.
    if (item && item->text() == QLatin1String(kUnread)) {
        m_filling = true;
        item->setText(translate("读取失败"));
        m_filling = false;
    }
    showRowState(it.value());
}

void ParamPanel::setWritten(quint16 addr)
{
    const auto it = m_rowOfAddress.constFind(addr);
    if (it == m_rowOfAddress.cend())
        return;
    // Without this mark the row loses its bold blue look and drops out of editedRows.
    m_rowStates[it.value()].edited = false;
    showRowState(it.value());
}

bool ParamPanel::isEdited(quint16 addr) const
{
    // An address without a row counts as not edited; isStale and isReadFailed answer the same way.
    const auto it = m_rowOfAddress.constFind(addr);
    return it != m_rowOfAddress.cend() && m_rowStates[it.value()].edited;
}

bool ParamPanel::isStale(quint16 addr) const
{
    const auto it = m_rowOfAddress.constFind(addr);
    return it != m_rowOfAddress.cend() && m_rowStates[it.value()].stale;
}

void ParamPanel::markReadValuesStale()
{
    for (int row = 0; row < m_rowStates.size(); ++row) {
        RowState& state = m_rowStates[row];
        // A typed value is the operator's, not an old reading.
        if (state.hasValue && !state.edited) {
            // Taken back row by row as setValue stores new readings. A row whose read fails, or
            // that a cancelled run does not reach, therefore stays grey.
            state.stale = true;
            showRowState(row);
        }
    }
}

void ParamPanel::setBusy(bool busy)
{
    m_readAllBtn->setEnabled(!busy);
    m_writeChangedBtn->setEnabled(!busy);
    m_progress->setVisible(busy);
    m_cancelBtn->setVisible(busy);
    m_cancelBtn->setEnabled(busy);
    // Only a start resets the label. Ending the run leaves it alone, so setRunOutcome may come
    // before or after setBusy(false), but not before setBusy(true).
    if (busy) {
        setProgress(0, 0);
        m_runLabel->clear();
        m_runLabel->setStyleSheet(QString::fromLatin1(kRunNormalStyle));
    }
}

void ParamPanel::setProgress(int done, int total)
{
    // A range of 0 to 0 would turn the bar into Qt's endless busy animation, so the maximum is at
    // least 1. The value is clamped but the text is not: 0 of 0 gives an empty bar reading "0/0".
    m_progress->setRange(0, qMax(total, 1));
    m_progress->setValue(qBound(0, done, qMax(total, 1)));
    m_progress->setFormat(QStringLiteral("%1/%2").arg(done).arg(total));
}

void ParamPanel::setRunOutcome(const QString& text, bool complete)
{
    m_runLabel->setText(text);
    // The tool-tip repeats the text for when the label is too narrow to show it well.
    m_runLabel->setToolTip(text);
    m_runLabel->setStyleSheet(QString::fromLatin1(complete ? kRunNormalStyle : kRunAmberStyle));
}

bool ParamPanel::isReadFailed(quint16 addr) const
{
    const auto it = m_rowOfAddress.constFind(addr);
    return it != m_rowOfAddress.cend() && m_rowStates[it.value()].readFailed;
}

QVector<quint16> ParamPanel::addresses() const
{
    return m_addressOfRow;
}

void ParamPanel::onItemChanged(QTableWidgetItem* item)
{
    // itemChanged also fires for changes of font, colour and tool-tip, and for the name column.
    // Only a change in the value column made outside the panel's own filling counts as an edit.
    if (m_filling || !item || item->column() != kColumnValue)
        return;
    const int row = item->row();
    if (row < 0 || row >= m_rowStates.size())
        return;
    m_rowStates[row].edited = true;
    m_rowStates[row].hasValue = true;
    showRowState(row);
}

// Derives the whole look of a row from its RowState, so it must be called after every change of
// that state. For the colour, edited outranks failed and failed outranks stale. A stale row whose
// read failed turns amber and gets both tips; an edited row whose read failed stays blue and still
// names the failure.
void ParamPanel::showRowState(int row)
{
    QTableWidgetItem* item = m_table->item(row, kColumnValue);
    if (!item)
        return;
    const RowState& state = m_rowStates[row];
    // Starts from the table's font, not the cell's, so that bold and italic vanish once the edit
    // is gone.
    QFont font = m_table->font();
    font.setBold(state.edited);
    font.setItalic(state.edited);
    QStringList tips;
    QColor colour = kTextColour;
    if (state.edited) {
        colour = kEditedColour;
        tips << translate("已修改, 尚未写入仪表");
    }
    if (state.stale && !state.edited) {
        colour = kStaleColour;
        tips << translate("本次读取未更新, 显示的是之前读到的值");
    }
    if (state.readFailed) {
        colour = state.edited ? kEditedColour : kFailedColour;
        tips << translate("读取失败: %1").arg(state.failure);
    }
    // Each setter below may raise itemChanged. Unguarded, restyling a row that was only read would
    // mark it edited and re-enter this method.
    m_filling = true;
    item->setFont(font);
    item->setForeground(QBrush(colour));
    item->setToolTip(tips.join(QLatin1Char('\n')));
    // A row never read shows the failure in words rather than a bare "--".
    QTableWidgetItem* name = m_table->item(row, kColumnName);
    if (name) {
        // setRegisters put the plain name in the tool-tip. Building on the cell's text instead
        // would add another warning sign at each failure.
        const QString base = name->toolTip();
        name->setText(state.readFailed ? QStringLiteral("⚠ ") + base : base);
        name->setForeground(QBrush(state.readFailed ? kFailedColour : kTextColour));
    }
    m_filling = false;
}

bool ParamPanel::eventFilter(QObject* watched, QEvent* event)
{
    // While a cell is edited the keys go to its editor, not to the table.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) {
            // Works from any column: the current cell moves to the value column of the same row
            // and its editor opens. Returning true keeps the table from handling the key again;
            // with no current row the key goes on as usual.
            const int row = m_table->currentRow();
            if (row >= 0) {
                QTableWidgetItem* value = m_table->item(row, kColumnValue);
                m_table->setCurrentItem(value);
                m_table->editItem(value);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ParamPanel::onReadAll()
{
    // An empty table emits nothing, so receivers do not see a run without reads.
    if (m_addressOfRow.isEmpty())
        return;
    emit readAllStarted();
    // The signals go out while the list is being walked, so a directly connected slot must not
    // call setRegisters, which rebuilds it.
    for (quint16 addr : qAsConst(m_addressOfRow))
        emit readRequested(addr);
    emit readAllQueued();
}

void ParamPanel::onReadRow()
{
    quint16 addr = 0;
    if (currentAddress(&addr))
        emit readRequested(addr);
}

void ParamPanel::onWriteRow()
{
    quint16 addr = 0;
    if (!currentAddress(&addr))
        return;
    // Sends the cell's text whether or not it was edited. The edited mark stays until setWritten
    // or setValue clears it.
    const QTableWidgetItem* item = m_table->item(m_table->currentRow(), kColumnValue);
    emit writeRequested(addr, item ? item->text() : QString());
}

bool ParamPanel::currentAddress(quint16* addr) const
{
    // Qt reports row -1 when no cell is current. In that case *addr is left unchanged and the
    // callers emit nothing.
    const int row = m_table->currentRow();
    if (row < 0 || row >= m_addressOfRow.size())
        return false;
    *addr = m_addressOfRow[row];
    return true;
}
