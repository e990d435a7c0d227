/*
 * Builds the sampling page: a bar with the interval, start and export, a table of rows, and a
 * chart of some columns of the same rows. A new row goes into the table model and then through
 * plotRow to the chart, which takes the columns listed in m_plotColumns. rebuildChannels makes
 * that list from the registers, the chosen unit and the extra channels, and plots the model's rows
 * again, so the model is the source and the chart can be redrawn from it. Sampling is only
 * requested by signal; m_sampling steers the hint and the stale timer.
 */
#include "waveformpanel.h"

#include "catalog.h"
#include "chartimage.h"
#include "chartpalette.h"
#include "samplerow.h"
#include "sampletablemodel.h"
#include "toolkitstyle.h"
#include "waveformwidget.h"
#include "wrappingheader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QDateTime>
#include <QFontMetrics>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// In seconds. Even at this maximum the stale time, 3 * 3600 * 1000 = 10,800,000 ms, fits an int.
constexpr int kIntervalMax = 3600;
constexpr int kIntervalDefault = 5;
constexpr int kXWindowMin = 10;
// The chart keeps the whole run; the window only says how much of it follows the newest sample.
constexpr int kXWindowMax = 100000;
constexpr int kXWindowDefault = 200;
constexpr int kSpinMinWidth = 90;
constexpr int kTableMinWidth = 300;
constexpr int kHeaderPadding = 24;
constexpr int kValueColumnMin = 90;
constexpr int kValueColumnMax = 220;
// Without a new row for this long while sampling, the curve is no longer live.
constexpr int kStaleIntervals = 3;
constexpr int kStaleMinimumMs = 3000;
constexpr int kMsPerSecond = 1000;

// Colours of the channels added beside the default three.
const QColor kExtraColours[] = {QColor(230, 162, 60), QColor(144, 82, 188), QColor(0, 150, 170),
                                QColor(120, 120, 120), QColor(200, 60, 140), QColor(110, 140, 40)};
const char* const kDefaultChannelNames[3] = {"电压", "电流", "功率"};
// Register names to look up, after the unit's prefix. They are apart from the displayed names
// because the third one differs.
const char* const kDefaultChannelKeys[3] = {"电压", "电流", "有功功率"};

const char* const kChartStyle = "QWidget#wavePanel{background:#FFFFFF;border:1px solid #E2E8F0;border-radius:10px;}";

// These serve both as object names of the check boxes and as their settings keys, so changing one
// also loses the user's saved choice.
const char* const kChannelKeys[3] = {"chV", "chI", "chP"};
const char* const kChannelTexts[3] = {"电压 V", "电流 A", "功率 W"};

// The label has no parent here; it gets one when the caller adds it to a bar's layout.
QLabel* barLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("barLabel"));
    return label;
}

// Returns the bar and, through row, the layout the caller fills. Passing the same pointer again
// redirects it to the new bar, so a bar's widgets must be added before the next one is made,
// unless the order is meant.
QWidget* infoBar(QHBoxLayout** row, int vertical, int spacing)
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("infoBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    *row = new QHBoxLayout(bar);
    (*row)->setContentsMargins(14, vertical, 14, vertical);
    (*row)->setSpacing(spacing);
    return bar;
}

// The two names select where QSettings keeps its values. saveSettings and loadSettings must use
// the same pair, or saved values are not found.
const char* const kOrganisation = "岚拓仪器";
const char* const kApplication = "LantuoHMI";
} // namespace

WaveformPanel::WaveformPanel(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(buildTopBar());

    auto* splitter = new QSplitter(Qt::Vertical);
    // Named: the window keeps a named splitter's sizes with its settings.
    splitter->setObjectName(QStringLiteral("waveSplitter"));
    splitter->addWidget(buildTablePane());
    splitter->addWidget(buildChartPane());
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    layout->addWidget(splitter, 1);

    // The spin box got its value before its signal was connected, so the chart has not heard of
    // the initial window yet. m_chart exists only once buildChartPane has run.
    m_chart->setXWindow(m_xWindowSpin->value());

    m_staleTimer = new QTimer(this);
    // setLiveHint restarts the timer for each sample, so it fires only when samples stay away, and
    // then once.
    m_staleTimer->setSingleShot(true);
    connect(m_staleTimer, &QTimer::timeout, this, &WaveformPanel::onStale);
}

