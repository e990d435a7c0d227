/*
 * Builds the harmonic page and keeps it in step with the results handed to its setters. The
 * constructor creates the widgets once: a command bar on top, then a splitter with the order table
 * on the left and, on the right, the summary strip over two chart tabs. User actions leave as
 * signals, and data comes back through the setters, which write into those widgets. The strip is
 * the one part that lays itself out by hand: arrangeSummary() regrids it on a resize or a change
 * of its content, with m_summaryColumns remembering the arrangement now in the grid.
 */
#include "harmonicpanel.h"

#include "catalog.h"
#include "chartimage.h"
#include "chartpalette.h"
#include "harmonicwidget.h"
#include "toolkitstyle.h"
#include "waveformview.h"
#include "wrappingheader.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Spacings, margins and sizes here are in logical pixels; the two shares further down are stretch
// factors, not sizes.
constexpr int kPageSpacing = 8;
constexpr int kBarSpacing = 8;
constexpr int kStripSpacing = 14;
constexpr int kStripRowSpacing = 6;
constexpr int kColumnSpacing = 10;
constexpr int kCaptionSpacing = 4;
constexpr int kUnitComboMinWidth = 90;
// The bar gives way first where the bar's texts are long (English at 1024 px).
constexpr int kProgressMinWidth = 60;
constexpr int kProgressMaxWidth = 140;
// Two charts share a tab beside the table: low enough that at 768 px the table keeps
// room for 15 orders.
constexpr int kChartMinHeight = 100;
constexpr int kTableMinWidth = 300;
constexpr int kRowHeight = 22;
// Stretch factors of the splitter's panes: with 2 and 3 the table gets about two fifths of the
// extra width and the charts three fifths, once their minimum widths are met.
constexpr int kTableShare = 2;
constexpr int kChartShare = 3;
const QMargins kBarMargins(14, 8, 14, 8);
const QMargins kItemMargins(4, 2, 4, 2);
const QMargins kCaptionMargins(14, 5, 14, 5);
const QMargins kTableCaptionMargins(14, 6, 14, 6);
const char* const kStatusStyle = "color:#64748B;";
const char* const kValueStyle = "font-size:16px;font-weight:500;color:#1F2329;";

struct SummaryItem
{
    // Used untranslated for lookup in m_infoLabels and in the object names, so it stays the same
    // in every language, while the caption goes through translate().
    const char* key;
    const char* caption;
    // An empty string, not a null pointer, means that no unit label is built.
    const char* unit;
};
// The order here is the order in the strip. summaryKeys() and m_summaryItems both follow it, and
// setSummaryKeys() pairs the two by index, so neither may be reordered or filtered alone.
const SummaryItem kSummary[] = {
    {"标准", "标准", ""},
    {"THDu", "电压总畸变率", "%"},
    {"基波电压", "基波电压", "V"},
    {"电压有效值", "电压有效值", "V"},
    {"THDi", "电流总畸变率", "%"},
    {"基波电流", "基波电流", "A"},
    {"电流有效值", "电流有效值", "A"},
};
const char* const kUnitStyle = "color:#909399;font-size:12px;";

QLabel* barLabel(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("barLabel"));
    return label;
}

// Two widgets one above the other, without margins: sharing the height equally, or the
// lower one taking what the upper one leaves.
QWidget* stacked(int spacing, QWidget* top, QWidget* bottom, bool shareEqually)
{
    // The pair starts without a parent and is owned by whatever layout, tab or splitter it is put
    // into; both widgets become its children through the column layout.
    auto* pair = new QWidget;
    auto* column = new QVBoxLayout(pair);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(top, shareEqually ? 1 : 0);
    column->addWidget(bottom, 1);
    return pair;
}

// A summary item the model does not have; isHidden() alone is also true of every item
// until the page is first shown.
bool leftOut(const QWidget* item)
{
    // Qt sets the attribute on an explicit show or hide, so an item nobody has touched counts as
    // present, even though isHidden() is true for it.
    return item->isHidden() && item->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

QWidget* infoBar(QLayout* layout, const QMargins& margins)
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("infoBar"));
    layout->setContentsMargins(margins);
    bar->setLayout(layout);
    return bar;
}
} // namespace

