#pragma once

#include "journalconfig.h"
#include "xlsxwriter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// The sample export's workbook: the sheet, the headers and the column widths of every
// export of sample rows, whether from the table or from a journaled run.
bool writeSampleWorkbook(const QString& path, const QStringList& headers, int rowCount, const XlsxRowReader& rowAt,
                         ExportError* error = nullptr);

// A journaled run's rows as its page exports them: a single-meter run in the order
// taken; a multi-meter run meter by meter, each meter's rows in the order taken.
QList<QStringList> journalExportRows(const JournalRun& run, const QVector<JournalRow>& rows);

// The workbook of a journaled run: the one the page that took it writes for its rows.
bool writeJournalWorkbook(const QString& path, const JournalRun& run, const QVector<JournalRow>& rows,
                          ExportError* error = nullptr);
