/*
 * Describes a harmonic result as three sheets whose rows are produced on demand. Each table
 * carries a row count and a callback that fills the row of a given index from the result, so no
 * cell texts are built here beyond names and headers. The callbacks hold a pointer to the result
 * and read it when they are called, so it must also stay unchanged between this call and the
 * write.
 */
#include "harmonicworkbook.h"

#include "catalog.h"

#include <charconv>
#include <cstdlib>

namespace {
// The decimal a float stands for (its shortest text), so that 230.85f is written 230.85,
// not as the double it widens to.
double floatDecimal(float value)
{
    char text[32];
    // to_chars writes no terminator, so one byte of the buffer is held back for the NUL that
    // strtod needs.
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

constexpr int kNameWidth = 18;
constexpr int kValueWidth = 16;
constexpr int kOrderWidth = 12;
constexpr int kRatioWidth = 18;
constexpr int kPointWidth = 10;
} // namespace

QVector<XlsxTable> harmonicWorkbookTables(const HarmonicResult& result)
{
    // The callbacks outlive this function, so they capture this pointer by value; capturing the
    // reference's contents would copy the whole result into each.
    const HarmonicResult* r = &result;
    XlsxTable summary;
    summary.sheetName = translate("谐波汇总");
    summary.headers = QStringList{translate("项目"), translate("数值")};
    summary.columnWidths = {kNameWidth, kValueWidth};
    const bool hasUnit = !result.unitLabel.isEmpty();
    const bool hasStatus = !result.readStatus.isEmpty();
    // The number of rows before the first item. With both status and unit, index 0 is the status,
    // 1 the unit and 2 the item at 0; with neither, index 0 is already that item.
    const int lead = (hasStatus ? 1 : 0) + (hasUnit ? 1 : 0);
    summary.rowCount = result.summaryItems.size() + lead;
    summary.rowAt = [r, hasUnit, hasStatus, lead](qint64 index, XlsxRow& row) {
        if (hasStatus && index == 0) {
            row.addText(translate("读取状态"));
            row.addText(r->readStatus);
            return true;
        }
        if (hasUnit && index == (hasStatus ? 1 : 0)) {
            row.addText(translate("测量单元"));
            row.addText(translate(r->unitLabel));
            return true;
        }
        const HarmonicItem& item = r->summaryItems.at(int(index - lead));
        row.addText(translate(item.name));
        // value() gives an empty text for an item that has no entry, so the row stays with its
        // name alone.
        row.addAuto(r->summary.value(item.name));
        return true;
    };

    XlsxTable orders;
    orders.sheetName = translate("谐波含有率");
    orders.headers = result.orderHeaders;
    orders.columnWidths = {kOrderWidth, kRatioWidth, kRatioWidth};
    orders.rowCount = result.orderRows.size();
    orders.rowAt = [r](qint64 index, XlsxRow& row) {
        for (const QString& cell : r->orderRows.at(int(index)))
            row.addAuto(cell);
        return true;
    };

    XlsxTable waves;
    waves.sheetName = translate("波形");
    waves.headers = QStringList{translate("点"), translate("电压"), translate("电流")};
    waves.columnWidths = {kPointWidth, kValueWidth, kValueWidth};
    // The longer waveform sets the row count; the shorter one gets empty cells, which keep current
    // values in the third column even where voltage is missing.
    waves.rowCount = qMax(result.voltageWave.size(), result.currentWave.size());
    waves.rowAt = [r](qint64 index, XlsxRow& row) {
        const int i = int(index);
        row.addNumber(i + 1);
        if (i < r->voltageWave.size())
            row.addNumber(floatDecimal(r->voltageWave.at(i)));
        else
            row.addEmpty();
        if (i < r->currentWave.size())
            row.addNumber(floatDecimal(r->currentWave.at(i)));
        else
            row.addEmpty();
        return true;
    };
    return {summary, orders, waves};
}
