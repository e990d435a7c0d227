/*
 * Keeps a ring store of records as a running total plus a list of time segments, and composes a
 * record's words only when a page is read. Logging and filling change the total and the segments;
 * a read goes from page and address to a slot, from there to the sequence number last written to
 * it, and then through a small cache to the composer. Time moves only through the now arguments,
 * so advanceTo() has to run before a read that should see newly due records.
 */
#include "recordstore.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kCachedRecords = 16;
constexpr quint16 kBadChecksumMask = 0x0101;
}

RecordStore::RecordStore(const RecordLayout& layout, Composer composer, RecordOptions options)
    : m_layout(layout)
    , m_composer(std::move(composer))
    , m_options(std::move(options))
{
}

RecordStore::Switch RecordStore::pageSwitch(int page) const
{
    // A page in both sets fails, since this test comes first.
    if (m_options.failingPages.contains(page))
        return Switch::Fail;
    if (m_options.stuckPages.contains(page))
        return Switch::Ignore;
    return Switch::Apply;
}

void RecordStore::fill(qint64 count, qint64 emptyCount, double interval)
{
    erase();
    m_total = std::max<qint64>(0, count);
    m_historyCount = m_total;
    m_emptyCount = std::clamp<qint64>(emptyCount, 0, m_total);
    // The first record is stamped one interval after zero: at 60 seconds, records 0 and 1 have
    // times 60 and 120.
    m_segments.append(Segment{0, interval, interval});
}

void RecordStore::erase()
{
    m_segments.clear();
    m_cache.clear();
    m_total = 0;
    m_historyCount = 0;
    m_emptyCount = 0;
    m_logFirst = 0;
}

void RecordStore::eraseAt(double now)
{
    const bool logging = m_logging;
    advanceTo(now, false);
    erase();
    // startLogging() returns at once while the flag is set. Without clearing it the old start time
    // would remain, and the next advanceTo() would count the erased period again.
    m_logging = false;
    if (logging)
        startLogging(now, m_logInterval);
}

void RecordStore::startLogging(double now, double interval)
{
    if (m_logging)
        return;
    m_logging = true;
    m_logStart = now;
    m_logInterval = interval > 0 ? interval : 1.0;
    m_logFirst = m_total;
    // The first record falls due one full interval after the start. With 100 records, now 30 and
    // interval 10, record 100 has time 40, and advancing to 55 makes the total 102.
    m_segments.append(Segment{m_total, now + m_logInterval, m_logInterval});
}

void RecordStore::stopLogging(double now)
{
    if (!m_logging)
        return;
    // Must come before the flag is cleared, or records due since the last advance would be lost.
    advanceTo(now, false);
    m_logging = false;
}

bool RecordStore::advanceTo(double now, bool stopWhenFull)
{
    if (!m_logging)
        return false;
    qint64 due = m_logFirst + qint64(std::floor((now - m_logStart) / m_logInterval));
    if (stopWhenFull && due >= capacity()) {
        // The maximum keeps a total that already exceeds capacity, as after a wrap, from
        // shrinking.
        m_total = std::max<qint64>(m_total, capacity());
        m_logging = false;
        return true;
    }
    m_total = std::max(m_total, due);
    return false;
}

double RecordStore::timeOf(qint64 sequence) const
{
    // Searched from the newest segment, so when two start at the same record because logging was
    // restarted before any fell due, the later one counts.
    for (int k = m_segments.size() - 1; k >= 0; --k) {
        const Segment& s = m_segments.at(k);
        if (sequence >= s.first)
            return s.t0 + double(sequence - s.first) * s.interval;
    }
    return 0.0;
}

bool RecordStore::isEmptyRecord(qint64 sequence) const
{
    if (sequence >= m_historyCount || m_emptyCount <= 0)
        return false;
    // A record is empty where the scaled count steps up. With 3 empty among 10, these are
    // sequences 3, 6 and 9.
    return (sequence * m_emptyCount) / m_historyCount != ((sequence + 1) * m_emptyCount) / m_historyCount;
}

qint64 RecordStore::sequenceAtSlot(int slot) const
{
    const qint64 c = capacity();
    if (c <= 0 || slot < 0 || slot >= c || m_total <= slot)
        return -1;
    // Finds the newest sequence that maps to the slot. With capacity 8 and 20 written, slot 3
    // holds 19, the newest, and slot 4 holds 12, the oldest left.
    return slot + c * ((m_total - 1 - slot) / c);
}

// The reference holds only until the next call, which may clear or rehash the cache. Entries are
// keyed by sequence, so erase() must empty the cache before numbers are reused.
const QVector<quint16>& RecordStore::cachedRecord(qint64 sequence)
{
    auto it = m_cache.constFind(sequence);
    if (it != m_cache.constEnd())
        return *it;
    if (m_cache.size() >= kCachedRecords)
        m_cache.clear();
    QVector<quint16> words = m_composer(timeOf(sequence), isEmptyRecord(sequence));
    const int c = m_layout.checksumOffset;
    // Option numbers count from 1 and sequences from 0, so number 5 alters sequence 4.
    if (m_options.badChecksums.contains(sequence + 1) && c >= 0 && c + 1 < words.size())
        words[c + 1] ^= kBadChecksumMask;
    return *m_cache.insert(sequence, words);
}

QVector<quint16> RecordStore::recordAtSlot(int slot)
{
    const qint64 seq = sequenceAtSlot(slot);
    if (seq < 0)
        return QVector<quint16>(std::max(0, m_layout.registersPerRecord), kErasedWord);
    return cachedRecord(seq);
}

int RecordStore::pageRegisterCount() const
{
    return m_layout.firstRecordRegister + m_layout.recordsPerPage * m_layout.registersPerRecord;
}

bool RecordStore::pageWord(int page, quint16 address, quint16* word)
{
    const quint32 total = quint32(std::min<qint64>(m_total, 0xFFFFFFFFLL));
    const quint32 bytes = quint32(m_options.bytesPerRecord >= 0 ? m_options.bytesPerRecord
                                                                : 2 * m_layout.registersPerRecord);
    // Header values of 32 bits take two registers, high word first; header addresses without a
    // meaning read as 0.
    if (address < m_layout.firstRecordRegister) {
        if (address == 1)
            *word = quint16(page);
        else if (address == m_layout.countRegister)
            *word = quint16(total >> 16);
        else if (address == m_layout.countRegister + 1)
            *word = quint16(total);
        else if (address == m_layout.sizeRegister)
            *word = quint16(bytes >> 16);
        else if (address == m_layout.sizeRegister + 1)
            *word = quint16(bytes);
        else
            *word = 0;
        return true;
    }
    if (address >= pageRegisterCount() || m_layout.registersPerRecord <= 0)
        return false;
    const int offset = address - m_layout.firstRecordRegister;
    const int k = offset / m_layout.registersPerRecord;
    // Pages count from 1: with 4 records per page, the second record of page 2 is slot 5.
    const int slot = (page - 1) * m_layout.recordsPerPage + k;
    const qint64 seq = sequenceAtSlot(slot);
    *word = seq < 0 ? kErasedWord : cachedRecord(seq).value(offset % m_layout.registersPerRecord, 0);
    return true;
}