// The order matters in places: the charts must exist before captioned() wraps them, and
// captioned() fills in the two waveform titles before they get their object names. The widgets are
// created without a parent and get one when they enter a layout, tab, splitter or scroll area.
HarmonicPanel::HarmonicPanel(QWidget* parent)
    : QWidget(parent)
{
    m_voltageChart = new HarmonicWidget(ChartPalette::voltage());
    m_voltageChart->setObjectName(QStringLiteral("harmVoltageChart"));
    m_currentChart = new HarmonicWidget(ChartPalette::current());
    m_currentChart->setObjectName(QStringLiteral("harmCurrentChart"));
    m_voltageWave = new WaveformView;
    m_voltageWave->setObjectName(QStringLiteral("harmVoltageWave"));
    m_currentWave = new WaveformView;
    m_currentWave->setObjectName(QStringLiteral("harmCurrentWave"));
    // The casts give the list one element type, since the pointers are of two unrelated widget
    // classes and the type could not be deduced otherwise.
    for (QWidget* chart : {static_cast<QWidget*>(m_voltageChart), static_cast<QWidget*>(m_currentChart),
                           static_cast<QWidget*>(m_voltageWave), static_cast<QWidget*>(m_currentWave)})
        chart->setMinimumHeight(kChartMinHeight);

    m_table = new QTableWidget;
    m_table->setObjectName(QStringLiteral("harmTable"));
    WrappingHeader::install(m_table);
    m_table->setMinimumWidth(kTableMinWidth);
    m_table->setAlternatingRowColors(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Stretched columns share the table's width evenly, so no separate stretch of the last section
    // is wanted.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);

    // The ratios and the waveforms in tabs beside the table, each pair one above the
    // other: at 768 px a row of charts above the table left it one visible row.
    QWidget* ratios = stacked(kColumnSpacing, captioned(translate("电压谐波含有率 (%)"), m_voltageChart),
                              captioned(translate("电流谐波含有率 (%)"), m_currentChart), true);
    // The addresses passed here let setWavePoints() rewrite the two captions later; the ratio
    // captions are fixed and need no such pointer.
    QWidget* waves =
        stacked(kColumnSpacing, captioned(translate("电压波形 (2048 点)"), m_voltageWave, &m_voltageWaveTitle),
                captioned(translate("电流波形 (2048 点)"), m_currentWave, &m_currentWaveTitle), true);
    m_voltageWaveTitle->setObjectName(QStringLiteral("harmVoltageWaveTitle"));
    m_currentWaveTitle->setObjectName(QStringLiteral("harmCurrentWaveTitle"));

    m_chartTabs = new QTabWidget;
    m_chartTabs->setObjectName(QStringLiteral("harmChartTabs"));
    // The theme paints tab texts medium, and the bar measures its tabs in its own font:
    // the same weight there, or the tabs cut their texts.
    m_chartTabs->tabBar()->setStyleSheet(QStringLiteral("QTabBar{font-weight:500;}"));
    m_chartTabs->addTab(ratios, translate("谐波含有率"));
    m_chartTabs->addTab(waves, translate("波形"));

    auto* tableCaption = new QHBoxLayout;
    tableCaption->addWidget(barLabel(translate("50 次谐波数据")));
    QWidget* tablePane = stacked(kCaptionSpacing, infoBar(tableCaption, kTableCaptionMargins), m_table, false);
    // The summary above the charts, so that the table has the page's whole height.
    QWidget* chartPane = stacked(kCaptionSpacing, buildSummaryStrip(), m_chartTabs, false);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("harmSplitter"));
    // Without this a pane could be dragged down to nothing and vanish from the page.
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(tablePane);
    splitter->addWidget(chartPane);
    splitter->setStretchFactor(0, kTableShare);
    splitter->setStretchFactor(1, kChartShare);

    // The whole page sits in a scroll area. Being resizable, the content follows the viewport's
    // size and scrolls when its minimum size no longer fits.
    auto* content = new QWidget;
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(kPageSpacing);
    page->addWidget(buildCommandBar());
    page->addWidget(splitter, 1);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

QStringList HarmonicPanel::summaryKeys()
{
    QStringList keys;
    for (const SummaryItem& item : kSummary)
        keys << QString::fromUtf8(item.key);
    return keys;
}

QWidget* HarmonicPanel::buildCommandBar()
{
    // The unit choice stays hidden until setUnits() brings a list that is not empty.
    m_unitLabel = barLabel(translate("单元"));
    m_unitCombo = new QComboBox;
    m_unitCombo->setObjectName(QStringLiteral("harmUnitCombo"));
    m_unitCombo->setMinimumWidth(kUnitComboMinWidth);
    m_unitLabel->hide();
    m_unitCombo->hide();
    // Carries a user's choice and also a change made by setCurrentUnit(). setUnits() blocks this
    // path while it refills the list.
    connect(m_unitCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { emit unitChanged(index); });

    auto* readBtn = new QPushButton(translate("读取谐波"));
    readBtn->setObjectName(QStringLiteral("primaryBtn"));
    connect(readBtn, &QPushButton::clicked, this, &HarmonicPanel::readRequested);
    m_readBtn = readBtn;

    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("harmProgress"));
    m_progress->setMinimumWidth(kProgressMinWidth);
    m_progress->setMaximumWidth(kProgressMaxWidth);
    m_progress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Progress and cancel appear together in setBusy(true) and go away again in setBusy(false).
    m_progress->hide();
    m_cancelBtn = new QPushButton(translate("取消"));
    m_cancelBtn->setObjectName(QStringLiteral("harmCancelBtn"));
    m_cancelBtn->hide();
    connect(m_cancelBtn, &QPushButton::clicked, this, &HarmonicPanel::cancelRequested);

    m_statusLabel = new QLabel(translate("未读取"));
    m_statusLabel->setObjectName(QStringLiteral("harmStatusLabel"));
    m_statusLabel->setStyleSheet(QString::fromLatin1(kStatusStyle));

    m_exportBtn = new QPushButton(translate("保存为 Excel"));
    m_exportBtn->setObjectName(QStringLiteral("harmExportBtn"));
    // setTable() enables the export as soon as there are rows and disables it again when the table
    // is emptied.
    m_exportBtn->setEnabled(false);
    connect(m_exportBtn, &QPushButton::clicked, this, &HarmonicPanel::exportRequested);

    auto* imageBtn = new QPushButton(translate("保存图片"));
    imageBtn->setObjectName(QStringLiteral("harmImageBtn"));
    connect(imageBtn, &QPushButton::clicked, this, &HarmonicPanel::onSaveImage);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(kBarSpacing);
    bar->addWidget(m_unitLabel);
    bar->addWidget(m_unitCombo);
    bar->addSpacing(kBarSpacing);
    bar->addWidget(readBtn);
    bar->addWidget(m_progress);
    bar->addWidget(m_cancelBtn);
    bar->addWidget(m_statusLabel);
    bar->addStretch();
    bar->addWidget(imageBtn);
    bar->addWidget(m_exportBtn);
    return infoBar(bar, kBarMargins);
}

