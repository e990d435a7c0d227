/*
 * Shows the current register values as tiles in a table inside a scroll area, under one line of
 * text. setRegisters empties the table and lets one of two builders fill it; both enter their
 * tiles in m_cells under the untranslated register name, and updates and stale marks find them
 * there. Column widths follow the narrower of two viewports and are fitted again on show, on
 * resize and from an event filter on those viewports.
 */
#include "realtimepanel.h"

#include "catalog.h"
#include "metriccell.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
constexpr int kColumns = 4;
constexpr int kRowHeight = 50;
constexpr int kTableMinWidth = 300;
constexpr int kMinColumnWidth = 200;
constexpr int kNarrowUnitTableWidth = 800;
// Below this viewport width fitColumns leaves the columns alone, as a quarter of it would be too
// narrow for a tile.
constexpr int kMinFitWidth = 100;
constexpr int kPageSpacing = 8;

const char* const kUnitMarker = "单元";

// Column order of the unit table; the Σ unit is named as on every page.
const char* const kUnitPrefixes[kColumns] = {"第1单元", "第2单元", "第3单元", "Σ单元"};
const char* const kUnitHeaders[kColumns] = {"第1单元", "第2单元", "第3单元", "Σ单元"};

// Cuts off the first unit prefix that matches, so "第2单元电压" gives "电压". A name without a prefix
// comes back unchanged.
QString baseNameOf(const QString& name)
{
    for (const char* prefix : kUnitPrefixes) {
        const QString p = QString::fromUtf8(prefix);
        if (name.startsWith(p))
            return name.mid(p.size());
    }
    return name;
}
} // namespace

RealtimePanel::RealtimePanel(QWidget* parent)
    : QWidget(parent)
{
    m_infoBar = new QLabel(translate("未连接"), this);
    m_infoBar->setObjectName(QStringLiteral("infoBar"));
    m_infoBar->setWordWrap(true);
    // With the width ignored, a long text wraps within the page instead of widening it.
    m_infoBar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Made without a parent, since setWidget below hands it to the scroll area, which then owns
    // it.
    m_table = new QTableWidget;
    m_table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    m_table->setMinimumWidth(kTableMinWidth);
    m_table->setShowGrid(true);
    m_table->setAlternatingRowColors(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(m_table);
    // The columns are fitted to the table's own viewport, which also changes width when
    // the table's vertical scroll bar comes or goes, without the page being resized.
    m_table->viewport()->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kPageSpacing);
    layout->addWidget(m_infoBar, 0);
    layout->addWidget(m_scroll, 1);
}

// One register name containing the marker is enough to choose the unit layout for the whole list.
bool RealtimePanel::isUnitTable(const QVector<RegisterDef>& regs)
{
    const QString marker = QString::fromUtf8(kUnitMarker);
    for (const RegisterDef& r : regs) {
        if (r.name.contains(marker))
            return true;
    }
    return false;
}

// The first pass notes the index of every name and collects the base names in order of first
// appearance, which becomes the row order. The second puts each prefix before each base name and
// looks the result up. If a name occurs twice, the later index wins.
RealtimePanel::UnitTable RealtimePanel::planUnitTable(const QVector<RegisterDef>& regs)
{
    UnitTable plan;
    QHash<QString, int> indexOfName;
    for (int i = 0; i < regs.size(); ++i) {
        indexOfName.insert(regs[i].name, i);
        const QString base = baseNameOf(regs[i].name);
        if (!plan.baseNames.contains(base))
            plan.baseNames.append(base);
    }
    for (const QString& base : plan.baseNames) {
        QVector<int> row;
        for (const char* prefix : kUnitPrefixes)
            row.append(indexOfName.value(QString::fromUtf8(prefix) + base, -1));
        plan.cells.append(row);
    }
    return plan;
}

// The limit is compared with the whole viewport, not with one column: 1000 gives 250, while 150
// gives 200.
int RealtimePanel::gridColumnWidth(int viewportWidth)
{
    return viewportWidth < kMinColumnWidth ? kMinColumnWidth : viewportWidth / kColumns;
}

// A narrow viewport is replaced by an assumed table width before dividing: 150 counts as 800 and
// gives 200, while 1000 gives 250.
int RealtimePanel::unitColumnWidth(int viewportWidth)
{
    const int w = viewportWidth < kMinColumnWidth ? kNarrowUnitTableWidth : viewportWidth;
    return w / kColumns;
}

