#pragma once

#include "runinfo.h"

#include <QString>
#include <QStringList>

class QSqlQuery;
class QSqlRecord;

// The columns of journal_runs that hold a run's info, one text per field. They were
// added to an existing schema: a store made before them gets them, empty, at open.
namespace JournalRunInfo {
QStringList columns();
// "info_device, info_serial, ..." for a column list of SQL text.
QString columnList();
void bind(QSqlQuery& query, const RunInfo& info);
// The info from the query's columns first, first + 1, ...
RunInfo read(const QSqlQuery& query, int first);
// Whether a table's record holds every info column (a damaged older store may not).
bool present(const QSqlRecord& record);
} // namespace JournalRunInfo