QWidget* WaveformPanel::buildTopBar()
{
    QHBoxLayout* row = nullptr;
    QWidget* bar = infoBar(&row, 8, 8);
    row->addWidget(barLabel(translate("采集间隔")));
    m_intervalSpin = new QSpinBox;
    m_intervalSpin->setObjectName(QStringLiteral("intervalSpin"));
    m_intervalSpin->setRange(0, kIntervalMax);
    m_intervalSpin->setValue(kIntervalDefault);
    m_intervalSpin->setSuffix(translate(" 秒"));
    m_intervalSpin->setMinimumWidth(kSpinMinWidth);
    row->addWidget(m_intervalSpin);

    m_startBtn = new QPushButton(translate("开始召测"));
    m_startBtn->setObjectName(QStringLiteral("primaryBtn"));
    // onStartStopClicked reads this property to decide whether a click starts or stops;
    // setSampling keeps it up to date.
    m_startBtn->setProperty("sampling", false);
    connect(m_startBtn, &QPushButton::clicked, this, &WaveformPanel::onStartStopClicked);
    row->addWidget(m_startBtn);

    m_exportBtn = new QPushButton(translate("导出 Excel"));
    m_exportBtn->setObjectName(QStringLiteral("exportBtn"));
    // Stays disabled until setSampling is called or showJournalRun shows a run with rows.
    m_exportBtn->setEnabled(false);
    connect(m_exportBtn, &QPushButton::clicked, this, &WaveformPanel::exportRequested);
    row->addWidget(m_exportBtn);

    m_countLabel = new QLabel(translate("已采集 %1 组").arg(0));
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_countLabel->setStyleSheet(QStringLiteral("color:#606266;"));
    row->addWidget(m_countLabel);
    row->addStretch();

    m_runInfoBtn = new QPushButton(translate("测试信息…"));
    m_runInfoBtn->setObjectName(QStringLiteral("runInfoBtn"));
    connect(m_runInfoBtn, &QPushButton::clicked, this, &WaveformPanel::runInfoRequested);
    // Gives the button the tool-tip for missing info; the button has to exist before this call.
    setRunInfoSummary(QString());
    row->addWidget(m_runInfoBtn);
    return bar;
}

QWidget* WaveformPanel::buildTablePane()
{
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    QHBoxLayout* row = nullptr;
    QWidget* bar = infoBar(&row, 6, 8);
    row->addWidget(barLabel(translate("召测数据")));
    row->addStretch();
    m_clearBtn = new QPushButton(translate("清除"));
    m_clearBtn->setObjectName(QStringLiteral("clearBtn"));
    m_clearBtn->setEnabled(false);
    connect(m_clearBtn, &QPushButton::clicked, this, &WaveformPanel::clearSamplesRequested);
    row->addWidget(m_clearBtn);
    auto* journalBtn = new QPushButton(translate("采集日志"));
    journalBtn->setObjectName(QStringLiteral("journalBtn"));
    connect(journalBtn, &QPushButton::clicked, this, &WaveformPanel::journalRequested);
    row->addWidget(journalBtn);
    column->addWidget(bar);

    m_storeNotice = new QLabel;
    m_storeNotice->setObjectName(QStringLiteral("storeNotice"));
    m_storeNotice->setStyleSheet(QStringLiteral("color:#B45309;background:#FFFBEB;border:1px solid #FCD34D;"
                                                "border-radius:6px;padding:4px 10px;"));
    m_storeNotice->setWordWrap(true);
    m_storeNotice->setVisible(false);
    column->addWidget(m_storeNotice);

    m_model = new SampleTableModel(this);
    // A failed read is shown in the notice above the table, where it stays until setStoreNotice
    // gets another text, an empty one hiding it.
    connect(m_model, &SampleTableModel::journalReadFailed, this,
            [this](const QString& reason) { setStoreNotice(translate("读取采集日志失败: %1").arg(reason)); });
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("sampleTable"));
    m_table->setModel(m_model);
    WrappingHeader::install(m_table);
    m_table->setMinimumWidth(kTableMinWidth);
    m_table->setAlternatingRowColors(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The last column fills the remaining width, so the width setHeaders gives it does not hold;
    // the other columns keep theirs until the user drags them.
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Fixed, so that the header never measures tens of thousands of rows.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(RowHeight);
    column->addWidget(m_table, 1);
    return pane;
}

