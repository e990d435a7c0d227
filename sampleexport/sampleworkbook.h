#pragma once

#include "journalconfig.h"
#include "xlsxtable.h"
#include "xlsxwriter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// The sample export: a workbook and, beside it, a CSV of the same rows. Times are
// date-time cells with milliseconds (ISO times in the CSV), values numbers with every
// digit the row holds, headers as the table shows them (with units); more rows than a
// sheet holds continue on further sheets, each with the header row.
using SampleRowReader = std::function<QStringList(qint64 index)>;

// One row's texts as export cells: the time first, then the values; a text that is no
// number stays text.
void fillSampleExportRow(const QStringList& texts, XlsxRow& row);
// The same for a multi-meter row: the time, the meter's name (always text), its address,
// then the values.
void fillMultiExportRow(const QStringList& texts, XlsxRow& row);
XlsxTable sampleExportTable(const QStringList& headers, qint64 rowCount, const SampleRowReader& rowAt);
// The CSV beside a workbook: the same name ending in .csv.
QString sampleCsvPath(const QString& workbookPath);

// Writes the workbook, then the CSV; the first failure, or success.
// With an info that is not empty, the workbook ends with its "测试信息" sheet; the CSV keeps
// its one header line and takes the info only in its name.
ExportError writeSampleExport(const QString& path, const QStringList& headers, qint64 rowCount,
                              const SampleRowReader& rowAt, const RunInfo& info = RunInfo());

bool writeSampleWorkbook(const QString& path, const QStringList& headers, int rowCount, const XlsxRowReader& rowAt,
                         ExportError* error = nullptr, const RunInfo& info = RunInfo());

// A journaled run's rows as its page exports them: a single-meter run in the order
// taken; a multi-meter run meter by meter, each meter's rows in the order taken.
QList<QStringList> journalExportRows(const JournalRun& run, const QVector<JournalRow>& rows);

// The workbook of a journaled run: the one the page that took it writes for its rows,
// with the run's info.
bool writeJournalWorkbook(const QString& path, const JournalRun& run, const QVector<JournalRow>& rows,
                          ExportError* error = nullptr);
