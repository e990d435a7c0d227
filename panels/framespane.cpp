/*
 * Shows the communication log in a table and lets the operator filter, pause, copy, save and clear
 * it. Lines enter through appendLogText into the FrameLogModel, pass the error filter and reach
 * the view; copying and saving go back from filter rows to model rows and write each line as the
 * log file has it. The note label is shared by the pause state, the line limit and the results of
 * copy and save, so the latest writer wins.
 */
#include "framespane.h"

#include "catalog.h"
#include "exportpath.h"
#include "framelogmodel.h"
#include "userprompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTime>
#include <QVBoxLayout>

namespace {
constexpr int TimeColumnWidth = 100;
constexpr int DirectionColumnWidth = 80;
constexpr int FrameColumnWidth = 460;
} // namespace

FramesPane::FramesPane(QWidget* parent)
    : QWidget(parent)
    , m_model(new FrameLogModel(this))
    , m_filter(new QSortFilterProxyModel(this))
{
    m_filter->setSourceModel(m_model);
    m_filter->setFilterRole(FrameLogModel::ErrorRole);
    m_filter->setFilterKeyColumn(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    m_errorsOnly = new QCheckBox(translate("仅显示错误"));
    m_errorsOnly->setObjectName(QStringLiteral("errorsOnlyBox"));
    connect(m_errorsOnly, &QCheckBox::toggled, this, &FramesPane::onErrorsOnlyToggled);
    tools->addWidget(m_errorsOnly);
    m_pause = new QPushButton(translate("暂停"));
    m_pause->setObjectName(QStringLiteral("pauseBtn"));
    m_pause->setCheckable(true);
    connect(m_pause, &QPushButton::toggled, this, &FramesPane::onPauseToggled);
    tools->addWidget(m_pause);
    auto* copy = new QPushButton(translate("复制"));
    copy->setObjectName(QStringLiteral("copyBtn"));
    copy->setToolTip(translate("复制选中的行, 未选中时复制全部显示的行"));
    connect(copy, &QPushButton::clicked, this, &FramesPane::onCopy);
    tools->addWidget(copy);
    auto* save = new QPushButton(translate("保存"));
    save->setObjectName(QStringLiteral("saveBtn"));
    connect(save, &QPushButton::clicked, this, &FramesPane::onSave);
    tools->addWidget(save);
    auto* clear = new QPushButton(translate("清空"));
    clear->setObjectName(QStringLiteral("clearFramesBtn"));
    connect(clear, &QPushButton::clicked, this, &FramesPane::onClear);
    tools->addWidget(clear);
    m_note = new QLabel;
    m_note->setObjectName(QStringLiteral("framesNote"));
    tools->addWidget(m_note, 1);
    // A label of its own, so that updateNote does not overwrite the wait time.
    m_settle = new QLabel;
    m_settle->setObjectName(QStringLiteral("framesSettle"));
    m_settle->setToolTip(translate("未应答的请求之后, 等待迟到应答的时间 (按本链路出现过的迟到应答学习)"));
    tools->addWidget(m_settle);
    layout->addLayout(tools);

    m_view = new QTableView;
    m_view->setObjectName(QStringLiteral("framesView"));
    m_view->setModel(m_filter);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->setVisible(false);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->horizontalHeader()->setStretchLastSection(true);
    // Column widths take effect only once the model is set, since before that the header has no
    // sections.
    m_view->setColumnWidth(FrameLogModel::TimeColumn, TimeColumnWidth);
    m_view->setColumnWidth(FrameLogModel::DirectionColumn, DirectionColumnWidth);
    m_view->setColumnWidth(FrameLogModel::FrameColumn, FrameColumnWidth);
    layout->addWidget(m_view, 1);
    updateNote();
}

void FramesPane::appendLogText(const QString& text)
{
    appendLogText(QTime::currentTime().msecsSinceStartOfDay(), text);
}

void FramesPane::appendLogText(int msecsOfDay, const QString& text)
{
    QScrollBar* bar = m_view->verticalScrollBar();
    // Taken before the append, because a new row can raise the maximum. The view follows the log
    // only if it stood at the end; an operator who scrolled up to read is not pulled down.
    const bool atEnd = bar->value() >= bar->maximum();
    m_model->append(msecsOfDay, text);
    if (m_model->isPaused())
        updateNote();
    else if (atEnd)
        m_view->scrollToBottom();
}

QStringList FramesPane::shownLines() const
{
    QStringList lines;
    const int rows = m_filter->rowCount();
    lines.reserve(rows);
    // Filter rows and model rows differ once lines are hidden, so each is mapped back before
    // line() may take it.
    for (int r = 0; r < rows; ++r)
        lines << FrameLogModel::logFileLine(m_model->line(m_filter->mapToSource(m_filter->index(r, 0)).row()));
    return lines;
}

void FramesPane::onErrorsOnlyToggled(bool on)
{
    // The filter compares the role's value as text, and a bool reads as true or false; an empty
    // pattern lets every line through.
    m_filter->setFilterFixedString(on ? QStringLiteral("true") : QString());
    m_view->scrollToBottom();
}

void FramesPane::onPauseToggled(bool on)
{
    m_pause->setText(on ? translate("继续") : translate("暂停"));
    // Resuming adds the held lines at once, so the scroll to the end and the note must come after
    // it.
    m_model->setPaused(on);
    if (!on)
        m_view->scrollToBottom();
    updateNote();
}

void FramesPane::onCopy()
{
    QStringList lines;
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        lines = shownLines();
    } else {
        // The selection may list rows in the order they were picked, so they are sorted by model
        // row to come out in log order: 7, 3, 5 is copied as 3, 5, 7.
        QVector<int> sourceRows;
        for (const QModelIndex& i : rows)
            sourceRows << m_filter->mapToSource(i).row();
        std::sort(sourceRows.begin(), sourceRows.end());
        for (int r : qAsConst(sourceRows))
            lines << FrameLogModel::logFileLine(m_model->line(r));
    }
    // Every line ends with a newline, the last one too; with nothing to copy the text is empty.
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + (lines.isEmpty() ? "" : "\n"));
    m_note->setText(translate("已复制 %1 行").arg(lines.size()));
}