QWidget* WaveformPanel::buildChartPane()
{
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    QHBoxLayout* row = nullptr;
    QWidget* bar = infoBar(&row, 6, 16);
    m_unitLabel = barLabel(translate("单元"));
    // The label and the combo appear only when setUnits brings labels; a meter without units shows
    // neither.
    m_unitLabel->setVisible(false);
    row->addWidget(m_unitLabel);
    m_unitCombo = new QComboBox;
    m_unitCombo->setObjectName(QStringLiteral("unitCombo"));
    m_unitCombo->setMinimumWidth(kSpinMinWidth);
    m_unitCombo->setVisible(false);
    // The chart follows first, then the main window hears of the switch.
    connect(m_unitCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &WaveformPanel::onUnitIndexChanged);
    connect(m_unitCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &WaveformPanel::unitChanged);
    row->addWidget(m_unitCombo);
    row->addSpacing(8);

    row->addWidget(barLabel(translate("显示")));
    // Created ahead of its place in the layout, because the boxes and the spin box below connect
    // to it.
    m_chart = new WaveformWidget;
    for (int c = 0; c < 3; ++c) {
        m_channelBoxes[c] = new QCheckBox(translate(kChannelTexts[c]));
        m_channelBoxes[c]->setObjectName(QString::fromLatin1(kChannelKeys[c]));
        m_channelBoxes[c]->setChecked(true);
        // The box index is also the chart's channel index, since rebuildChannels appends these
        // three first. Connected after setChecked, so the first tick sends nothing;
        // rebuildChannels hands the box's state over.
        connect(m_channelBoxes[c], &QCheckBox::toggled, m_chart,
                [this, c](bool on) { m_chart->setChannelVisible(c, on); });
        row->addWidget(m_channelBoxes[c]);
    }
    row->addSpacing(12);

    row->addWidget(barLabel(translate("X轴点数")));
    m_xWindowSpin = new QSpinBox;
    m_xWindowSpin->setObjectName(QStringLiteral("xWindowSpin"));
    m_xWindowSpin->setRange(kXWindowMin, kXWindowMax);
    m_xWindowSpin->setValue(kXWindowDefault);
    m_xWindowSpin->setSuffix(translate(" 点"));
    m_xWindowSpin->setMinimumWidth(kSpinMinWidth);
    connect(m_xWindowSpin, qOverload<int>(&QSpinBox::valueChanged), m_chart, &WaveformWidget::setXWindow);
    row->addWidget(m_xWindowSpin);

    m_channelsBtn = new QToolButton;
    m_channelsBtn->setObjectName(QStringLiteral("channelsBtn"));
    m_channelsBtn->setText(translate("更多通道"));
    m_channelsBtn->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_channelsBtn);
    m_channelsBtn->setMenu(menu);
    // Filled on opening, so that the entries and ticks match the registers and extra channels of
    // that moment.
    connect(menu, &QMenu::aboutToShow, this, &WaveformPanel::fillChannelMenu);

    m_hintLabel = new QLabel(translate("召测后显示曲线"));
    m_hintLabel->setObjectName(QStringLiteral("hintLabel"));
    m_hintLabel->setStyleSheet(QStringLiteral("color:#64748B;"));
    // A long hint (English) must not widen the page past a 1024-pixel window; the
    // tool-tip keeps the whole text.
    m_hintLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_hintLabel->setToolTip(m_hintLabel->text());
    row->addStretch();
    column->addWidget(bar);

    // The view of the chart and the hint on a row of their own, so that neither row
    // grows past a 1024-pixel window.
    QWidget* viewBar = infoBar(&row, 6, 10);
    auto* axisCombo = new QComboBox;
    axisCombo->setObjectName(QStringLiteral("axisCombo"));
    axisCombo->addItems({translate("时间"), translate("采样序号")});
    // The choice goes by position, not by the translated text: index 0 is the time axis, so the
    // order of the items matters.
    connect(axisCombo, qOverload<int>(&QComboBox::currentIndexChanged), m_chart,
            [this](int index) { m_chart->setTimeAxis(index == 0); });
    row->addWidget(axisCombo);

    auto* allBtn = new QPushButton(translate("全部"));
    allBtn->setObjectName(QStringLiteral("allBtn"));
    allBtn->setToolTip(translate("显示整个召测 (Home)"));
    connect(allBtn, &QPushButton::clicked, m_chart, &WaveformWidget::showAll);
    row->addWidget(allBtn);
    m_followBtn = new QPushButton(translate("跟随最新"));
    m_followBtn->setObjectName(QStringLiteral("followBtn"));
    m_followBtn->setCheckable(true);
    m_followBtn->setChecked(true);
    // Connected to clicked, not toggled, so that the setChecked calls here and below do not ask
    // the chart to follow again. A click on the checked button would uncheck it, hence the
    // setChecked after followLatest.
    connect(m_followBtn, &QPushButton::clicked, m_chart, [this] {
        m_chart->followLatest();
        m_followBtn->setChecked(true);
    });
    connect(m_chart, &WaveformWidget::viewModeChanged, m_followBtn,
            [this](WaveformWidget::ViewMode mode) { m_followBtn->setChecked(mode == WaveformWidget::ViewMode::Follow); });
    row->addWidget(m_followBtn);
    auto* saveBtn = new QPushButton(translate("保存图片"));
    saveBtn->setObjectName(QStringLiteral("saveImageBtn"));
    connect(saveBtn, &QPushButton::clicked, this, &WaveformPanel::onSaveImage);
    row->addWidget(saveBtn);
    // Here rather than beside the channel boxes: in English that row is full at 1024 px.
    row->addWidget(m_channelsBtn);

    row->addSpacing(10);
    row->addWidget(m_hintLabel, 1);
    column->addWidget(viewBar);

    m_chart->setObjectName(QStringLiteral("wavePanel"));
    // Has the style sheet's background and border painted beneath a QWidget subclass, which would
    // otherwise have to draw them in its own paintEvent.
    m_chart->setAttribute(Qt::WA_StyledBackground, true);
    m_chart->setStyleSheet(QString::fromLatin1(kChartStyle));
    column->addWidget(m_chart, 1);
    return pane;
}

