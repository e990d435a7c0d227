#pragma once

#include "meterdevice.h"

#include <QVector>

// The rows of a run on their way to the table. Rows are numbered as they are taken (the
// journal numbers them alike); while the feed waits for the journal, a row is released
// only once the journal has committed it, so that the table never shows a row that a
// crash could still lose. Without the journal (or once it failed) rows are released as
// taken. Plain bookkeeping: the page decides when to show what is released.
class MultiRowFeed
{
public:
    // A new run: nothing taken, nothing waiting; the feed waits for the journal when told.
    void startRun(bool waitForJournal);
    // The journal failed or is not there: everything taken is released from now on.
    void stopWaiting();
    bool isWaiting() const { return m_waiting; }

    void take(const SampleRow& row);
    // The journal holds the first count rows of the run.
    void committed(qint64 count);
    // The operator cleared the rows: what was not shown yet is dropped too.
    void clear();

    // The released rows not yet handed out, in the order taken.
    QVector<SampleRow> takeReleased();
    bool hasReleased() const { return m_firstUnshown < released() && !m_unshown.isEmpty(); }
    // Rows taken (and not cleared) that still wait for the journal.
    qint64 waitingCount() const;

private:
    qint64 released() const { return m_waiting ? m_committed : m_taken; }

    bool m_waiting = false;
    qint64 m_taken = 0;          // rows taken in this run
    qint64 m_committed = 0;      // of them, rows the journal holds
    qint64 m_clearedAt = 0;      // rows taken before the last clear
    qint64 m_firstUnshown = 0;   // number of m_unshown's first row
    QVector<SampleRow> m_unshown;
};
