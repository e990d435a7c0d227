/*
 * The page for the records a meter has stored: its buttons only emit requests, and the owner
 * answers by calling back into the panel. beginRead sets the fields and columns, addRecord then
 * adds records one by one, and finishBatch sorts them and moves the rows. m_records holds the data
 * for the table, the counts and the export, while m_grid draws it. Which controls can be used
 * follows from m_supported, m_busy, m_switchState and m_resumable, so the setters of these pass
 * through updateControls or set the buttons themselves.
 */
#include "recordpanel.h"

#include "catalog.h"
#include "recordgrid.h"
#include "wrappingheader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kSummaryEvery = 20;        // held records between summary refreshes
constexpr int kRowHeight = 26;
constexpr int kTableMinWidth = 320;
constexpr int kProgressMinWidth = 200;
constexpr int kProgressMaxWidth = 320;
// Sets the smallest change worth drawing; see setProgress.
constexpr int kProgressSteps = 200;     // shown steps of a long read's progress
constexpr int kViewBoxMinWidth = 100;
constexpr int kReadMinWidth = 104;
constexpr int kSwitchMinWidth = 74;
constexpr int kControlMinWidth = 66;    // start, stop and erase

// Untranslated on purpose: they are the prefixes of the field names and the values kept in the
// settings. Only the tick boxes show them translated.
const char* const kUnitNames[] = {"第1单元", "第2单元", "第3单元", "Σ单元"};
// Must match the number of names above. The loops use it to index the names, m_unitBoxes,
// m_unitPresent and m_untickedAbsent alike.
constexpr int kUnitCount = 4;

const QString kNormalStyle = QStringLiteral("color:#1F2329;");
const QString kAmberStyle = QStringLiteral("color:#B45309;");
const QString kGreyStyle = QStringLiteral("color:#909399;");
const QString kLoggingStyle = QStringLiteral("color:#109E60;font-weight:bold;");

QLabel* barLabel(const char* text, QWidget* parent)
{
    auto* label = new QLabel(translate(text), parent);
    label->setObjectName(QStringLiteral("barLabel"));
    return label;
}