// The page changes to the new state before the signal goes out, so a receiver that cannot start
// has to call setSampling(false) to take it back.
void WaveformPanel::onStartStopClicked()
{
    const bool start = !m_startBtn->property("sampling").toBool();
    setSampling(start);
    emit samplingRequested(start);
}

void WaveformPanel::setHeaders(const QStringList& headers)
{
    m_model->setHeaders(headers);
    if (!headers.isEmpty())
        m_table->setColumnWidth(0, TimeColumnWidth);
    // Value columns wide enough for their titles with the unit, within reason.
    const QFontMetrics metrics(m_table->horizontalHeader()->font());
    // Column 0 is the time with a fixed width. A 50-pixel title makes 74 and is raised to 90; a
    // 210-pixel title makes 234 and is cut to 220.
    for (int c = 1; c < headers.size(); ++c)
        m_table->setColumnWidth(c, std::clamp(metrics.horizontalAdvance(headers[c]) + kHeaderPadding, kValueColumnMin,
                                              kValueColumnMax));
}

void WaveformPanel::addRow(const QStringList& row)
{
    m_model->appendRow(row);
    plotRow(row);
    afterRowAdded();
}

void WaveformPanel::addJournalRow(const QStringList& row)
{
    m_model->appendJournalRow(row);
    plotRow(row);
    afterRowAdded();
}

// Shared end of both ways to add a row. While sampling, the row also restarts the stale timer; a
// row that comes in after the stop leaves the hint alone.
void WaveformPanel::afterRowAdded()
{
    m_table->scrollToBottom();
    m_clearBtn->setEnabled(true);
    if (m_sampling)
        setLiveHint(true);
}

// Changes the table's source only. The chart is not drawn again here and keeps the samples already
// plotted.
void WaveformPanel::attachJournal(std::shared_ptr<JournalReader> reader, qint64 runId, qint64 firstSeq)
{
    m_model->attachJournal(std::move(reader), runId, firstSeq);
    m_table->scrollToBottom();
}

void WaveformPanel::setJournaledRows(qint64 count)
{
    m_model->setJournaledRows(count);
}

