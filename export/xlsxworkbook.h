#pragma once

#include "exporterror.h"
#include "xlsxtable.h"

#include <QStringList>
#include <QVector>

struct XlsxOptions
{
    // Deflated parts, as spreadsheet programs write them; a stored (uncompressed)
    // workbook is for readers that take no other.
    bool compressed = true;
    // Worker threads that deflate the sheets; 0 chooses from the machine's cores.
    int threads = 0;

    // The options the operator chose: settings key "xlsxStored" (default false).
    static XlsxOptions fromSettings();
};

// A workbook of one or more tables, one sheet each (more where a table is longer
// than a sheet). The rows are streamed: a long table is never held in memory.
// The file is written beside the target and put in place only when the whole
// workbook was written; on any failure the earlier file stays as it was and the
// result says why.
ExportError writeXlsxWorkbook(const QString &path, const QVector<XlsxTable> &tables,
                              const XlsxOptions &options = XlsxOptions::fromSettings());

// Where the sheets of a workbook come from: a table's rows [firstRow, firstRow + rowCount).
struct XlsxSheetPlan
{
    QString name;
    int table = 0;
    qint64 firstRow = 0;
    qint64 rowCount = 0;
};

// The sheets of these tables: each table's rows in sheets of at most 1 048 575
// data rows, named by xlsxSheetName.
QVector<XlsxSheetPlan> xlsxPlanSheets(const QVector<XlsxTable> &tables);

// A valid sheet name from a wanted one: empty gives "电能数据"; the characters a
// sheet name may not hold ([ ] : * ? / \) become "_", as does an apostrophe at
// either end; part 2, 3, … of a table get " (2)", " (3)", …; the whole is cut to
// 31 characters and made unique (case-insensitively) against `taken`.
QString xlsxSheetName(const QString &wanted, int part, const QStringList &taken);
