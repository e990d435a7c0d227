#include "paramaccess.h"

#include "catalog.h"
#include "metersession.h"
#include "paramreadall.h"
#include "paramwritechanged.h"
#include "procedure.h"
#include "sessiontimes.h"
#include "statustimes.h"

#include <QTimer>

ParamAccess::ParamAccess(MeterSession* session) : QObject(session), m_session(session)
{
    m_readAll = new ParamReadAll(session, this);
    m_writeChanged = new ParamWriteChanged(session, this);
}

bool ParamAccess::refuse(const QString& action)
{
    // A page switch or the harmonic lock may be in force: a setting read now would show
    // record words as its value.
    const Procedure* holder = m_session->exclusive();
    QString text;
    if (holder)
        text = translate("%1, 请稍后再%2").arg(holder->busyText(), action);
    else if (m_session->isInitialising())
        text = translate("%1, 请稍后再%2").arg(translate("正在连接初始化"), action);
    if (text.isEmpty())
        return false;
    emit m_session->statusMessage(text, StatusTime::Refused);
    emit m_session->refused(text);
    return true;
}

void ParamAccess::readOne(quint16 addr, quint16 count)
{
    if (!m_session->isOpen() || refuse(translate("读取参数")))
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
    if (!m_session->isOpen() || refuse(translate("写入参数")))
        return;
    m_session->enqueueWrite(
        addr, words,
        [this, addr, readBackCount](const QByteArray&) {
            emit written(addr);
            emit m_session->statusMessage(translate("参数 0x%1 写入成功").arg(addr, 4, 16, QLatin1Char('0')),
                                          StatusTime::Refused);
            QTimer::singleShot(SessionTimes::ParamReadBackMs, this,
                               [this, addr, readBackCount] { readOne(addr, readBackCount); });
        },
        ErrorHandler());
}

void ParamAccess::abandonAll()
{
    m_readAll->abandon();
    m_writeChanged->abandon();
}