// The model must have the run first, because rebuildChannels plots what the model delivers, and
// showAll comes after the samples are in the chart. Returns false when the model has a read error;
// the buttons and the count go by rowCount all the same.
bool WaveformPanel::showJournalRun(std::shared_ptr<JournalReader> reader, qint64 runId, qint64 rowCount)
{
    m_model->showJournalRun(std::move(reader), runId, rowCount);
    m_clearBtn->setEnabled(rowCount > 0);
    m_exportBtn->setEnabled(rowCount > 0);
    rebuildChannels();
    m_chart->showAll();
    setCount(int(rowCount));
    return m_model->readError().isEmpty();
}

int WaveformPanel::rowCount() const
{
    return m_model->rowCount();
}

QStringList WaveformPanel::rowAt(int index) const
{
    return m_model->rowAt(index);
}

QString WaveformPanel::readError() const
{
    return m_model->readError();
}

void WaveformPanel::setStoreNotice(const QString& text)
{
    m_storeNotice->setText(text);
    m_storeNotice->setToolTip(text);
    m_storeNotice->setVisible(!text.isEmpty());
}

void WaveformPanel::plotRow(const QStringList& row)
{
    // Up to 64 channels fit on the stack, so a usual row needs no allocation. From 65 on the
    // vector takes over, and v points into it, so it must not be resized later.
    float values[64];
    QVector<float> many;
    float* v = values;
    if (m_plotColumns.size() > int(std::size(values))) {
        many.resize(m_plotColumns.size());
        v = many.data();
    }
    for (int c = 0; c < m_plotColumns.size(); ++c) {
        const int column = m_plotColumns[c];
        // Column 0 is the time and -1 a register not found. Both, like a cell beyond the row or
        // text that is no number, give 0, so that the later channels keep their positions.
        v[c] = column > 0 && column < row.size() ? row.at(column).toFloat() : 0.0f;
    }
    // An empty row or a negative time falls back to the present moment, so the sample is still
    // plotted.
    const qint64 t = row.isEmpty() ? -1 : sampleTimeMs(row.first());
    m_chart->appendSample(t >= 0 ? t : QDateTime::currentMSecsSinceEpoch(), v, int(m_plotColumns.size()));
}

// Model and chart are emptied together: with the chart alone, the next rebuildChannels would draw
// the old rows again. The count label is left to setCount.
void WaveformPanel::clearTable()
{
    m_model->clearRows();
    m_clearBtn->setEnabled(false);
    m_chart->clear();
}

void WaveformPanel::setRegisters(const QVector<RegisterDef>& registers, const QVector<UnitPrefix>& metrics)
{
    m_registers = registers;
    m_metrics = metrics;
    // The extra channels are column numbers of the old register list. Kept, they could name other
    // registers or index past the end of the new list in rebuildChannels.
    m_extraColumns.clear();
    rebuildChannels();
}

void WaveformPanel::onUnitIndexChanged(int)
{
    rebuildChannels();
}

