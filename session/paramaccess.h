#pragma once

#include "rtuframe.h"

#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>
#include <functional>

class MeterSession;
class ParamReadAll;
class ParamWriteChanged;

// The parameter chains: read one and write one (routine requests that wait their turn
// behind polling), and the exclusive "读取全部" and "写入已修改". Words go in and out;
// what they mean for a setting's type is the caller's.
class ParamAccess : public QObject
{
    Q_OBJECT
public:
    explicit ParamAccess(MeterSession* session);

    ParamReadAll* readAll() const { return m_readAll; }
    ParamWriteChanged* writeChanged() const { return m_writeChanged; }

    // One setting of count registers; waits while an exclusive procedure runs.
    void readOne(quint16 addr, quint16 count);
    void writeOne(quint16 addr, const QVector<quint16>& words, quint16 readBackCount);
    // For the procedures: read, report valueRead/readFailed, then done with the failure
    // text (empty on success).
    void read(quint16 addr, quint16 count, std::function<void(const QString&)> done);

    void abandonAll();

signals:
    void valueRead(quint16 addr, const RegisterVector& words);
    void readFailed(quint16 addr, const QString& reason);
    void written(quint16 addr);

private:
    // A single read or write waits for the procedure that holds the link: a page switch
    // or the lock may be in force, and the value read would not be the setting's.
    bool deferWhileBusy(quint16 addr, quint16 count, const QVector<quint16>& words);
    void runDeferred();
    void dropDeferred();
    struct Deferred
    {
        quint16 addr = 0;
        quint16 count = 0;
        QVector<quint16> words;   // empty for a read
    };
    QVector<Deferred> m_deferred;

    MeterSession* m_session;
    ParamReadAll* m_readAll = nullptr;
    ParamWriteChanged* m_writeChanged = nullptr;
};
