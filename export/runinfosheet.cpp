/*
 * Turns the labels and values of a RunInfo into a two-column table that travels with the data
 * tables.
 */
#include "runinfosheet.h"

#include "catalog.h"

namespace {
constexpr int kLabelColumnWidth = 14;
constexpr int kTextColumnWidth = 48;
} // namespace

XlsxTable runInfoSheet(const RunInfo& info)
{
    XlsxTable table;
    table.sheetName = translate("测试信息");
    table.headers = QStringList{translate("项目"), translate("内容")};
    table.columnWidths = {kLabelColumnWidth, kTextColumnWidth};
    QStringList labels;
    for (const QString& label : RunInfo::labels())
        labels << translate(label);
    const QStringList texts = info.values();
    table.rowCount = labels.size();
    // Both lists are captured by value because the rows are asked for after this function has
    // returned. texts needs an entry for each label.
    table.rowAt = [labels, texts](qint64 index, XlsxRow& row) {
        row.addText(labels.at(int(index)));
        row.addText(texts.at(int(index)));
        return true;
    };
    return table;
}

void appendRunInfoSheet(QVector<XlsxTable>& tables, const RunInfo& info)
{
    if (!info.isEmpty())
        tables.append(runInfoSheet(info));
}
