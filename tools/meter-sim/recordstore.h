#pragma once

#include "recordlayout.h"

#include <QHash>
#include <QSet>
#include <QVector>
#include <functional>

// Failure modes and behaviour of the store, chosen on the command line; all deterministic.
struct RecordOptions
{
    QSet<qint64> badChecksums;   // record numbers (1 = first written since the last erase)
    bool fillUnused = false;     // registers without a field hold non-zero words too
    qint64 bytesPerRecord = -1;  // header value; -1: 2 * registersPerRecord
    QSet<int> stuckPages;        // a switch to these pages is acknowledged but ignored
    QSet<int> failingPages;      // a switch to these pages is refused (exception 04)
    bool eraseStopsLogging = false;
};

// The ring store of logged records. Only the history (how many records were written
// when, and which of them held no signal) is kept; the words of a record are built on
// demand, so a store of hundreds of records costs nothing at start-up.
class RecordStore
{
public:
    // Words of the record taken at time t (seconds of its integration), or of an empty one.
    using Composer = std::function<QVector<quint16>(double t, bool empty)>;

    enum class Switch { Apply, Ignore, Fail };

    RecordStore(const RecordLayout& layout, Composer composer, RecordOptions options = {});

    const RecordOptions& options() const { return m_options; }
    // What a write of `page` (1..pageCount) into the page register does.
    Switch pageSwitch(int page) const;

    // Starts from `count` records written at `interval` seconds, `emptyCount` of them
    // spread evenly through the history without measurement data.
    void fill(qint64 count, qint64 emptyCount, double interval);
    void erase();
    // Erases the store; logging, when it runs, goes on from `now` into the empty store.
    void eraseAt(double now);
    void startLogging(double now, double interval);
    void stopLogging(double now);
    bool isLogging() const { return m_logging; }
    // Appends the records that fell due by `now`. When the store may not wrap, logging
    // ends at capacity; returns true when it ended so.
    bool advanceTo(double now, bool stopWhenFull);

    qint64 totalWritten() const { return m_total; }
    int capacity() const { return m_layout.capacity(); }

    // Record sequence number held by a ring slot, -1 when the slot was never written.
    qint64 sequenceAtSlot(int slot) const;
    QVector<quint16> recordAtSlot(int slot);
    // Registers of a selected page 1..pageCount: the header, then the records. False
    // for an address past the page's last record.
    bool pageWord(int page, quint16 address, quint16* word);
    int pageRegisterCount() const;

    static constexpr quint16 kErasedWord = 0xFFFF;

private:
    struct Segment
    {
        qint64 first = 0;
        double t0 = 0;
        double interval = 1;
    };
    double timeOf(qint64 sequence) const;
    bool isEmptyRecord(qint64 sequence) const;
    const QVector<quint16>& cachedRecord(qint64 sequence);

    RecordLayout m_layout;
    Composer m_composer;
    RecordOptions m_options;
    QVector<Segment> m_segments;
    qint64 m_total = 0;
    qint64 m_historyCount = 0;
    qint64 m_emptyCount = 0;
    bool m_logging = false;
    double m_logStart = 0;
    double m_logInterval = 1;
    qint64 m_logFirst = 0;
    QHash<qint64, QVector<quint16>> m_cache;
};
