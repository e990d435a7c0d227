#pragma once

#include "exporterror.h"
#include "xlsxtable.h"

#include <QVector>

// A table as CSV for any reader: UTF-8 with a byte-order mark (so that spreadsheet
// programs take it as UTF-8), one header line, then one line per row, fields
// separated by commas and lines by CR LF. Numbers at full precision, date-times
// as ISO 8601 with milliseconds ("2024-05-01T10:00:00.250"), texts quoted where
// they hold a comma, a quote or a line break. A text that a spreadsheet would run
// as a formula (beginning with = + @, a tab or a carriage return) gets a leading
// apostrophe. Written and replaced as safely as a workbook; the sheet name and
// widths are not used.
ExportError writeCsv(const QString &path, const XlsxTable &table);

// The CSV beside a workbook: its name with ".csv" for ".xlsx", and "_<part>" before
// the suffix when a part is named (one CSV per table of a workbook of several).
// Characters no file name may hold become "_".
QString csvPathBeside(const QString &workbookPath, const QString &part = QString());

// Writes the workbook of the tables and then the sheets only a workbook holds (such as
// the test's information), then beside it a CSV of each table: one table gives
// "<name>.csv", several give "<name>_<sheet>.csv" each. The first failure, or success.
ExportError writeWorkbookAndCsv(const QString &path, const QVector<XlsxTable> &tables,
                                const QVector<XlsxTable> &workbookOnly = {});
