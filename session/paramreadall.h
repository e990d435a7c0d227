#pragma once

#include "procedure.h"

#include <QPair>
#include <QVector>

class ParamAccess;

// "读取全部": one setting after the other; stops early when the meter stays silent.
class ParamReadAll : public Procedure
{
    Q_OBJECT
public:
    ParamReadAll(MeterSession* session, ParamAccess* access);

    // (address, register count) per row, in this order.
    bool start(const QVector<QPair<quint16, quint16>>& rows);
    // No further row is asked for; the read on the line is answered (its value is the
    // meter's) and the procedure ends as cancelled.
    void cancel();
    void abandon() override;

signals:
    // Rows answered (read or failed) of all rows.
    void progress(int done, int total);

private:
    void readAllNext();
    void endReadAll(Outcome outcome, const QString& format);

    ParamAccess* m_access;
    QVector<QPair<quint16, quint16>> m_queue;
    int m_next = 0;
    int m_read = 0;
    int m_failed = 0;
    int m_timeoutsInRow = 0;
    bool m_cancelling = false;
};