// Sets up the chart's channels and m_plotColumns in the same order, then plots the model's rows
// again. It has to run after a change of registers, unit or extra channels, because plotRow relies
// on both lists matching.
void WaveformPanel::rebuildChannels()
{
    const int unit = m_unitCombo->currentIndex();
    // With no unit chosen the index is -1 and the prefix empty, so the plain register names are
    // looked up.
    const QString prefix = unit >= 0 && unit < m_metrics.size() ? m_metrics.at(unit).prefix : QString();
    const QColor colours[3] = {ChartPalette::voltage(), ChartPalette::current(), ChartPalette::power()};
    QVector<TrendChannel> channels;
    m_plotColumns.clear();
    // Gives the table column of the register with exactly this name, or -1. Column 0 holds the
    // time, so register 4 is column 5, and going back to the register takes column - 1.
    auto columnOf = [this](const QString& name) {
        for (int i = 0; i < m_registers.size(); ++i) {
            if (m_registers[i].name == name)
                return i + 1;
        }
        return -1;
    };
    for (int c = 0; c < 3; ++c) {
        const int column = columnOf(prefix + QString::fromUtf8(kDefaultChannelKeys[c]));
        // A missing register still gets its channel, with a standard unit, so that the three check
        // boxes keep matching channels 0 to 2.
        const QString unitText = column > 0 ? m_registers[column - 1].unit : QStringList{"V", "A", "W"}.at(c);
        channels.append({column, translate(kDefaultChannelNames[c]), unitText, colours[c], m_channelBoxes[c]->isChecked()});
        m_plotColumns.append(column);
    }
    for (int k = 0; k < m_extraColumns.size(); ++k) {
        const int column = m_extraColumns[k];
        const RegisterDef& r = m_registers[column - 1];
        // Six colours in turn: the seventh extra channel has k = 6, and 6 % 6 = 0 gives it the
        // first colour again. These channels have no check box; the menu removes them.
        channels.append({column, translate(r.name), r.unit, kExtraColours[k % int(std::size(kExtraColours))], true});
        m_plotColumns.append(column);
    }
    // Read before setChannels and put back after it, so that the user's choice of axis outlasts
    // the rebuild.
    const bool byTime = m_chart->isTimeAxis();
    m_chart->setChannels(channels);
    m_chart->setTimeAxis(byTime);
    // The whole run is drawn again from the table, the journal's rows read in one pass.
    m_chart->reserve(m_model->rowCount());
    // One buffer serves all rows. It has a place for each plotted column, and the cells are taken
    // in the order of m_plotColumns.
    QVector<float> values(m_plotColumns.size());
    const bool ok = m_model->forEachRow(m_plotColumns, [this, &values](const QString& time, const QVector<QString>& cells) {
        for (int c = 0; c < cells.size(); ++c)
            values[c] = cells[c].toFloat();
        const qint64 t = sampleTimeMs(time);
        m_chart->appendSample(t >= 0 ? t : QDateTime::currentMSecsSinceEpoch(), values.constData(), int(values.size()));
    });
    // Rows read before the failure are already in the chart; the notice tells that the curve may
    // be incomplete.
    if (!ok)
        setStoreNotice(translate("读取采集日志失败: %1").arg(m_model->readError()));
    m_chart->update();
}

void WaveformPanel::fillChannelMenu()
{
    QMenu* menu = m_channelsBtn->menu();
    // Deletes the actions of the last opening along with their connections, so entries do not pile
    // up.
    menu->clear();
    for (int i = 0; i < m_registers.size(); ++i) {
        const int column = i + 1;
        const RegisterDef& r = m_registers[i];
        QAction* action = menu->addAction(r.unit.isEmpty() ? translate(r.name)
                                                           : QStringLiteral("%1 (%2)").arg(translate(r.name), r.unit));
        action->setCheckable(true);
        action->setChecked(m_extraColumns.contains(column));
        action->setData(column);
        // Connected after setChecked, so that restoring a tick does not start a rebuild. Columns
        // are kept in the order they were ticked, which decides the colours: removing one moves
        // the later ones up a colour.
        connect(action, &QAction::toggled, this, [this, column](bool on) {
            if (on && !m_extraColumns.contains(column))
                m_extraColumns.append(column);
            else if (!on)
                m_extraColumns.removeAll(column);
            rebuildChannels();
        });
    }
}

// Only true has an effect: it shows the live hint and restarts the stale timer. The hint for a
// stop comes from setSampling.
void WaveformPanel::setLiveHint(bool live)
{
    if (live) {
        setHint(translate("正在召测, 曲线实时更新"));
        // An interval of 5 seconds gives 15000 ms; an interval of 0 would give 0 and is raised to
        // 3000 ms.
        const int ms = std::max(kStaleMinimumMs, kStaleIntervals * m_intervalSpin->value() * kMsPerSecond);
        m_staleTimer->start(ms);
    }
}

// The run itself goes on; the next row brings the live hint back through setLiveHint.
void WaveformPanel::onStale()
{
    if (m_sampling)
        setHint(translate("等待仪表数据, 曲线暂停"));
}

void WaveformPanel::onSaveImage()
{
    const QString text = saveChartImage(this, [this](const QSize& size) { return m_chart->renderImage(size); },
                                        m_chart->size(), translate("趋势图_%1.png"));
    // An empty text leaves the current hint in place.
    if (!text.isEmpty())
        setHint(text);
}