void RealtimePanel::setRegisters(const QVector<RegisterDef>& regs)
{
    // The table owns the tiles and gives them up with its rows, so m_cells has to be emptied along
    // with it or it would keep pointers to removed tiles.
    m_table->setRowCount(0);
    m_cells.clear();
    if (isUnitTable(regs))
        buildUnitTable(regs);
    else
        buildPlainGrid(regs);
}

void RealtimePanel::buildPlainGrid(const QVector<RegisterDef>& regs)
{
    const int n = regs.size();
    m_table->horizontalHeader()->hide();
    m_table->setColumnCount(kColumns);
    // Rounds up so that a part-filled last row counts: 9 registers give (9 + 3) / 4 = 3 rows, and
    // none give 0.
    m_table->setRowCount((n + kColumns - 1) / kColumns);
    setColumnWidths(gridColumnWidth(viewportWidth()));
    for (int i = 0; i < n; ++i) {
        auto* cell = new MetricCell(translate(regs[i].name), regs[i].unit);
        // Fills row by row: register 5 lands in row 1, column 1.
        m_table->setCellWidget(i / kColumns, i % kColumns, cell);
        m_cells.insert(regs[i].name, cell);
    }
}

void RealtimePanel::buildUnitTable(const QVector<RegisterDef>& regs)
{
    const UnitTable plan = planUnitTable(regs);
    // The columns must exist before the labels are set, because labels beyond the column count are
    // dropped.
    m_table->setColumnCount(kColumns);
    QStringList headers;
    for (const char* header : kUnitHeaders)
        headers << translate(header);
    m_table->setHorizontalHeaderLabels(headers);
    m_table->horizontalHeader()->show();
    m_table->setRowCount(plan.baseNames.size());
    setColumnWidths(unitColumnWidth(viewportWidth()));
    for (int row = 0; row < plan.baseNames.size(); ++row) {
        const QString shownName = translate(plan.baseNames[row]);
        for (int col = 0; col < kColumns; ++col) {
            const int index = plan.cells[row][col];
            if (index < 0) {
                // This tile only fills the gap. It is not entered in m_cells, so no value or stale
                // mark reaches it.
                m_table->setCellWidget(row, col, new MetricCell(shownName, QString()));
                continue;
            }
            auto* cell = new MetricCell(shownName, regs[index].unit);
            m_table->setCellWidget(row, col, cell);
            m_cells.insert(regs[index].name, cell);
        }
    }
}

void RealtimePanel::updateValues(const QMap<QString, QString>& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // A name without a tile gives a null pointer and is passed over, so the map may hold more
        // than the page shows.
        if (MetricCell* cell = m_cells.value(it.key())) {
            cell->setValue(it.value());
            cell->setStale(false);
        }
    }
}

void RealtimePanel::markStale(const QStringList& names)
{
    for (const QString& name : names) {
        if (MetricCell* cell = m_cells.value(name))
            cell->setStale(true);
    }
}

void RealtimePanel::markAllStale()
{
    // The const view keeps the loop from detaching the implicitly shared hash.
    for (MetricCell* cell : qAsConst(m_cells))
        cell->setStale(true);
}

// An unknown name counts as not stale.
bool RealtimePanel::isStale(const QString& name) const
{
    const MetricCell* cell = m_cells.value(name);
    return cell && cell->isStale();
}

void RealtimePanel::setInfoText(const QString& text)
{
    m_infoBar->setText(text);
}

void RealtimePanel::setColumnWidths(int width)
{
    for (int col = 0; col < kColumns && col < m_table->columnCount(); ++col)
        m_table->setColumnWidth(col, width);
}

int RealtimePanel::viewportWidth() const
{
    // The table's own viewport is narrower by its vertical scroll bar; the scroll area's
    // is narrower when the page is smaller than the table's minimum width.
    return qMin(m_scroll->viewport()->width(), m_table->viewport()->width());
}

void RealtimePanel::fitColumns()
{
    // Dividing rounds down, so the columns together never exceed the viewport: 1003 gives four of
    // 250, with 3 pixels left over.
    const int w = viewportWidth();
    if (m_table->columnCount() == 0 || w < kMinFitWidth)
        return;
    setColumnWidths(w / kColumns);
}

void RealtimePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    fitColumns();
}

void RealtimePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitColumns();
}

bool RealtimePanel::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_table->viewport() || watched == m_scroll->viewport())
        && event->type() == QEvent::Resize) {
        // Only a change of width matters to the columns, so a pure height change is left out. The
        // event goes on to the base class either way, and the viewport still handles its own
        // resize.
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width())
            fitColumns();
    }
    return QWidget::eventFilter(watched, event);
}
