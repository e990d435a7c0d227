#include "parampanel.h"

#include "catalog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kColumnName = 0;
constexpr int kColumnValue = 1;
constexpr int kColumnRange = 2;
constexpr int kColumnCount = 3;
constexpr int kNameWidth = 200;
constexpr int kValueWidth = 160;
constexpr int kTableMinWidth = 300;
constexpr int kPageSpacing = 10;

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
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(kColumnName, kNameWidth);
    m_table->setColumnWidth(kColumnValue, kValueWidth);

    auto* readAll = new QPushButton(translate("读取全部"), this);
    auto* readRow = new QPushButton(translate("读取本行"), this);
    auto* writeRow = new QPushButton(translate("写入本行"), this);
    connect(readAll, &QPushButton::clicked, this, &ParamPanel::onReadAll);
    connect(readRow, &QPushButton::clicked, this, &ParamPanel::onReadRow);
    connect(writeRow, &QPushButton::clicked, this, &ParamPanel::onWriteRow);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(readAll);
    buttons->addWidget(readRow);
    buttons->addWidget(writeRow);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kPageSpacing);
    layout->addWidget(tip, 0);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
}

void ParamPanel::setRegisters(const QVector<RegisterDef>& regs)
{
    m_rowOfAddress.clear();
    m_table->setRowCount(0);
    for (int i = 0; i < regs.size(); ++i) {
        const RegisterDef& r = regs[i];
        m_table->insertRow(i);
        m_rowOfAddress.insert(r.address, i);
        m_table->setItem(i, kColumnName, readOnlyItem(translate(r.name)));
        m_table->setItem(i, kColumnValue, new QTableWidgetItem(QStringLiteral("--")));
        m_table->setItem(i, kColumnRange, readOnlyItem(translate(r.range)));
    }
}

void ParamPanel::setValue(quint16 addr, const QString& text)
{
    const auto it = m_rowOfAddress.constFind(addr);
    if (it == m_rowOfAddress.cend())
        return;
    if (QTableWidgetItem* item = m_table->item(it.value(), kColumnValue))
        item->setText(text);
}

void ParamPanel::onReadAll()
{
    for (auto it = m_rowOfAddress.cbegin(); it != m_rowOfAddress.cend(); ++it)
        emit readRequested(it.key());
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
    const QTableWidgetItem* item = m_table->item(m_table->currentRow(), kColumnValue);
    emit writeRequested(addr, item ? item->text() : QString());
}

bool ParamPanel::currentAddress(quint16* addr) const
{
    const int row = m_table->currentRow();
    if (row < 0)
        return false;
    for (auto it = m_rowOfAddress.cbegin(); it != m_rowOfAddress.cend(); ++it) {
        if (it.value() == row) {
            *addr = it.key();
            return true;
        }
    }
    return false;
}
