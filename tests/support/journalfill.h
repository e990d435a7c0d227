#pragma once

#include <QString>
#include <QStringList>

// A long journaled run written straight into a SQLite journal, as a test or benchmark
// needs one: millions of rows in seconds, none of them sampled. Row i's time is
// startMs + i * stepMs, and gapMs later from row gapAt on (a stretch without samples);
// its first value is i itself, so that a row read from a wrong place shows; the other
// values repeat every Period rows.
namespace JournalFill {

constexpr int Period = 997;

struct Run
{
    qint64 id = -1;
    qint64 rows = 0;
    qint64 startMs = 0;
    qint64 stepMs = 0;
    qint64 gapAt = 0;
    qint64 gapMs = 0;
};

// headers: the time column's title, then one title per value column.
Run fill(const QString& sqlitePath, const QStringList& headers, qint64 rows, qint64 stepMs, QString* error);

} // namespace JournalFill
