#pragma once

#include "exporterror.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A workbook of one table of texts (see xlsxworkbook.h for typed cells, several
// tables and the options): row 1 holds the headers, the data rows follow in order;
// a cell is a number when its whole text is one (written with 12 significant
// digits), else text. A table longer than a sheet continues on further sheets.
// The file is replaced only when the whole workbook could be built and written;
// false means it could not, the path is then left as it was, and `error` (when
// given) says why. Compression follows the settings (XlsxOptions::fromSettings).
bool writeXlsx(const QString &path, const QString &sheetName, const QStringList &headers,
               const QList<int> &columnWidths, const QList<QStringList> &rows, ExportError *error = nullptr);
bool writeXlsx(const QString &path, const QStringList &headers, const QList<int> &columnWidths,
               const QList<QStringList> &rows, ExportError *error = nullptr);

// The same for a table held elsewhere: rowAt(i) gives data row i, 0 <= i < rowCount, and
// is called in order, once per row, so that a long table need not be copied first.
using XlsxRowReader = std::function<QStringList(int index)>;
bool writeXlsx(const QString &path, const QString &sheetName, const QStringList &headers,
               const QList<int> &columnWidths, int rowCount, const XlsxRowReader &rowAt,
               ExportError *error = nullptr);
// That table as one of a workbook's tables (xlsxworkbook.h); rowAt is called while the
// workbook is written.
struct XlsxTable;
XlsxTable xlsxTextTable(const QString &sheetName, const QStringList &headers, const QList<int> &columnWidths,
                        int rowCount, const XlsxRowReader &rowAt);

// Column letters of a 1-based column number: 1 → A, 27 → AA, 703 → AAA.
QString xlsxColumnLetters(int column);

// Text for element content and attribute values: & < > " become entities, the
// apostrophe stays, and characters that XML 1.0 cannot carry become U+FFFD.
QString xlsxEscape(const QString &text);

// The number a cell text is written as, or false when the cell is a string.
bool xlsxNumberText(const QString &text, QString *number);

// Width written for column index i (0-based).
int xlsxColumnWidth(const QList<int> &columnWidths, int index);

// Whether a sheet of this many rows (header row included) and columns is within
// the grid a spreadsheet opens.
bool xlsxSheetFits(qint64 rowCount, qint64 columnCount);