QWidget* HarmonicPanel::buildSummaryStrip()
{
    // A grid rather than a row: in English the seven items need more than the page has at
    // 1024 px, and a value is never cut, so the strip wraps into rows as the width asks.
    m_stripGrid = new QGridLayout;
    m_stripGrid->setHorizontalSpacing(kStripSpacing);
    m_stripGrid->setVerticalSpacing(kStripRowSpacing);
    for (const SummaryItem& item : kSummary) {
        // The untranslated key links three things: the object names of the item's widgets, the
        // entry in m_infoLabels that setInfo() looks up, and the position in m_summaryItems.
        const QString key = QString::fromUtf8(item.key);
        auto* value = new QLabel(QStringLiteral("--"));
        value->setObjectName(QStringLiteral("harmInfo:") + key);
        value->setStyleSheet(toolkitStyleSheet(QString::fromLatin1(kValueStyle)));
        auto* valueRow = new QHBoxLayout;
        valueRow->setContentsMargins(0, 0, 0, 0);
        valueRow->setSpacing(4);
        valueRow->addWidget(value);
        // Tests the first character, so an empty unit adds no label and the value stands alone in
        // its row.
        if (*item.unit) {
            auto* unit = new QLabel(QString::fromUtf8(item.unit));
            unit->setObjectName(QStringLiteral("harmUnit:") + key);
            unit->setStyleSheet(QString::fromLatin1(kUnitStyle));
            valueRow->addWidget(unit, 0, Qt::AlignBottom);
        }
        // Takes up the spare width on the right, so the unit stays next to its value when the grid
        // stretches the column.
        valueRow->addStretch();
        auto* cell = new QWidget;
        cell->setObjectName(QStringLiteral("harmItem:") + key);
        auto* box = new QVBoxLayout(cell);
        box->setContentsMargins(kItemMargins);
        box->setSpacing(2);
        box->addWidget(barLabel(translate(item.caption)));
        box->addLayout(valueRow);
        m_summaryItems.append(cell);
        m_infoLabels.insert(key, value);
    }
    // infoBar() sets the grid's margins and makes it the strip's layout; arrangeSummary() reads
    // both the margins and m_strip, so it can run only after this.
    m_strip = infoBar(m_stripGrid, kBarMargins);
    m_strip->installEventFilter(this);
    arrangeSummary();
    return m_strip;
}