QPushButton* button(const char* text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(translate(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// At least the given width, and wide enough for every text the button shows: a change of
// text then neither cuts it nor widens the page.
void holdTexts(QPushButton* b, int minimum, const QStringList& texts)
{
    // Applies the style sheet first, since its font and padding count in the size hint.
    b->ensurePolished();
    // Measuring puts each text on the button in turn, so the one shown before is kept and put back
    // at the end.
    const QString shown = b->text();
    int needed = minimum;
    for (const QString& t : texts) {
        b->setText(t);
        needed = std::max(needed, b->sizeHint().width());
    }
    b->setText(shown);
    b->setMinimumWidth(needed);
}

} // namespace

RecordPanel::RecordPanel(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 16, 18, 16);
    outer->setSpacing(12);

    auto* selection = new QHBoxLayout;
    selection->setSpacing(8);
    selection->addWidget(barLabel("单元", this));
    for (int u = 0; u < kUnitCount; ++u) {
        auto* box = new QCheckBox(translate(kUnitNames[u]), this);
        box->setObjectName(QStringLiteral("recUnitBox%1").arg(u));
        box->setChecked(true);
        box->setToolTip(translate("勾选后表格列出该单元的数据; 可同时勾多个单元对比"));
        selection->addWidget(box);
        // The three lists grow together, so that index u means the same unit in each.
        m_unitBoxes.append(box);
        m_unitPresent.append(false);
        m_untickedAbsent.append(false);
        // Connected after the first tick is set: onViewChanged needs the view box and the grid,
        // which do not exist yet at this point.
        connect(box, &QCheckBox::toggled, this, &RecordPanel::onViewChanged);
    }
    selection->addSpacing(10);
    selection->addWidget(barLabel("字段", this));
    m_viewBox = new QComboBox(this);
    m_viewBox->setObjectName(QStringLiteral("recViewCombo"));
    m_viewBox->addItems({translate("关键量"), translate("全部 5 项")});
    m_viewBox->ensurePolished();
    // Measured after polishing, so the longer entry fits in whichever language is in use.
    m_viewBox->setMinimumWidth(std::max(kViewBoxMinWidth, m_viewBox->minimumSizeHint().width()));
    m_viewBox->setToolTip(translate(
        "关键量 = 每个单元的 电压 / 电流 / 有功功率, 同时看 4 个单元也不用横向滚动。\n"
        "全部 5 项 = 再加 功率因数 / 总有功电能, 列多时会横向滚动。\n完整数据(含谐波、电能)始终在导出的 Excel 里。"));
    selection->addWidget(m_viewBox);
    selection->addSpacing(10);
    m_harmonicsBox = new QCheckBox(translate("含谐波数据"), this);
    m_harmonicsBox->setObjectName(QStringLiteral("recHarmonicsBox"));
    m_harmonicsBox->setChecked(true);
    m_harmonicsBox->setToolTip(translate("勾选(推荐): 每条记录读全 866 个寄存器, 可以逐条校验数据完整性。\n"
                                              "取消: 跳过谐波区, 约省一半时间, 但拿不到谐波、也无法校验。"));
    selection->addWidget(m_harmonicsBox);
    selection->addStretch();
    // This button, the export and the cancel are made here but join their layouts further down.
    m_clearTableBtn = button("清除表格", "recClearTableBtn", this);
    m_clearTableBtn->setEnabled(false);
    m_clearTableBtn->setToolTip(translate("只清除本页显示的数据, 不影响仪表里存的记录"));
    m_exportBtn = button("导出 Excel", "recExportBtn", this);
    m_exportBtn->setEnabled(false);
    m_exportBtn->setToolTip(translate("导出全部记录的全部字段, 一条记录一行"));
    m_cancelBtn = button("取消", "recCancelBtn", this);
    // Hidden until setBusy shows it for the length of a read.
    m_cancelBtn->hide();
    m_continueBtn = button("继续读取", "recContinueBtn", this);
    m_continueBtn->setToolTip(translate("从上次读取中止的页和记录接着读, 已读到的记录保留"));
    m_continueBtn->hide();
    // "primaryBtn" is the style sheet's name for the page's main action.
    m_readBtn = button("读取数据", "primaryBtn", this);
    holdTexts(m_readBtn, kReadMinWidth, {translate("读取数据"), translate("读取中…")});
    // Only the read on this row: with the table's buttons and the cancel beside it, the row
    // is wider than the page at 1024 px in either language.
    selection->addWidget(m_continueBtn);
    selection->addWidget(m_readBtn);
    outer->addLayout(selection);

    auto* logging = new QHBoxLayout;
    logging->setSpacing(8);
    logging->addWidget(barLabel("仪表记录", this));
    m_switchLabel = new QLabel(translate("状态未知"), this);
    m_switchLabel->setObjectName(QStringLiteral("recSwitchLabel"));
    logging->addWidget(m_switchLabel);
    m_startBtn = button("启动", "recStartBtn", this);
    m_startBtn->setToolTip(translate("让仪表开始按设定间隔记录数据(写 数据记录开关=1)。\n"
                                          "记录间隔请在仪表面板上设置 —— 仪表的 Modbus 不接受改这个间隔。"));
    m_stopBtn = button("停止", "recStopBtn", this);
    m_stopBtn->setToolTip(translate("让仪表停止记录(写 数据记录开关=0), 已记录的不会丢"));
    m_eraseBtn = button("清零", "recEraseBtn", this);
    // Red text from the application's sheet, which greys it when disabled.
    m_eraseBtn->setProperty("tone", QStringLiteral("danger"));
    m_eraseBtn->setToolTip(translate("删除仪表内部存储的全部记录(写 数据记录开关=2, 不可撤销)。\n"
                                          "会先弹确认框; 建议先「导出 Excel」保存。"));
    for (QPushButton* b : {m_startBtn, m_stopBtn, m_eraseBtn}) {
        // These buttons keep one text, so each gets the larger of the common minimum and its own
        // need.
        holdTexts(b, kControlMinWidth, {b->text()});
        logging->addWidget(b);
    }
    logging->addStretch();
    outer->addLayout(logging);

    // The read's own line: its texts carry counts, and beside the logging controls and the
    // progress bar they were cut to a few pixels at 1024 px. Here they wrap instead.
    auto* reading = new QHBoxLayout;
    reading->setSpacing(8);
    m_statusLabel = new QLabel(translate("未读取"), this);
    m_statusLabel->setObjectName(QStringLiteral("recStatusLabel"));
    m_statusLabel->setStyleSheet(kNormalStyle);
    m_statusLabel->setWordWrap(true);
    // Ignoring the text's own width lets the label shrink with the page and wrap, however long the
    // message is.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    reading->addWidget(m_statusLabel, 1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("recProgress"));
    m_progress->setMinimumWidth(kProgressMinWidth);
    m_progress->setMaximumWidth(kProgressMaxWidth);
    m_progress->setTextVisible(true);
    m_progress->hide();
    reading->addWidget(m_progress);
    // The cancel belongs to the read in progress: it shows beside its progress bar.
    reading->addWidget(m_cancelBtn);
    outer->addLayout(reading);

    m_summaryLabel = new QLabel(this);
    m_summaryLabel->setObjectName(QStringLiteral("recSummaryLabel"));
    m_summaryLabel->setStyleSheet(QStringLiteral("color:#606266;"));
    m_summaryLabel->setWordWrap(true);
    m_summaryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The table's own buttons sit by the line that counts its rows.
    auto* summary = new QHBoxLayout;
    summary->setSpacing(8);
    summary->addWidget(m_summaryLabel, 1);
    summary->addWidget(m_clearTableBtn);
    summary->addWidget(m_exportBtn);
    outer->addLayout(summary);

    m_noticeLabel = new QLabel(this);
    m_noticeLabel->setObjectName(QStringLiteral("recNoticeLabel"));
    m_noticeLabel->setWordWrap(true);
    m_noticeLabel->setStyleSheet(kAmberStyle);
    m_noticeLabel->hide();
    outer->addWidget(m_noticeLabel);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("recTable"));
    WrappingHeader::install(m_table);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setAlternatingRowColors(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    // With fixed row heights the table need not measure the contents of its rows as they are
    // added.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->setMinimumWidth(kTableMinWidth);
    outer->addWidget(m_table, 1);
    // The grid works on m_table, so it is made as soon as the table is there and before any signal
    // below can ask for a rebuild.
    m_grid = std::make_unique<RecordGrid>(m_table);

    // Connected only now, because filling an empty combo box already changes its current index and
    // would have called the slot too early.
    connect(m_viewBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RecordPanel::onViewChanged);
    connect(m_readBtn, &QPushButton::clicked, this, &RecordPanel::onReadClicked);
    connect(m_cancelBtn, &QPushButton::clicked, this, &RecordPanel::cancelRequested);
    connect(m_continueBtn, &QPushButton::clicked, this, &RecordPanel::continueRequested);
    connect(m_clearTableBtn, &QPushButton::clicked, this, &RecordPanel::clearRequested);
    connect(m_exportBtn, &QPushButton::clicked, this, &RecordPanel::exportRequested);
    // The number is the value for the meter's recording switch that the tool tips name: 1 starts,
    // 0 stops and 2 erases.
    connect(m_startBtn, &QPushButton::clicked, this, [this] { emit recordControlRequested(1); });
    connect(m_stopBtn, &QPushButton::clicked, this, [this] { emit recordControlRequested(0); });
    connect(m_eraseBtn, &QPushButton::clicked, this, [this] { emit recordControlRequested(2); });

    // Starts as a model without a store, which keeps reading and the recording controls disabled
    // until the owner reports a layout. It touches the buttons and the status label, so it has to
    // come after them.
    setRecordLayout(false, 0, 0);
    m_switchLabel->setMinimumWidth(switchLabelWidth());
    // Measuring the label ran through all the states, so the unknown state is set here explicitly
    // as the starting point.
    setSwitchState(-1);
}

// Defined where RecordGrid is a complete type, as m_grid's deleter needs it to be.
RecordPanel::~RecordPanel() = default;

// Keeps the wish apart from what is shown: during a read the button is hidden, and setBusy calls
// this again with the kept value to bring it back. While the meter is recording the button stays
// visible but disabled.
void RecordPanel::setResumable(bool resumable)
{
    m_resumable = resumable;
    m_continueBtn->setVisible(resumable && !m_busy);
    m_continueBtn->setEnabled(resumable && !m_busy && m_switchState != 1);
}

// Looks for a telling word anywhere in the text, so "读取失败" counts as a failure. Case is ignored
// for the translated word, which may open a sentence.
bool RecordPanel::isFailureText(const QString& text)
{
    // In either language: a text of the other one may still be on show after a switch.
    for (const char* word : {"失败", "中止", "没有", "不一致"})
        if (text.contains(QString::fromUtf8(word)) || text.contains(translate(word), Qt::CaseInsensitive))
            return true;
    return false;
}

// Sets whether the current model has a store and how large it is. With 100 pages of 8 records the
// tool tip gives a capacity of 800.
void RecordPanel::setRecordLayout(bool supported, int pageCount, int recordsPerPage)
{
    m_supported = supported;
    m_pageCount = pageCount;
    m_recordsPerPage = recordsPerPage;
    if (supported) {
        m_readToolTip = translate("存储容量 %1 条(%2 页 × %3 条/页); 写满后新记录覆盖最老的")
                            .arg(pageCount * recordsPerPage)
                            .arg(pageCount)
                            .arg(recordsPerPage);
        // With records on the page the status still describes the read they came from, so it is
        // left alone.
        if (m_records.size() == 0) {
            m_statusLabel->setText(translate("未读取"));
            m_statusLabel->setStyleSheet(kNormalStyle);
        }
    } else {
        // An empty tip tells updateControls that there is no capacity text to put back on the
        // button.
        m_readToolTip.clear();
        m_readBtn->setEnabled(false);
        m_statusLabel->setText(translate("当前型号不支持读取仪表内部存储数据"));
        m_statusLabel->setStyleSheet(kNormalStyle);
    }
    updateControls();
}

// Has to run before the first addRecord of a read, as it gives the records their fields and the
// table its columns.
void RecordPanel::beginRead(const QVector<RecordField>& fields)
{
    m_records.begin(fields);
    for (int u = 0; u < kUnitCount; ++u) {
        const QString unit = QString::fromUtf8(kUnitNames[u]);
        // A unit is present when at least one field name starts with its name, as "第1单元电压" does
        // for "第1单元".
        const bool present = std::any_of(fields.cbegin(), fields.cend(),
                                         [&](const RecordField& f) { return f.name.startsWith(unit); });
        m_unitPresent[u] = present;
        m_unitBoxes[u]->setEnabled(present && !m_busy);
        // Without the blocker each changed tick would rebuild the table by way of onViewChanged;
        // one rebuild after the loop is enough.
        const QSignalBlocker block(m_unitBoxes[u]);
        if (!present) {
            // Only a box ticked at this moment sets the flag, so a unit the operator had unticked
            // stays unticked when it returns. A second model without the unit finds the box
            // already unticked and leaves the flag as it was.
            if (m_unitBoxes[u]->isChecked())
                m_untickedAbsent[u] = true;
            m_unitBoxes[u]->setChecked(false);
        } else if (m_untickedAbsent.at(u)) {
            // Unticked only because the last model lacked the unit (every model without
            // a store does): the operator's tick comes back with the unit.
            m_unitBoxes[u]->setChecked(true);
            m_untickedAbsent[u] = false;
        }
    }
    rebuildColumns();
    updateSummary();
}

// Switches the whole page between reading and idle. m_busy is stored first because updateControls
// and setResumable both read it.
void RecordPanel::setBusy(bool busy)
{
    m_busy = busy;
    m_harmonicsBox->setEnabled(!busy);
    m_viewBox->setEnabled(!busy);
    for (int u = 0; u < kUnitCount; ++u)
        m_unitBoxes[u]->setEnabled(!busy && m_unitPresent.at(u));
    updateControls();
    const bool held = m_records.size() > 0;
    m_exportBtn->setEnabled(!busy && held);
    m_clearTableBtn->setEnabled(!busy && held);
    m_cancelBtn->setVisible(busy);
    // Called for the visibility of the continue button, which updateControls does not set.
    setResumable(m_resumable);
    m_progress->setVisible(busy);
    m_readBtn->setText(busy ? translate("读取中…") : translate("读取数据"));
    // Brings the counts up to date at the end of a read, since addRecord refreshes them only now
    // and then.
    if (!busy)
        updateSummary();
}

// Draws a new value only when it is a full step from the one last shown. A total of 5000 gives
// steps of 25, so 110 after 100 is skipped and 125 is drawn; a total under 400 gives steps of 1. A
// new total is drawn at once, and a total of 0 or less resets the bar.
void RecordPanel::setProgress(int done, int total)
{
    if (total > 0) {
        // Drawing the bar anew for each of a read's thousands of requests took a sixth of
        // the read's time; a step of 0.5 % is as fine as the eye follows. The first and
        // the last are always shown.
        const int step = std::max(1, total / kProgressSteps);
        // The distance is taken without its sign, so a count that falls back by a full step is
        // drawn too.
        if (total == m_progressTotal && done != 0 && done != total && std::abs(done - m_progressShown) < step)
            return;
        m_progressTotal = total;
        m_progressShown = done;
        m_progress->setRange(0, total);
        m_progress->setValue(done);
        m_progress->setFormat(QStringLiteral("%1/%2").arg(done).arg(total));
    } else {
        // With the remembered total at 0, the first call of the next read differs from it and is
        // drawn whatever its count.
        m_progressTotal = 0;
        m_progressShown = 0;
        // The range must not be 0 to 0, which Qt shows as an endlessly moving busy bar.
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
        m_progress->setFormat(QStringLiteral("%p%"));
    }
}

void RecordPanel::setStatusStyle(const QString& text)
{
    m_statusLabel->setStyleSheet(isFailureText(text) ? kAmberStyle : kNormalStyle);
}

// The tool tip carries the same text, and the signal goes out last, when the label and the summary
// already show the new state.
void RecordPanel::setStatus(const QString& text)
{
    m_statusLabel->setText(text);
    m_statusLabel->setToolTip(text);
    setStatusStyle(text);
    updateSummary();
    emit statusShown(text);
}

// 0 is stopped and 1 is recording; any other value shows as unknown. The state also decides which
// buttons can be used and whether the notice asks to stop recording first, so both are refreshed.
void RecordPanel::setSwitchState(int state)
{
    m_switchState = state;
    if (state == 0) {
        m_switchLabel->setText(translate("○ 已停止"));
        m_switchLabel->setStyleSheet(kGreyStyle);
    } else if (state == 1) {
        m_switchLabel->setText(translate("● 记录中"));
        m_switchLabel->setStyleSheet(kLoggingStyle);
    } else {
        m_switchLabel->setText(translate("状态未知"));
        m_switchLabel->setStyleSheet(kGreyStyle);
    }
    updateControls();
    updateNotice();
}

// Measures by really setting each state, so it changes the label, the buttons and the notice as it
// goes and ends in the unknown state. The caller has to set the state it wants afterwards.
int RecordPanel::switchLabelWidth()
{
    // Each state text in its own style: the logging one is bold.
    int needed = kSwitchMinWidth;
    for (int state : {0, 1, -1}) {
        setSwitchState(state);
        m_switchLabel->ensurePolished();
        needed = std::max(needed, m_switchLabel->sizeHint().width());
    }
    return needed;
}

int RecordPanel::switchState() const
{
    return m_switchState;
}

// Every record is held and counted, but one without measurement data gets no table row. The row is
// added at the end even if the record is older than those before it; finishBatch puts that right.
void RecordPanel::addRecord(int page, int sequence, const QVector<double>& values, RecordStatus status, int index)
{
    m_records.add(page, sequence, values, status, index);
    // Whatever was exported earlier does not contain this record.
    m_exported = false;
    if (status != RecordNoData)
        m_grid->addRow(m_records, m_records.size() - 1);
    m_exportBtn->setEnabled(!m_busy);
    m_clearTableBtn->setEnabled(!m_busy);
    // Refreshes at 20, 40, 60 and so on. The records in between show up with the next status text,
    // with a batch that had to be sorted, or when the read ends.
    if (m_records.size() % kSummaryEvery == 0)
        updateSummary();
}

// Sorts the held records by the meter's sequence number. The grid gets the same permutation, which
// fits only while its rows are still in the order from before the sort, so nothing may touch the
// rows between the two calls.
void RecordPanel::finishBatch()
{
    QVector<int> movedFrom;
    // When this returns false, the rows and the summary stay as they are.
    if (!m_records.sortBySequence(&movedFrom))
        return;
    m_grid->reorderRows(m_records, movedFrom);
    updateSummary();
}

// Empties the page only and sends nothing to the meter. The columns stay, ready for the next
// records.
void RecordPanel::clearTable()
{
    m_records.clear();
    m_table->setRowCount(0);
    m_exportBtn->setEnabled(false);
    m_clearTableBtn->setEnabled(false);
    setProgress(0, 0);
    // Set directly and not through setStatus, so statusShown is not emitted for a cleared table.
    m_statusLabel->setText(translate("未读取"));
    m_statusLabel->setStyleSheet(kNormalStyle);
    updateSummary();
}

int RecordPanel::recordCount() const
{
    return m_records.size();
}

int RecordPanel::countOf(RecordStatus status) const
{
    return m_records.countOf(status);
}

QStringList RecordPanel::exportHeaders() const
{
    return m_records.exportHeaders();
}

int RecordPanel::exportRowCount() const
{
    return m_records.exportRowCount();
}

QStringList RecordPanel::exportRow(int index) const
{
    return m_records.exportRow(index);
}

// Builds all rows in memory at once. A caller with many records can instead fetch them singly with
// exportRow, for indices from 0 to exportRowCount() - 1.
QVector<QStringList> RecordPanel::exportRows() const
{
    QVector<QStringList> rows;
    const int n = exportRowCount();
    rows.reserve(n);
    for (int i = 0; i < n; ++i)
        rows.append(exportRow(i));
    return rows;
}

void RecordPanel::saveRecordSettings()
{
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    s.setValue(QStringLiteral("recHarmonics"), m_harmonicsBox->isChecked());
    s.setValue(QStringLiteral("recFields"), m_viewBox->currentIndex());
    // Units are saved by their untranslated names, so the setting survives a change of language.
    QStringList units;
    for (int u = 0; u < kUnitCount; ++u)
        if (m_unitBoxes.at(u)->isChecked())
            units << QString::fromUtf8(kUnitNames[u]);
    s.setValue(QStringLiteral("recUnits"), units);
}

// Restores the harmonics choice, the view and the unit ticks. The signals are blocked while the
// controls change, and the columns are rebuilt once at the end.
void RecordPanel::loadRecordSettings()
{
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    const QSignalBlocker blockHarmonics(m_harmonicsBox);
    const QSignalBlocker blockView(m_viewBox);
    m_harmonicsBox->setChecked(s.value(QStringLiteral("recHarmonics"), true).toBool());
    const int view = s.value(QStringLiteral("recFields"), 0).toInt();
    // A saved index that is not in the list falls back to the first view: with two entries, 5 or
    // -1 becomes 0.
    m_viewBox->setCurrentIndex(view >= 0 && view < m_viewBox->count() ? view : 0);
    const QStringList units = s.value(QStringLiteral("recUnits")).toStringList();
    // An empty list also stands for nothing saved yet, so the ticks then stay as they are.
    if (!units.isEmpty()) {
        for (int u = 0; u < kUnitCount; ++u) {
            const bool ticked = units.contains(QString::fromUtf8(kUnitNames[u]));
            if (!m_unitBoxes.at(u)->isEnabled()) {
                // A unit the current model lacks takes the saved tick when it comes back.
                m_untickedAbsent[u] = ticked;
                continue;
            }
            const QSignalBlocker block(m_unitBoxes[u]);
            m_unitBoxes[u]->setChecked(ticked);
        }
    }
    rebuildColumns();
    updateSummary();
}

// Passes on whether the harmonics are wanted, as ticked at the moment of the click.
void RecordPanel::onReadClicked()
{
    if (m_supported)
        emit readRequested(m_harmonicsBox->isChecked());
}

void RecordPanel::onViewChanged()
{
    rebuildColumns();
    updateSummary();
}

// The one place that derives the buttons from the state. Reading is barred only while the meter is
// known to be recording; in the unknown state start, stop and read are all offered, since any of
// them may be the right step.
void RecordPanel::updateControls()
{
    const bool usable = m_supported && !m_busy;
    m_startBtn->setEnabled(usable && m_switchState != 1);
    m_stopBtn->setEnabled(usable && m_switchState != 0);
    m_eraseBtn->setEnabled(usable);
    m_readBtn->setEnabled(usable && m_switchState != 1);
    if (m_continueBtn)
        m_continueBtn->setEnabled(m_resumable && usable && m_switchState != 1);
    // The reason for the disabled button goes before the capacity text, which returns on the next
    // call once recording has stopped.
    if (m_switchState == 1)
        m_readBtn->setToolTip(translate("仪表正在记录数据, 读取已禁用 —— 请先点「停止」再读取。"));
    else if (m_supported && !m_readToolTip.isEmpty())
        m_readBtn->setToolTip(m_readToolTip);
}

// Gives the names untranslated and in the order of kUnitNames, because the grid joins them to
// quantity names to find fields and places the columns in this order.
QStringList RecordPanel::visibleUnits() const
{
    QStringList units;
    for (int u = 0; u < kUnitCount; ++u)
        if (m_unitBoxes.at(u)->isChecked() && m_unitBoxes.at(u)->isEnabled())
            units << QString::fromUtf8(kUnitNames[u]);
    return units;
}

void RecordPanel::rebuildColumns()
{
    // Index 1 is the second entry of the view box, the one with all five quantities. The entries
    // must keep their order for this and for the saved setting.
    m_grid->rebuildColumns(m_records, visibleUnits(), m_viewBox->currentIndex() == 1);
}

// Counts from the held records, not from the table: 50 held with 3 lacking data reads as 50 read
// and 47 shown. It refreshes the notice as well, since that rests on the same counts.
void RecordPanel::updateSummary()
{
    const int held = m_records.size();
    const int empty = m_records.countOf(RecordNoData);
    if (held == 0)
        m_summaryLabel->setText(translate("尚未读取数据"));
    else
        m_summaryLabel->setText(translate("共读取 %1 条记录　·　显示 %2 条(有测量数据)").arg(held).arg(held - empty)
                                + QStringLiteral("　·　") + m_records.statusCounts());
    updateNotice();
}

// Collects one line for each condition that applies, so several can show together.
void RecordPanel::updateNotice()
{
    QStringList lines;
    if (m_switchState == 1)
        lines << translate("仪表正在记录数据, 此时无法读取存储记录 —— 请先点「停止」, 再点「读取数据」。")
                     + QLatin1Char(' ') + translate("(记录过程中读数会不完整, 也会拖慢记录)");
    const int bad = m_records.countOf(RecordChecksumBad);
    if (bad > 0)
        lines << translate("%1 条记录校验失败(数据可能已损坏), 已在表中标红, 导出时「状态」列为「校验失败」。").arg(bad);
    const int empty = m_records.countOf(RecordNoData);
    if (empty > 0)
        lines << translate("另有 %1 条记录里没有测量数据(记录时输入端可能没有信号), 未列出。").arg(empty);
    m_noticeLabel->setText(lines.join(QLatin1Char('\n')));
    // Hidden when there is nothing to say, so the empty label takes no space above the table.
    m_noticeLabel->setVisible(!lines.isEmpty());
}
