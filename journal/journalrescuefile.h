#pragma once

#include "journalconfig.h"

#include <QString>
#include <QVector>

// Rows that could not reach the journal, kept in a plain file when the program ends:
// CSV in UTF-8 (with a byte-order mark, so that spreadsheets read the Chinese), the
// run's columns as the first line, then every row with its texts exactly as shown.
class JournalRescueFile
{
public:
    // A new file name in dir for the run: "journal-rescue-<started>-<n>.csv", one that
    // does not exist yet.
    static QString proposedPath(const QString& dir, const JournalRun& run);
    // Through a temporary file: either the whole file is there or none is.
    static bool write(const QString& path, const JournalRun& run, const QVector<JournalRow>& rows, QString* error);
};
