/*
 * Writes sample rows to an xlsx file, from a table through a row reader or from a journaled run. A
 * run without meters counts as a single-meter run and shares the table's layout; otherwise the
 * rows are grouped by meter and get the multi-meter widths.
 */
#include "sampleworkbook.h"

#include "multimeterrules.h"

#include <algorithm>

namespace {
constexpr int kTimeColumnWidth = 20;
constexpr int kValueColumnWidth = 12;
// "时间", "设备", "地址" come before the value columns of a multi-meter run.
constexpr int kMultiLeadingColumns = 3;
} // namespace

bool writeSampleWorkbook(const QString& path, const QStringList& headers, int rowCount, const XlsxRowReader& rowAt,
                         ExportError* error)
{
    QList<int> widths;
    for (int i = 0; i < headers.size(); ++i)
        widths << (i == 0 ? kTimeColumnWidth : kValueColumnWidth);
    return writeXlsx(path, QStringLiteral("电能数据"), headers, widths, rowCount, rowAt, error);
}

QList<QStringList> journalExportRows(const JournalRun& run, const QVector<JournalRow>& rows)
{
    // A copy is sorted, and stably: rows of meters 2, 1, 2, 1 come out as 1, 1, 2, 2 with each
    // meter's own order kept.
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
    if (run.meters.isEmpty())
        return writeSampleWorkbook(path, run.columns, texts.size(), [&texts](int i) { return texts[i]; }, error);
    // run.columns includes the leading columns, so 8 columns leave 5 value columns.
    return writeXlsx(path, run.columns, multiExportWidths(run.columns.size() - kMultiLeadingColumns), texts, error);
}
