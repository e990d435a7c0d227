#pragma once

#include "xlsxrow.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Fills row `index` (0-based, asked for in order, once each) into `row`, which
// arrives empty. False when the row cannot be read: the export then fails with
// ExportError::Reason::SourceFailed and leaves any earlier file as it was.
using XlsxRowSource = std::function<bool(qint64 index, XlsxRow &row)>;

// One table of an export: a header row, then rowCount data rows. In a workbook a
// table longer than a sheet continues on further sheets named "<name> (2)", … ,
// each beginning with the header row again.
struct XlsxTable
{
    QString sheetName;           // an empty name gives "电能数据"
    QStringList headers;         // always text cells
    QList<int> columnWidths;     // per header; a missing entry or one below 1 gives 12
    qint64 rowCount = 0;
    XlsxRowSource rowAt;
};
