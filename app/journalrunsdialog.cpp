/*
 * Lists the journal's runs in a table and lets the user export or delete the selected one.
 * refresh() asks the journal for the runs and showRuns() takes the answer, rebuilding m_runs and
 * the table together so that a row number is also an index into m_runs. Deleting ends in another
 * refresh(), while export only emits a signal carrying the run. The loading flag and the selection
 * together decide whether the two buttons are enabled.
 */
#include "journalrunsdialog.h"

#include "catalog.h"
#include "samplejournal.h"
#include "userprompt.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kDialogWidth = 760;
constexpr int kDialogHeight = 420;
// The order is shared with the header labels and with the texts in showRuns(), which are indexed
// by column; a new column has to be added in the same place in all three.
enum Column { StartedColumn, ModelColumn, EndpointColumn, RowsColumn, StateColumn, InfoColumn, ColumnCount };
} // namespace

JournalRunsDialog::JournalRunsDialog(SampleJournal* journal, QWidget* parent) : QDialog(parent), m_journal(journal)
{
    setWindowTitle(translate("采集日志"));
    resize(kDialogWidth, kDialogHeight);
    auto* layout = new QVBoxLayout(this);
    m_table = new QTableWidget(0, ColumnCount);
    m_table->setObjectName(QStringLiteral("journalRunsTable"));
    m_table->setHorizontalHeaderLabels(
        {translate("开始时间"), translate("型号"), translate("连接"), translate("组数"), translate("状态"),
         translate("测试信息")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);
    m_state = new QLabel;
    m_state->setObjectName(QStringLiteral("journalRunsState"));
    m_state->setWordWrap(true);
    m_state->hide();
    layout->addWidget(m_state);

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
    // Nothing is selected yet, so this disables both buttons; the table stays empty until
    // refresh() is called.
    onSelectionChanged();
}

void JournalRunsDialog::refresh()
{
    m_loading = true;
    // Each request carries its own number: if a second refresh raises m_generation from 1 to 2,
    // the answer to request 1 no longer matches and is dropped, leaving the loading state to the
    // answer for 2.
    const int generation = ++m_generation;
    m_state->setStyleSheet(QString());
    m_state->setText(translate("读取中"));
    m_state->show();
    // The old rows stay selectable during the read, but their export and delete buttons are turned
    // off.
    onSelectionChanged();
    m_journal->fetchRuns(this, [this, generation](const QVector<JournalRun>& runs, bool ok, const QString& error) {
        if (generation == m_generation)
            showRuns(runs, ok, error);
    });
}

void JournalRunsDialog::showRuns(const QVector<JournalRun>& runs, bool ok, const QString& error)
{
    m_loading = false;
    if (!ok) {
        // The runs shown before stay: they are what was last read, and the line says so.
        m_state->setStyleSheet(QStringLiteral("color:#d9534f;"));
        m_state->setText(translate("采集日志不可用: %1").arg(error.isEmpty() ? m_journal->problem() : error));
        // Loading is over, so a row still selected from the earlier list can be exported or
        // deleted again.
        onSelectionChanged();
        return;
    }
    m_state->hide();
    m_runs = runs;
    // Newest first: the run just taken is the one looked for.
    std::reverse(m_runs.begin(), m_runs.end());
    // Going through zero rows removes the old items and their selection, so no selection carries
    // over to a different run that lands on the same row.
    m_table->setRowCount(0);
    m_table->setRowCount(m_runs.size());
    for (int i = 0; i < m_runs.size(); ++i) {
        const JournalRun& r = m_runs[i];
        // The order of the tests matters: recovered wins over abandoned, and a missing end time
        // counts as still sampling only when neither flag is set.
        QString state = translate("已结束");
        if (r.recovered)
            state = translate("已恢复");
        else if (r.abandoned)
            state = translate("未正常结束");
        else if (!r.ended.isValid())
            state = translate("采集中");
        QString count = QString::number(r.rowCount);
        // With rowCount 120 and lostRows 3 the cell reads "120 (3 组无法读取)"; without lost rows it is
        // the plain number.
        if (r.lostRows > 0)
            count = translate("%1 (%2 组无法读取)").arg(r.rowCount).arg(r.lostRows);
        const QStringList texts{r.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), r.model, r.endpoint, count,
                                state, r.info.summary()};
        for (int c = 0; c < ColumnCount; ++c)
            m_table->setItem(i, c, new QTableWidgetItem(texts[c]));
        // The last column may be cut by the dialog's width; its tool-tip holds it whole.
        m_table->item(i, InfoColumn)->setToolTip(texts[InfoColumn]);
    }
    m_table->resizeColumnsToContents();
    onSelectionChanged();
}

int JournalRunsDialog::selectedRun() const
{
    const QList<QTableWidgetItem*> items = m_table->selectedItems();
    // Whole rows are selected, one at a time, so the first item's row stands for the selection; -1
    // means none.
    return items.isEmpty() ? -1 : items.first()->row();
}

// Called directly as well as by the table's signal, because a change of m_loading alone emits
// nothing.
void JournalRunsDialog::onSelectionChanged()
{
    const bool any = selectedRun() >= 0 && !m_loading;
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
    // The same condition that showRuns() displays as "采集中": a run still being taken is refused
    // before the question is asked.
    if (!m_runs[i].ended.isValid() && !m_runs[i].abandoned && !m_runs[i].recovered) {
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
    // 1 is the delete button's place in the list above and 0 is cancel, also used for Escape; only
    // 1 goes on to remove the run.
    if (UserPrompt::ask(this, p) != 1)
        return;
    m_journal->removeRun(m_runs[i].id, this, [this](bool ok, const QString& error) {
        // The list is read again whether or not the removal worked, so the table follows what the
        // journal holds; a failure is reported after that request is made.
        refresh();
        if (!ok)
            UserPrompt::warning(this, translate("删除"), translate("删除失败: %1").arg(error.isEmpty() ? m_journal->problem() : error));
    });
}
