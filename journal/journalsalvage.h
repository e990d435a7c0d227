#pragma once

#include "journalconfig.h"

#include <QString>

class QSqlQuery;
#include <QVector>

// A run as far as a damaged store still gives it up.
struct SalvagedRun
{
    JournalRun run;            // lostRows: the rows of the run that could not be read
    QVector<JournalRow> rows;  // in their order; rows[i] was row seqs[i]
    QVector<qint64> seqs;
};

// Reads what a damaged SQLite journal still holds, record by record, so that one bad
// page costs the rows on it and nothing more. Rows whose run record is gone come back
// as a run of their own with numbered columns.
class JournalSalvage
{
public:
    struct Result
    {
        QVector<SalvagedRun> runs;
        qint64 rows = 0;
        qint64 lostRows = 0;       // rows known to be missing from the runs found
        qint64 unreadable = 0;     // records the store failed to give up
    };

    static Result read(const QString& connectionName);

    // A run from a record whose first columns are id, station, model, endpoint, started,
    // ended, dismissed, columns, meters: the journal_runs table in its order.
    static JournalRun runFromRecord(const QSqlQuery& query);
};
