/*
 * Tracks rows by their number in the run: m_unshown is an unbroken stretch starting at
 * m_firstUnshown, so releasing and clearing are plain arithmetic.
 */
#include "multirowfeed.h"

void MultiRowFeed::startRun(bool waitForJournal)
{
    m_waiting = waitForJournal;
    m_taken = 0;
    m_committed = 0;
    m_clearedAt = 0;
    m_firstUnshown = 0;
    m_unshown.clear();
}

void MultiRowFeed::stopWaiting()
{
    m_waiting = false;
}

void MultiRowFeed::take(const SampleRow& row)
{
    if (m_unshown.isEmpty())
        m_firstUnshown = m_taken;
    m_unshown.append(row);
    ++m_taken;
}

void MultiRowFeed::committed(qint64 count)
{
    // The count never falls and never passes the rows taken: with 5 taken, a report of 8 gives 5.
    m_committed = qMax(m_committed, qMin(count, m_taken));
}

void MultiRowFeed::clear()
{
    m_unshown.clear();
    m_clearedAt = m_taken;
    m_firstUnshown = m_taken;
}

QVector<SampleRow> MultiRowFeed::takeReleased()
{
    // With m_firstUnshown 3, five rows held and 6 released, n is 3. After a clear it can be
    // negative.
    const qint64 n = qMin(qint64(m_unshown.size()), released() - m_firstUnshown);
    if (n <= 0)
        return {};
    if (n == m_unshown.size()) {
        m_firstUnshown += n;
        QVector<SampleRow> all;
        all.swap(m_unshown);
        return all;
    }
    QVector<SampleRow> out = m_unshown.mid(0, int(n));
    m_unshown.remove(0, int(n));
    m_firstUnshown += n;
    return out;
}

qint64 MultiRowFeed::waitingCount() const
{
    // Cleared rows do not count as waiting: 10 taken, 4 committed and 7 cleared leave 3.
    return qMax(qint64(0), m_taken - qMax(released(), m_clearedAt));
}
