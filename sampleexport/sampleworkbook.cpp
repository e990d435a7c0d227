#include "sampleworkbook.h"

#include "catalog.h"
#include "csvwriter.h"
#include "multimeterrules.h"
#include "runinfosheet.h"
#include "samplerow.h"
#include "xlsxworkbook.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {
constexpr int kTimeColumnWidth = 20;
constexpr int kValueColumnWidth = 12;
// "时间", "设备", "地址" come before the value columns of a multi-meter run.
constexpr int kMultiLeadingColumns = 3;
} // namespace

namespace {
void addTimeCell(const QString& text, XlsxRow& row)
{
    // The wall-clock fields as shown; taken as UTC so that no local-time lookup runs per
    // row (a million of them would cost seconds).
    const QDateTime local = sampleDateTime(text);
    if (local.isValid())
        row.addDateTime(QDateTime(local.date(), local.time(), Qt::UTC));
    else
        row.addText(text);
}

void addValueCell(const QString& text, XlsxRow& row)
{
    // The decimal the row holds, not a float widened to double: "230.1" stays 230.1.
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok)
        row.addNumber(value);
    else
        row.addText(text);
}
} // namespace

void fillSampleExportRow(const QStringList& texts, XlsxRow& row)
{
    for (int c = 0; c < texts.size(); ++c) {
        if (c == 0)
            addTimeCell(texts.at(c), row);
        else
            addValueCell(texts.at(c), row);
    }
}

void fillMultiExportRow(const QStringList& texts, XlsxRow& row)
{
    for (int c = 0; c < texts.size(); ++c) {
        if (c == 0)
            addTimeCell(texts.at(c), row);
        else if (c == 1)
            row.addText(texts.at(c));   // a meter named "12" stays a name
        else
            addValueCell(texts.at(c), row);
    }
}

XlsxTable sampleExportTable(const QStringList& headers, qint64 rowCount, const SampleRowReader& rowAt)
{
    XlsxTable table;
    table.sheetName = translate("电能数据");
    table.headers = headers;
    for (int i = 0; i < headers.size(); ++i)
        table.columnWidths << (i == 0 ? kTimeColumnWidth : kValueColumnWidth);
    table.rowCount = rowCount;
    table.rowAt = [rowAt](qint64 index, XlsxRow& row) {
        // Every row has its time: an empty one is a row that could not be read.
        const QStringList texts = rowAt(index);
        if (texts.isEmpty())
            return false;
        fillSampleExportRow(texts, row);
        return true;
    };
    return table;
}

QString sampleCsvPath(const QString& workbookPath)
{
    return csvPathBeside(workbookPath);
}

ExportError writeSampleExport(const QString& path, const QStringList& headers, qint64 rowCount,
                              const SampleRowReader& rowAt, const RunInfo& info)
{
    // The test's information goes into the workbook only: a CSV holds one table.
    QVector<XlsxTable> infoSheets;
    appendRunInfoSheet(infoSheets, info);
    return writeWorkbookAndCsv(path, {sampleExportTable(headers, rowCount, rowAt)}, infoSheets);
}

bool writeSampleWorkbook(const QString& path, const QStringList& headers, int rowCount, const XlsxRowReader& rowAt,
                         ExportError* error, const RunInfo& info)
{
    const ExportError result =
        writeSampleExport(path, headers, rowCount, [&rowAt](qint64 i) { return rowAt(int(i)); }, info);
    if (error)
        *error = result;
    return result.ok();
}

QList<QStringList> journalExportRows(const JournalRun& run, const QVector<JournalRow>& rows)
{
    QVector<JournalRow> ordered = rows;
    if (!run.meters.isEmpty())
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const JournalRow& a, const JournalRow& b) { return a.meter < b.meter; });
    QList<QStringList> texts;
    texts.reserve(ordered.size());
    for (const JournalRow& r : ordered)
        texts << (QStringList{r.time} + r.values);
    return texts;
}

bool writeJournalWorkbook(const QString& path, const JournalRun& run, const QVector<JournalRow>& rows,
                          ExportError* error)
{
    const QList<QStringList> texts = journalExportRows(run, rows);
    const XlsxRowReader rowAt = [&texts](int i) { return texts[i]; };
    if (run.meters.isEmpty())
        return writeSampleWorkbook(path, run.columns, texts.size(), rowAt, error, run.info);
    QVector<XlsxTable> tables{xlsxTextTable(QString(), run.columns,
                                            multiExportWidths(run.columns.size() - kMultiLeadingColumns),
                                            texts.size(), rowAt)};
    appendRunInfoSheet(tables, run.info);
    const ExportError result = writeXlsxWorkbook(path, tables);
    if (error)
        *error = result;
    return result.ok();
}