// Safe to call again with the same value: the steps for a start or a stop compare on with the old
// m_sampling, which is why that is assigned last.
void WaveformPanel::setSampling(bool on)
{
    m_startBtn->setProperty("sampling", on);
    m_startBtn->setText(on ? translate("停止召测") : translate("开始召测"));
    // Red while it stops a run, as on every page: a rule of the application's sheet.
    setStyleProperty(m_startBtn, "running", on);
    m_intervalSpin->setEnabled(!on);
    // A run keeps the info it started with.
    m_runInfoBtn->setEnabled(!on);
    // The rows up to the moment of the click are exported, also while sampling goes on.
    m_exportBtn->setEnabled(true);
    // Only at the start of a run. The spin box is locked meanwhile, so the interval given to the
    // chart holds until the stop.
    if (on && !m_sampling)
        m_chart->setNominalIntervalMs(qint64(m_intervalSpin->value()) * kMsPerSecond);
    if (!on && m_sampling) {
        m_staleTimer->stop();
        setHint(translate("召测已停止"));
    }
    m_sampling = on;
}

void WaveformPanel::setCount(int n)
{
    m_countLabel->setText(translate("已采集 %1 组").arg(n));
}

int WaveformPanel::intervalSeconds() const
{
    return m_intervalSpin->value();
}

void WaveformPanel::setUnits(const QStringList& labels)
{
    {
        // Clearing and refilling would send several index changes, each rebuilding the chart and
        // telling the main window. Blocked, they are replaced by one rebuild and one signal below.
        const QSignalBlocker blocker(m_unitCombo);
        m_unitCombo->clear();
        m_unitCombo->addItems(labels);
        m_unitCombo->setCurrentIndex(labels.isEmpty() ? -1 : 0);
    }
    m_unitLabel->setVisible(!labels.isEmpty());
    m_unitCombo->setVisible(!labels.isEmpty());
    rebuildChannels();
    // The chart is rebuilt before the signal, the same order as when the user switches units.
    // Without labels no signal is sent.
    if (!labels.isEmpty())
        emit unitChanged(0);
}

// The values are not used, since the curve gets its samples from plotRow; the call only marks the
// data as live.
void WaveformPanel::appendPoint(float, float, float)
{
    if (m_sampling)
        setLiveHint(true);
}

void WaveformPanel::setHint(const QString& text)
{
    m_hintLabel->setText(text);
    m_hintLabel->setToolTip(text);
}

// Resets the view, the reference and the hint, but removes no samples; clearTable does that.
void WaveformPanel::clearChart()
{
    m_chart->followLatest();
    m_chart->clearReference();
    setHint(translate("召测后显示曲线"));
}

void WaveformPanel::saveSettings()
{
    QSettings s(QString::fromUtf8(kOrganisation), QString::fromLatin1(kApplication));
    s.beginGroup(QStringLiteral("wave"));
    s.setValue(QStringLiteral("interval"), m_intervalSpin->value());
    // Without units this stores -1, which loadSettings refuses.
    s.setValue(QStringLiteral("unit"), m_unitCombo->currentIndex());
    s.setValue(QStringLiteral("xWindow"), m_xWindowSpin->value());
    for (int c = 0; c < 3; ++c)
        s.setValue(QString::fromLatin1(kChannelKeys[c]), m_channelBoxes[c]->isChecked());
    s.endGroup();
}

// Restored values pass through the widgets, whose signals carry changes on to the chart; a spin
// box pulls a number outside its range back to the nearest limit.
void WaveformPanel::loadSettings()
{
    QSettings s(QString::fromUtf8(kOrganisation), QString::fromLatin1(kApplication));
    s.beginGroup(QStringLiteral("wave"));
    m_intervalSpin->setValue(s.value(QStringLiteral("interval"), kIntervalDefault).toInt());
    const int unit = s.value(QStringLiteral("unit"), 0).toInt();
    // A saved unit applies only if the combo is already filled, so setUnits has to come first;
    // called later, it would also reset the choice to 0. An index past the present list is
    // ignored.
    if (m_unitCombo->count() > 0 && unit >= 0 && unit < m_unitCombo->count())
        m_unitCombo->setCurrentIndex(unit);
    m_xWindowSpin->setValue(s.value(QStringLiteral("xWindow"), kXWindowDefault).toInt());
    for (int c = 0; c < 3; ++c)
        m_channelBoxes[c]->setChecked(s.value(QString::fromLatin1(kChannelKeys[c]), true).toBool());
    s.endGroup();
}

void WaveformPanel::setRunInfoSummary(const QString& summary)
{
    m_runInfoBtn->setToolTip(summary.isEmpty() ? translate("未填写测试信息") : summary);
}
