/*
 * Sends single parameter reads and writes to the session and reports their results as signals. A
 * readOne or writeOne that meets an exclusive procedure is parked in m_deferred and replayed on
 * the session's linkFree signal, while dropDeferred empties the same list when the link goes away.
 * A successful write is followed by a delayed readOne, so the stored value arrives by the ordinary
 * valueRead path. read itself checks neither the link nor the exclusive claim; that is left to its
 * callers.
 */
#include "paramaccess.h"

#include "catalog.h"
#include "metersession.h"
#include "paramreadall.h"
#include "paramwritechanged.h"
#include "sessiontimes.h"
#include "statustimes.h"

#include <QTimer>

ParamAccess::ParamAccess(MeterSession* session) : QObject(session), m_session(session)
{
    m_readAll = new ParamReadAll(session, this);
    m_writeChanged = new ParamWriteChanged(session, this);
    connect(session, &MeterSession::linkFree, this, &ParamAccess::runDeferred);
}

bool ParamAccess::deferWhileBusy(quint16 addr, quint16 count, const QVector<quint16>& words)
{
    if (!m_session->exclusive())
        return false;
    // Empty words mark the entry as a read; both loops over this list tell the two kinds apart by
    // that alone.
    m_deferred.append({addr, count, words});
    return true;
}

void ParamAccess::runDeferred()
{
    if (m_session->exclusive())
        return;
    // The list is taken out first because readOne and writeOne may park a request again, which
    // would append to the vector being looped over.
    const QVector<Deferred> due = std::move(m_deferred);
    m_deferred.clear();
    for (const Deferred& d : due) {
        if (d.words.isEmpty())
            readOne(d.addr, d.count);
        else
            writeOne(d.addr, d.words, d.count);
    }
}

void ParamAccess::dropDeferred()
{
    const QVector<Deferred> dropped = std::move(m_deferred);
    m_deferred.clear();
    for (const Deferred& d : dropped) {
        if (d.words.isEmpty())
            emit readFailed(d.addr, translate("连接已断开"));
    }
}

void ParamAccess::readOne(quint16 addr, quint16 count)
{
    // The open check comes first, so a request made on a closed link is dropped and not parked for
    // a later connection.
    if (!m_session->isOpen() || deferWhileBusy(addr, count, {}))
        return;
    read(addr, count, [this, addr](const QString& failure) {
        if (failure.isEmpty())
            return;
        // Polling runs whenever connected, so the pipeline would stay silent: say it here.
        emit m_session->statusMessage(translate("[%1] 参数 0x%2 读取失败: %3")
                                          .arg(m_session->currentLink()->endpoint())
                                          .arg(addr, 4, 16, QLatin1Char('0'))
                                          .arg(failure),
                                      StatusTime::Failure);
    });
}

void ParamAccess::read(quint16 addr, quint16 count, std::function<void(const QString&)> done)
{
    m_session->enqueueRead(
        addr, count,
        [this, addr, count, done](const QByteArray& reply) {
            const RegisterVector regs = decodeRegisters(reply);
            // A short reply must not show a value made up of words that never came.
            if (regs.size() < count) {
                const QString reason = translate("应答数据不足");
                emit readFailed(addr, reason);
                done(reason);
                return;
            }
            // Signalled before done, since done may start the next row of a procedure.
            emit valueRead(addr, regs);
            done(QString());
        },
        [this, addr, done](const QString& reason) {
            emit readFailed(addr, reason);
            done(reason);
        });
}

void ParamAccess::writeOne(quint16 addr, const QVector<quint16>& words, quint16 readBackCount)
{
    if (!m_session->isOpen() || deferWhileBusy(addr, readBackCount, words))
        return;
    m_session->enqueueWrite(
        addr, words,
        [this, addr, readBackCount](const QByteArray&) {
            emit written(addr);
            emit m_session->statusMessage(translate("参数 0x%1 写入成功").arg(addr, 4, 16, QLatin1Char('0')),
                                          StatusTime::Refused);
            // The read-back goes through readOne, so it is parked in its turn if a procedure has
            // claimed the link during the delay.
            QTimer::singleShot(SessionTimes::ParamReadBackMs, this,
                               [this, addr, readBackCount] { readOne(addr, readBackCount); });
        },
        ErrorHandler());
}

void ParamAccess::abandonAll()
{
    // Emptied before the procedures end: ending one releases its claim, and a linkFree from that
    // would replay the parked requests.
    dropDeferred();
    m_readAll->abandon();
    m_writeChanged->abandon();
}