void FramesPane::onSave()
{
    const QString name = QStringLiteral("frames_%1.txt")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = UserPrompt::saveFileName(this, translate("保存报文"), defaultExportPath(name),
                                                  translate("文本文件 (*.txt)"));
    if (path.isEmpty())
        return;
    // Read after the file name is chosen. Held lines and those the filter hides are not part of
    // it.
    const QStringList lines = shownLines();
    // A failed write leaves an earlier file of that name as it was.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text);
    if (ok) {
        for (const QString& l : lines) {
            if (file.write(l.toUtf8() + '\n') < 0) {
                ok = false;
                break;
            }
        }
    }
    // The file appears under its name only on commit; cancelWriting discards what was written so
    // far. commit can fail as well, so its result decides the message.
    if (ok)
        ok = file.commit();
    else
        file.cancelWriting();
    if (ok)
        m_note->setText(translate("已保存 %1 行: %2").arg(QString::number(lines.size()), path));
    else
        m_note->setText(translate("保存失败: %1").arg(file.errorString()));
}

void FramesPane::onClear()
{
    // Pause stays on if it was; the note then counts held lines from 0 again.
    m_model->clear();
    updateNote();
}

void FramesPane::setSettleTime(int ms)
{
    m_settle->setText(translate("迟到应答等待") + QStringLiteral(": %1 ms").arg(ms));
}

void FramesPane::updateNote()
{
    if (m_model->isPaused())
        m_note->setText(translate("已暂停, 暂存 %1 行").arg(m_model->heldCount()));
    else
        m_note->setText(translate("最多显示 %1 行, 全部记录见 comm_log.txt").arg(kMaxFrameLines));
}
