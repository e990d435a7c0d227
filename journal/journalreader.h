#pragma once

#include "journalconfig.h"

#include <QString>
#include <QVector>
#include <functional>

class QSqlQuery;

// Reads the rows of runs from the SQLite journal on a connection of its own, on the
// thread that made it. The journal writes with write-ahead logging, so reading here
// never waits for the writer's commits and never holds them up.
class JournalReader
{
public:
    JournalReader();
    ~JournalReader();
    JournalReader(const JournalReader&) = delete;
    JournalReader& operator=(const JournalReader&) = delete;

    bool open(const QString& sqlitePath);
    bool isOpen() const;
    QString path() const { return m_path; }
    // The last failure in words.
    QString lastError() const { return m_lastError; }

    // The rows seq from … from + count - 1 of the run, in order; false and nothing when
    // the read fails or the run holds fewer.
    bool readRows(qint64 runId, qint64 from, int count, QVector<JournalRow>* rows);

    // Each stored row from seq `from` on, at most `count` of them, in order: the time
    // text and the encoded cells as stored (JournalText::listItems reads them without
    // copies). visit returns false to stop early. False when the read failed.
    using Visit = std::function<bool(const QString& time, const QString& cells)>;
    bool forEachRow(qint64 runId, qint64 from, qint64 count, const Visit& visit);

    // The same rows, only the time and the value items asked for (0 = the first value):
    // what a chart of a few channels needs from rows of many. values holds one text per
    // item, empty where the row has none.
    using ValuesVisit = std::function<void(const QString& time, const QVector<QString>& values)>;
    bool forEachValues(qint64 runId, qint64 from, qint64 count, const QVector<int>& items, const ValuesVisit& visit);

private:
    bool forEachSelected(qint64 runId, qint64 from, qint64 count, const QString& columns,
                         const std::function<bool(const QSqlQuery&)>& visit);

    QString m_connectionName;
    QString m_path;
    QString m_lastError;
};
