#include "journalrunsdialog.h"

#include "catalog.h"
#include "samplejournal.h"
#include "userprompt.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kDialogWidth = 760;
constexpr int kDialogHeight = 420;
enum Column { StartedColumn, ModelColumn, EndpointColumn, RowsColumn, StateColumn, ColumnCount };
} // namespace

JournalRunsDialog::JournalRunsDialog(SampleJournal* journal, QWidget* parent) : QDialog(parent), m_journal(journal)
{
    setWindowTitle(translate("采集日志"));
    resize(kDialogWidth, kDialogHeight);
    auto* layout = new QVBoxLayout(this);
    m_table = new QTableWidget(0, ColumnCount);
    m_table->setObjectName(QStringLiteral("journalRunsTable"));
    m_table->setHorizontalHeaderLabels(
        {translate("开始时间"), translate("型号"), translate("连接"), translate("组数"), translate("状态")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    auto* row = new QHBoxLayout;
    auto* refreshBtn = new QPushButton(translate("刷新"));
    refreshBtn->setObjectName(QStringLiteral("journalRefreshBtn"));
    m_exportBtn = new QPushButton(translate("导出 Excel"));
    m_exportBtn->setObjectName(QStringLiteral("journalExportBtn"));
    m_deleteBtn = new QPushButton(translate("删除"));
    m_deleteBtn->setObjectName(QStringLiteral("journalDeleteBtn"));
    auto* closeBtn = new QPushButton(translate("关闭"));
    row->addWidget(refreshBtn);
    row->addStretch();
    row->addWidget(m_exportBtn);
    row->addWidget(m_deleteBtn);
    row->addWidget(closeBtn);
    layout->addLayout(row);

    connect(refreshBtn, &QPushButton::clicked, this, &JournalRunsDialog::refresh);
    connect(m_exportBtn, &QPushButton::clicked, this, &JournalRunsDialog::onExportClicked);
    connect(m_deleteBtn, &QPushButton::clicked, this, &JournalRunsDialog::onDeleteClicked);
    connect(closeBtn, &QPushButton::clicked, this, &QDialog::close);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &JournalRunsDialog::onSelectionChanged);
    onSelectionChanged();
}

void JournalRunsDialog::refresh()
{
    bool ok = false;
    m_runs = m_journal->runs(&ok);
    // Newest first: the run just taken is the one looked for.
    std::reverse(m_runs.begin(), m_runs.end());
    m_table->setRowCount(0);
    m_table->setRowCount(m_runs.size());
    for (int i = 0; i < m_runs.size(); ++i) {
        const JournalRun& r = m_runs[i];
        QString state = translate("已结束");
        if (r.abandoned)
            state = translate("未正常结束");
        else if (!r.ended.isValid())
            state = translate("采集中");
        const QStringList texts{r.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), r.model, r.endpoint,
                                QString::number(r.rowCount), state};
        for (int c = 0; c < ColumnCount; ++c)
            m_table->setItem(i, c, new QTableWidgetItem(texts[c]));
    }
    m_table->resizeColumnsToContents();
    if (!ok)
        m_table->setToolTip(translate("采集日志不可用: %1").arg(m_journal->problem()));
    else
        m_table->setToolTip(QString());
    onSelectionChanged();
}

int JournalRunsDialog::selectedRun() const
{
    const QList<QTableWidgetItem*> items = m_table->selectedItems();
    return items.isEmpty() ? -1 : items.first()->row();
}

void JournalRunsDialog::onSelectionChanged()
{
    const bool any = selectedRun() >= 0;
    m_exportBtn->setEnabled(any);
    m_deleteBtn->setEnabled(any);
}

void JournalRunsDialog::onExportClicked()
{
    const int i = selectedRun();
    if (i >= 0)
        emit exportRequested(m_runs[i]);
}

void JournalRunsDialog::onDeleteClicked()
{
    const int i = selectedRun();
    if (i < 0)
        return;
    if (!m_runs[i].ended.isValid() && !m_runs[i].abandoned) {
        UserPrompt::information(this, translate("提示"), translate("正在采集的记录不能删除"));
        return;
    }
    UserPrompt::Prompt p;
    p.icon = QMessageBox::Warning;
    p.title = translate("删除");
    p.text = translate("删除这次召测的 %1 组记录?").arg(m_runs[i].rowCount);
    p.buttons = {{translate("取消"), QMessageBox::NoButton, QMessageBox::RejectRole},
                 {translate("删除"), QMessageBox::NoButton, QMessageBox::DestructiveRole}};
    p.escapeButton = 0;
    if (UserPrompt::ask(this, p) == 1)
        m_journal->deleteRun(m_runs[i].id);
    refresh();
}
