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
    void abandon() override;

private:
    void readAllNext();
    void endReadAll(Outcome outcome, const QString& format);

    ParamAccess* m_access;
    QVector<QPair<quint16, quint16>> m_queue;
    int m_next = 0;
    int m_read = 0;
    int m_failed = 0;
    int m_timeoutsInRow = 0;
};
