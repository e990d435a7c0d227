#pragma once

#include "recordlayout.h"
#include "recordop.h"

#include <QVector>

// The arithmetic of a stored-record read: where the ring starts and ends after a
// header, which requests fetch it, and which sequence number each record gets.

// Registers of one read request; the first-record probe reads as many.
constexpr int kRecordReadChunk = 120;

// The ring as a page header describes it.
struct RecordRing
{
    int totalWritten = 0;   // header record count
    int recordsToRead = 0;  // min(totalWritten, capacity)
    int pagesToRead = 0;
    int oldestSlot = 0;     // (page - 1) * recordsPerPage + index of the oldest record
    int newestPage = 0;
    bool storeWrapped = false;
};

// `count` is the header's 32-bit record count taken as signed, as the meter's firmware does.
RecordRing recordRing(const RecordLayout& layout, qint32 count);

// The fields a read decodes and the segments of one record it fetches.
QVector<RecordField> recordReadFields(const RecordLayout& layout, bool includeHarmonics);
QVector<RegisterSegment> recordReadSegments(const RecordLayout& layout, bool includeHarmonics);

// Page switches and range reads, newest page first and downwards through the ring;
// ranges of consecutive records are merged and then cut into requests of at most
// kRecordReadChunk registers.
QVector<RecordOp> planRecordOps(const RecordLayout& layout, const QVector<RegisterSegment>& segments,
                                const RecordRing& ring);

// 1 for the oldest stored record, recordsToRead for the newest.
int recordSequence(const RecordLayout& layout, int page, int index, int oldestSlot);
