#pragma once

#include "exporterror.h"
#include "xlsxtable.h"

// A table as CSV for any reader: UTF-8 with a byte-order mark (so that spreadsheet
// programs take it as UTF-8), one header line, then one line per row, fields
// separated by commas and lines by CR LF. Numbers at full precision, date-times
// as ISO 8601 with milliseconds ("2024-05-01T10:00:00.250"), texts quoted where
// they hold a comma, a quote or a line break. A text that a spreadsheet would run
// as a formula (beginning with = + @, a tab or a carriage return) gets a leading
// apostrophe. Written and replaced as safely as a workbook; the sheet name and
// widths are not used.
ExportError writeCsv(const QString &path, const XlsxTable &table);