// Starts with all items in one row and drops columns until they fit, then looks for a smaller
// number giving the same rows. With seven items 100 wide, spacing 14 and 560 available, six
// columns need 670 and five need 556, so five fit in two rows; four also give two rows, and 4 is
// returned.
int HarmonicPanel::summaryColumns(const QVector<int>& itemWidths, int spacing, int available)
{
    const int count = int(itemWidths.size());
    // Items fill the grid row by row, so column c holds items c, c + columns and so on, just as
    // arrangeSummary() places them. Widths 50, 80 and 60 in two columns with spacing 14 need 60 +
    // 80 + 14 = 154.
    auto fits = [&](int columns) {
        int total = (columns - 1) * spacing;
        for (int c = 0; c < columns; ++c) {
            int widest = 0;
            for (int i = c; i < count; i += columns)
                widest = std::max(widest, itemWidths.at(i));
            total += widest;
        }
        return total <= available;
    };
    // No items still give one column, so the result is at least 1 and the caller can divide by it.
    if (count == 0)
        return 1;
    // A single column is accepted without a test: with nothing narrower to fall back on, it is
    // returned even when it is wider than the space.
    int columns = count;
    while (columns > 1 && !fits(columns))
        --columns;
    // Four and three rather than five and two.
    const int rows = (count + columns - 1) / columns;
    // Begins at the count divided by the rows, rounded up, the least number of columns that needs
    // no further row. The widths are tested again, because regrouping the items changes which one
    // is widest in a column.
    for (int fewer = (count + rows - 1) / rows; fewer < columns; ++fewer) {
        if (fits(fewer))
            return fewer;
    }
    return columns;
}

// Unknown keys have no effect, and an empty list hides every item. The order of the keys does not
// matter, since the strip keeps its own.
void HarmonicPanel::setSummaryKeys(const QStringList& keys)
{
    const QStringList all = summaryKeys();
    for (int i = 0; i < m_summaryItems.size(); ++i) {
        // Only on a change: showing a shown item still lays the page out.
        const bool hidden = !keys.contains(all.at(i));
        if (leftOut(m_summaryItems.at(i)) != hidden)
            m_summaryItems.at(i)->setHidden(hidden);
    }
    // Zero is never a result of summaryColumns(), so it forces a regrid. Without it, a different
    // set of items needing the same number of columns would leave the old placement in the grid.
    m_summaryColumns = 0;
    arrangeSummary();
}

// Measures the items that are present, works out the columns for the strip's present width and
// refills the grid if that number changed. Callers that alter which items show, or their texts,
// set m_summaryColumns to 0 first.
void HarmonicPanel::arrangeSummary()
{
    QVector<QWidget*> shown;
    for (QWidget* item : qAsConst(m_summaryItems)) {
        if (!leftOut(item))
            shown.append(item);
    }
    QVector<int> widths;
    int widest = 0;
    for (QWidget* item : qAsConst(shown)) {
        // Measured in the theme's fonts, which a caption takes only when polished, and
        // with the new value: the value's row keeps its old size until told.
        item->ensurePolished();
        // Finds the nested value row as well as the item's own box, since the search goes through
        // all descendants; both cache their size hints.
        const QList<QLayout*> rows = item->findChildren<QLayout*>();
        for (QLayout* row : rows)
            row->invalidate();
        widths.append(item->sizeHint().width());
        widest = std::max(widest, widths.last());
    }
    // The margins count on both sides of the sum: they are added to the widest item for the
    // strip's minimum width and taken off the strip's width to get the room for columns.
    const QMargins margins = m_stripGrid->contentsMargins();
    // The least width is one column, whatever the grid holds now: the grid's own minimum
    // would keep the page as wide as its widest arrangement.
    m_strip->setMinimumWidth(widest + margins.left() + margins.right());
    const int columns = summaryColumns(widths, kStripSpacing, m_strip->width() - margins.left() - margins.right());
    // Most resizes end here. Leaving the grid alone while the number of columns holds avoids a new
    // layout pass for each step of a window drag.
    if (columns == m_summaryColumns)
        return;
    m_summaryColumns = columns;
    // All items are taken out, including those now left out, so that no stale cell remains.
    // Removing a widget from a layout neither deletes it nor changes its parent.
    for (QWidget* item : qAsConst(m_summaryItems))
        m_stripGrid->removeWidget(item);
    for (int i = 0; i < shown.size(); ++i)
        m_stripGrid->addWidget(shown.at(i), i / columns, i % columns);
    // Goes over as many columns as there are items, because the grid keeps the stretch of columns
    // it no longer uses. After a change from seven columns to four, columns 4 to 6 must go back to
    // 0 or they would still claim width.
    for (int c = 0; c < m_summaryItems.size(); ++c)
        m_stripGrid->setColumnStretch(c, c < columns ? 1 : 0);
}

