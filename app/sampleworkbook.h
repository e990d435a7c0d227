#pragma once

#include "xlsxwriter.h"

#include <QString>
#include <QStringList>

// The sample export's workbook: the sheet, the headers and the column widths of every
// export of sample rows, whether from the table or from a journaled run.
bool writeSampleWorkbook(const QString& path, const QStringList& headers, int rowCount, const XlsxRowReader& rowAt);
