/*
 * Serves rows of a run by index out of at most 12 pages of 128 rows, 1536 in all. row() first
 * looks through the held pages, then reads the whole page around the index and, when all places
 * are taken, puts it where the least recently used one was. m_clock grows with each use and gives
 * the pages their age.
 */
#include "journalrowcache.h"

#include "journalreader.h"

#include <algorithm>

JournalRowCache::JournalRowCache(std::shared_ptr<JournalReader> reader, qint64 runId, qint64 firstSeq)
    : m_reader(std::move(reader)), m_runId(runId), m_firstSeq(firstSeq)
{
}

const JournalRow* JournalRowCache::row(qint64 index)
{
    if (!m_reader || index < 0)
        return nullptr;
    // Index 300 lies in the page that starts at 256, in slot 44; if that page holds only 40 rows,
    // it is read again.
    const qint64 first = index / PageRows * PageRows;
    for (Page& page : m_pages) {
        if (page.first == first && index - first < page.rows.size()) {
            page.used = ++m_clock;
            return &page.rows[int(index - first)];
        }
    }
    // A page that is not full yet (the newest rows) is read again in whole: the run has
    // grown since, and what the page lacked is there now.
    Page fresh;
    fresh.first = first;
    fresh.used = ++m_clock;
    QVector<JournalRow> rows;
    bool ok = m_reader->forEachRow(m_runId, m_firstSeq + first, PageRows, [&rows](const QString& time, const QString& cells) {
        rows.append({time, JournalText::decodeList(cells), -1});
        return true;
    });
    if (ok && index - first >= rows.size()) {
        ok = false;
        m_error = QStringLiteral("journal read failed: run %1 holds no row %2").arg(m_runId).arg(m_firstSeq + index);
    } else if (!ok) {
        m_error = m_reader->lastError();
    }
    // A failed read leaves the held pages as they were.
    if (!ok)
        return nullptr;
    fresh.rows = std::move(rows);
    // A page read again replaces its older self, so no start is held twice.
    const auto same = std::find_if(m_pages.begin(), m_pages.end(), [first](const Page& p) { return p.first == first; });
    if (same != m_pages.end()) {
        *same = std::move(fresh);
        return &same->rows[int(index - first)];
    }
    if (m_pages.size() < Pages) {
        m_pages.append(std::move(fresh));
        return &m_pages.last().rows[int(index - first)];
    }
    const auto oldest = std::min_element(m_pages.begin(), m_pages.end(),
                                         [](const Page& a, const Page& b) { return a.used < b.used; });
    *oldest = std::move(fresh);
    return &oldest->rows[int(index - first)];
}