bool HarmonicPanel::eventFilter(QObject* watched, QEvent* event)
{
    // The resize event arrives after the geometry has changed, so m_strip->width() is already the
    // new width. The event is not consumed and still reaches the strip.
    if (watched == m_strip && event->type() == QEvent::Resize)
        arrangeSummary();
    return QWidget::eventFilter(watched, event);
}

QWidget* HarmonicPanel::captioned(const QString& caption, QWidget* content, QLabel** captionLabel)
{
    QLabel* label = barLabel(caption);
    if (captionLabel)
        *captionLabel = label;
    auto* captionRow = new QHBoxLayout;
    captionRow->addWidget(label);
    return stacked(kCaptionSpacing, infoBar(captionRow, kCaptionMargins), content, false);
}

// Replaces the list and selects the first unit, announcing that once. An empty list hides the
// choice, leaves the index at -1 and emits nothing.
void HarmonicPanel::setUnits(const QStringList& labels)
{
    {
        // Clearing and refilling would each move the current index and emit unitChanged() midway,
        // with -1 among the values. The block ends with this scope, before the one deliberate
        // signal below.
        const QSignalBlocker block(m_unitCombo);
        m_unitCombo->clear();
        m_unitCombo->addItems(labels);
        m_unitCombo->setCurrentIndex(labels.isEmpty() ? -1 : 0);
    }
    m_unitLabel->setVisible(!labels.isEmpty());
    m_unitCombo->setVisible(!labels.isEmpty());
    if (!labels.isEmpty())
        emit unitChanged(0);
}

int HarmonicPanel::currentUnit() const
{
    return m_unitCombo->currentIndex();
}

void HarmonicPanel::setCurrentUnit(int index)
{
    // An index out of range is ignored. A valid one that differs from the current index emits
    // unitChanged() through the combo box, just as a user's choice does.
    if (index >= 0 && index < m_unitCombo->count())
        m_unitCombo->setCurrentIndex(index);
}

void HarmonicPanel::setStatus(const QString& text)
{
    m_statusLabel->setText(text);
    // The tooltip repeats the text so that it can be read in full where the bar is too narrow for
    // it.
    m_statusLabel->setToolTip(text);
    // A failure or a cancel reads as one: amber, as on the record page, in either language.
    static const char* const amberWords[] = {"失败", "中止", "取消", "fail", "abort", "cancel"};
    bool failed = false;
    // Matches parts of words without regard to case, so "Failed" and "cancelled" both turn the
    // line amber. A status that merely mentions one of these words does too.
    for (const char* word : amberWords)
        failed = failed || text.contains(QString::fromUtf8(word), Qt::CaseInsensitive);
    m_statusLabel->setStyleSheet(failed ? QStringLiteral("color:#B45309;") : QStringLiteral("color:#64748B;"));
}

void HarmonicPanel::setBusy(bool busy)
{
    m_readBtn->setEnabled(!busy);
    m_progress->setVisible(busy);
    m_cancelBtn->setVisible(busy);
    // The bar says what the status line would ("读取中..."), in the same place.
    m_statusLabel->setVisible(!busy);
    // Starts each read from an empty bar rather than from the end of the previous one.
    if (busy)
        setProgress(0, 0);
}

void HarmonicPanel::setProgress(int done, int total)
{
    // A range of 0 to 0 would turn the bar into Qt's endless busy animation, so the total is at
    // least 1. The value is kept inside the range: 5 of 3 shows as 3, and a negative count as 0.
    m_progress->setRange(0, qMax(total, 1));
    m_progress->setValue(qBound(0, done, qMax(total, 1)));
}

