#pragma once

#include "procedure.h"
#include "recordlayout.h"
#include "recordop.h"

#include <QVector>

// The stored-record read: page 1, header probe, first-record probe, the planned page
// switches and range reads, and back to page 0 at the end. The page-0 write goes out
// before anything else uses the link; a link lost on a record page leaves it to the
// next connect.
//
// A page cut short (failure, cancel, lost link) gives only the records read whole; a
// range read that fails is asked once more after a pause before the read ends, and a
// read that ended early can be continued from the page and record where it stopped.
class RecordRead : public Procedure
{
    Q_OBJECT
public:
    explicit RecordRead(MeterSession* session);


    // The checks that need the operator (logging on, model without store, no link) are
    // the caller's; false when it did not start.
    bool start(bool includeHarmonics);
    // Continues the read that ended early, keeping what it delivered; false when there is
    // none or it cannot start now.
    bool resume();
    bool canResume() const { return m_resume.valid; }
    // The records of the read that ended early are gone (cleared, another read, another
    // meter): it can no longer be continued.
    void dropResume();
    // The pause before a failed range read is asked once more (tests shorten it).
    void setRetryPause(int ms) { m_retryPauseMs = ms; }
    // Takes effect when the next planned op is due; the request in flight completes.
    void cancel();
    void abandon() override;

signals:
    void readBegun(const QVector<RecordField>& fields);
    void busyChanged(bool busy);
    void progress(int done, int total);
    // index: the record's place on its page, 0-based.
    void recordDecoded(int page, int sequence, const QVector<double>& values, RecordStatus status, int index);
    void batchFinished();
    void resumableChanged(bool resumable);

private:
    void recProbeHeader();
    void recProbeFirstRecord();
    void planReadOps();
    void recRunOps();
    void runRange(const RecordOp& op);
    void deliverPage();
    void recFinish(const QString& message);
    void showEnd();
    // Where a read that ended now stopped, for the operator; also keeps it for resume.
    QString noteStop();
    int completeRecordsOnPage() const;
    void setResumable(bool on);

    RecordLayout m_layout;
    QVector<RecordField> m_readFields;
    QVector<RegisterSegment> m_readSegments;
    QVector<RecordOp> m_readOps;
    QVector<quint16> m_pageBuffer;
    bool m_cancelRequested = false;
    bool m_includeHarmonics = true;
    bool m_pagePending = false;
    int m_opIndex = 0;
    int m_currentPage = 0;
    int m_currentPageRecords = 0;
    int m_pageOpIndex = -1;       // the op that switched to the current page
    int m_pageFirstRecord = 0;    // records of the page delivered before (a continued read)
    int m_pageReadEnd = 0;        // registers of the page read in order so far
    bool m_retried = false;       // the current range was asked for a second time
    int m_retryPauseMs;
    int m_recordsToRead = 0;
    int m_pagesToRead = 0;
    int m_totalWritten = 0;
    int m_oldestSlot = 0;
    int m_newestPage = 0;
    bool m_storeWrapped = false;
    int m_delivered = 0;
    bool m_releasing = false;
    bool m_resuming = false;
    Outcome m_outcome = Outcome::Done;
    QString m_message;

    // A read that ended early, to go on from its page and record.
    struct Resume
    {
        bool valid = false;
        int opIndex = 0;        // the page's switch
        int firstRecord = 0;    // first record of that page not delivered
        int page = 0;
    } m_resume;
};
