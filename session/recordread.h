#pragma once

#include "procedure.h"
#include "recordlayout.h"
#include "recordop.h"

#include <QVector>

// The stored-record read: page 1, header probe, first-record probe, the planned page
// switches and range reads, and back to page 0 at the end. The page-0 write goes out
// before anything else uses the link; a link lost on a record page leaves it to the
// next connect.
class RecordRead : public Procedure
{
    Q_OBJECT
public:
    explicit RecordRead(MeterSession* session);

    QString busyText() const override;
    QString actionText() const override;

    // The checks that need the operator (logging on, model without store, no link) are
    // the caller's; false when it did not start.
    bool start(bool includeHarmonics);
    // Takes effect when the next planned op is due; the request in flight completes.
    void cancel();
    void abandon() override;

signals:
    void readBegun(const QVector<RecordField>& fields);
    void busyChanged(bool busy);
    void progress(int done, int total);
    void pageStatus(const QString& text);
    void recordDecoded(int page, int sequence, const QVector<double>& values, RecordStatus status);
    void batchFinished();

private:
    void recProbeHeader();
    void recProbeFirstRecord();
    void planReadOps();
    void recRunOps();
    void deliverPage();
    void recFinish(const QString& message);
    void showEnd();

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
    int m_recordsToRead = 0;
    int m_pagesToRead = 0;
    int m_totalWritten = 0;
    int m_oldestSlot = 0;
    int m_newestPage = 0;
    bool m_storeWrapped = false;
    int m_delivered = 0;
    bool m_releasing = false;
    Outcome m_outcome = Outcome::Done;
    QString m_message;
};