void HarmonicPanel::clearResult()
{
    setTable({}, {});
    for (QLabel* label : qAsConst(m_infoLabels))
        label->setText(QStringLiteral("--"));
    // The dashes may be narrower than the old values, so the strip is measured and laid out anew.
    m_summaryColumns = 0;
    arrangeSummary();
    setVoltageRatios({});
    setCurrentRatios({});
    setWaves({}, {});
}

void HarmonicPanel::setWavePoints(int n)
{
    // Without a usable count the titles keep the number they last showed.
    if (n <= 0)
        return;
    m_voltageWaveTitle->setText(translate("电压波形 (%1 点)").arg(n));
    m_currentWaveTitle->setText(translate("电流波形 (%1 点)").arg(n));
}

// Replaces headers and rows together. Rows may differ in length: cells beyond the headers are
// dropped, and a short row leaves its last cells empty.
void HarmonicPanel::setTable(const QStringList& headers, const QVector<QStringList>& rows)
{
    m_table->clear();
    m_table->setRowCount(0);
    // The columns must exist before the labels are set, as labels beyond the column count are
    // ignored.
    m_table->setColumnCount(headers.size());
    m_table->setHorizontalHeaderLabels(headers);
    m_table->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList& row = rows.at(r);
        for (int c = 0; c < row.size() && c < headers.size(); ++c)
            m_table->setItem(r, c, new QTableWidgetItem(row.at(c)));
    }
    m_exportBtn->setEnabled(!rows.isEmpty());
}

void HarmonicPanel::setInfo(const QHash<QString, QString>& info)
{
    // A key without a label in the strip is skipped, and a label whose key is missing from the map
    // keeps its old text; clearResult() is what resets them all.
    for (auto it = info.cbegin(); it != info.cend(); ++it) {
        if (QLabel* label = m_infoLabels.value(it.key()))
            label->setText(it.value());
    }
    // A wider value may need another row.
    m_summaryColumns = 0;
    arrangeSummary();
}

void HarmonicPanel::setVoltageRatios(const QVector<float>& values)
{
    m_voltageChart->setValues(values);
}

void HarmonicPanel::setCurrentRatios(const QVector<float>& values)
{
    m_currentChart->setValues(values);
}

void HarmonicPanel::setWaves(const QVector<float>& voltage, const QVector<float>& current)
{
    // Each view is given one of the two curves, with the other argument empty, so voltage and
    // current are drawn in separate charts.
    m_voltageWave->setData(voltage, {});
    m_currentWave->setData({}, current);
}

QImage HarmonicPanel::chartsImage()
{
    // The two bar charts above the two waveforms. The tab not shown has not been laid
    // out since the last resize: it takes the shown tab's size first.
    for (int i = 0; i < m_chartTabs->count(); ++i) {
        // Both pages are resized and their layouts run at once, since a hidden page would
        // otherwise get its size only when shown and grab() would paint the charts at their old
        // sizes.
        QWidget* tab = m_chartTabs->widget(i);
        tab->resize(m_chartTabs->currentWidget()->size());
        tab->layout()->activate();
    }
    QWidget* parts[4] = {m_voltageChart, m_currentChart, m_voltageWave, m_currentWave};
    // One chart from each tab is enough for the width, as the two in a tab stand one above the
    // other and share it. The heights are compared within each pair, because each pair becomes one
    // row of the picture.
    const int w = std::max(parts[0]->width(), parts[2]->width());
    const int h0 = std::max(parts[0]->height(), parts[1]->height());
    const int h1 = std::max(parts[2]->height(), parts[3]->height());
    QImage image(2 * w + kColumnSpacing, h0 + h1 + kColumnSpacing, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    // i % 2 gives the column and i / 2 the row. With ratio charts of 600 by 200 and waveforms of
    // 600 by 180 the picture is 1210 by 390, and the current waveform, i = 3, starts at x = 610, y
    // = 210.
    for (int i = 0; i < 4; ++i)
        p.drawPixmap((i % 2) * (w + kColumnSpacing), (i / 2) * (h0 + kColumnSpacing), parts[i]->grab());
    return image;
}

void HarmonicPanel::onSaveImage()
{
    const QString text = saveChartImage(this, chartsImage(), translate("谐波图_%1.png"));
    // An empty text leaves the status line as it was.
    if (!text.isEmpty())
        m_statusLabel->setText(text);
}
