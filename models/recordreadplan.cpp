/*
 * Plans how stored records are fetched from a ring of pages. The header count gives a RecordRing,
 * the harmonics choice gives the segments of one record, and planRecordOps combines both into page
 * switches, each followed by the reads of that page. recordSequence later uses the ring's oldest
 * slot to number a record by its place.
 */
#include "recordreadplan.h"

#include <algorithm>

RecordRing recordRing(const RecordLayout& layout, qint32 count)
{
    RecordRing ring;
    const qint64 capacity = qint64(layout.pageCount) * layout.recordsPerPage;
    ring.totalWritten = count;
    // A negative count ends up here as a negative number of records, and the early return then
    // leaves no pages to read.
    ring.recordsToRead = capacity <= count ? int(capacity) : count;
    ring.storeWrapped = capacity < count;
    if (ring.recordsToRead <= 0 || layout.recordsPerPage <= 0)
        return ring;
    ring.pagesToRead = (ring.recordsToRead + layout.recordsPerPage - 1) / layout.recordsPerPage;
    // With 4 pages of 10 and a count of 45, the oldest record sits in slot 5 and the newest in
    // slot 4, so the newest page is 1.
    if (capacity > 0) {
        // 64-bit: a count near the top of the 32-bit range must not wrap before the modulo.
        ring.oldestSlot = count >= capacity ? int(count % capacity) : 0;
        ring.newestPage = int(((qint64(count) + capacity - 1) % capacity) / layout.recordsPerPage) + 1;
    } else {
        ring.oldestSlot = 0;
        ring.newestPage = 1;
    }
    return ring;
}

QVector<RecordField> recordReadFields(const RecordLayout& layout, bool includeHarmonics)
{
    QVector<RecordField> fields;
    for (const RecordField& f : layout.fields)
        if (includeHarmonics || !f.harmonic)
            fields.append(f);
    return fields;
}

QVector<RegisterSegment> recordReadSegments(const RecordLayout& layout, bool includeHarmonics)
{
    if (includeHarmonics)
        return {RegisterSegment(0, layout.registersPerRecord)};
    return computeReadSegments(layout);
}

QVector<RecordOp> planRecordOps(const RecordLayout& layout, const QVector<RegisterSegment>& segments,
                                const RecordRing& ring)
{
    QVector<RecordOp> ops;
    const int pages = layout.pageCount > 0 ? layout.pageCount : 1;
    const int perPage = layout.recordsPerPage;
    const int size = layout.registersPerRecord;
    int page = ring.newestPage > 0 ? ring.newestPage : ring.pagesToRead;
    for (int i = 0; i < ring.pagesToRead; ++i, --page) {
        // Going below page 1 continues at the last page: from page 1 of 4 the order is 1, 4, 3, 2.
        int p = page;
        while (p <= 0)
            p += pages;
        // Only the last page in use can be partly filled: 25 records at 10 per page leave 5 for
        // page 3.
        const int n = std::min(perPage, ring.recordsToRead - (p - 1) * perPage);
        if (n <= 0)
            continue;
        RecordOp sw;
        sw.kind = RecordOp::SwitchPage;
        sw.page = p;
        sw.recordCount = n;
        sw.registerCount = n * size;
        ops.append(sw);

        QVector<RegisterSegment> merged;
        for (int r = 0; r < n; ++r) {
            for (const RegisterSegment& s : segments) {
                const int start = r * size + s.first;
                const int end = start + s.second;
                // Touching ranges join across records. With 100 registers per record, (60, 40) of
                // one record and (0, 20) of the next become a single range of 60. This relies on
                // segments in ascending order.
                if (!merged.isEmpty() && start <= merged.last().first + merged.last().second) {
                    RegisterSegment& last = merged.last();
                    last.second = std::max(last.first + last.second, end) - last.first;
                } else {
                    merged.append({start, s.second});
                }
            }
        }
        for (const RegisterSegment& m : merged) {
            for (int done = 0; done < m.second; done += kRecordReadChunk) {
                RecordOp read;
                read.kind = RecordOp::ReadRange;
                read.page = p;
                read.offset = m.first + done;
                read.count = std::min(kRecordReadChunk, m.second - done);
                ops.append(read);
            }
        }
    }
    return ops;
}

int recordSequence(const RecordLayout& layout, int page, int index, int oldestSlot)
{
    const qint64 c = std::max<qint64>(1, qint64(layout.pageCount) * layout.recordsPerPage);
    const qint64 slot = index + qint64(page - 1) * layout.recordsPerPage - oldestSlot;
    // The second modulo lifts negative slots: with capacity 40 and oldest slot 5, page 1 index 4
    // gives -1, then 39, hence sequence 40.
    return int(((slot % c) + c) % c + 1);
}
