#pragma once

#include "procedure.h"

#include <QPair>
#include <QVector>

class ParamAccess;

// "写入已修改" (also what a loaded settings file wrote into the table): every edited row
// in table order, each read back after its write.
class ParamWriteChanged : public Procedure
{
    Q_OBJECT
public:
    ParamWriteChanged(MeterSession* session, ParamAccess* access);

    struct Row
    {
        quint16 addr = 0;
        QVector<quint16> words;
        quint16 readBackCount = 0;
    };
    // skipped: rows the operator chose not to write (they count as not written).
    bool start(const QVector<Row>& rows, int skipped);
    // No further row is written; the write on the line and the read-backs of the rows
    // written are seen through, then the procedure ends as cancelled.
    void cancel();
    void abandon() override;

signals:
    // Rows settled (written, refused or failed) of all rows to write.
    void progress(int done, int total);

private:
    void writeChangedNext();
    void writeChangedRowDone();
    void endWriteChanged(Outcome outcome, const QString& format);

    ParamAccess* m_access;
    QVector<Row> m_queue;
    int m_next = 0;
    int m_written = 0;
    int m_refused = 0;
    int m_failed = 0;
    int m_skipped = 0;
    int m_readBacksPending = 0;
    int m_timeoutsInRow = 0;
    bool m_cancelling = false;
    bool m_writing = false;   // a write of this procedure is on the line
};
