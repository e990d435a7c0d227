/*
 * Reads a list of settings strictly one at a time, each answer starting the next request. start
 * claims the link and resets the counters; readAllNext then tests the reasons to stop before it
 * sends a row through ParamAccess, whose signals carry the values out. Every ending passes through
 * endReadAll, which builds the tally and releases the link.
 */
#include "paramreadall.h"

#include "catalog.h"
#include "linkrules.h"
#include "metersession.h"
#include "paramaccess.h"
#include "statustimes.h"

namespace {
// Rows that may time out one after the other before the meter counts as silent and the
// rest are not read (each costs the link's full time-out).
constexpr int kReadAllTimeoutLimit = 2;
} // namespace

ParamReadAll::ParamReadAll(MeterSession* session, ParamAccess* access)
    : Procedure(session, true, "读取全部参数进行中", "读取全部参数"), m_access(access)
{
}

bool ParamReadAll::start(const QVector<QPair<quint16, quint16>>& rows)
{
    // begin comes last because it claims the link; a refusal before it leaves nothing to release.
    if (rows.isEmpty() || !session()->isOpen() || !begin())
        return false;
    m_queue = rows;
    m_next = 0;
    m_read = 0;
    m_failed = 0;
    m_timeoutsInRow = 0;
    m_cancelling = false;
    emit session()->statusMessage(translate("读取全部参数..."), StatusTime::State);
    emit progress(0, m_queue.size());
    readAllNext();
    return true;
}

void ParamReadAll::readAllNext()
{
    // Tested before the other reasons, so a run whose last row has been answered ends as Done even
    // if it was cancelled meanwhile or that row timed out.
    if (m_next >= m_queue.size()) {
        endReadAll(Outcome::Done, translate("读取全部完成: 成功 %1 行, 失败 %2 行"));
        return;
    }
    if (!session()->isOpen()) {
        endReadAll(Outcome::LinkLost, translate("连接已断开, 读取全部中止: 成功 %1 行, 失败 %2 行, 未读 %3 行"));
        return;
    }
    if (m_cancelling) {
        endReadAll(Outcome::Cancelled, translate("读取全部已取消: 成功 %1 行, 失败 %2 行, 未读 %3 行"));
        return;
    }
    if (m_timeoutsInRow >= kReadAllTimeoutLimit) {
        endReadAll(Outcome::Failed, translate("仪表无响应, 读取全部已停止: 成功 %1 行, 失败 %2 行, 未读 %3 行"));
        return;
    }
    const QPair<quint16, quint16> row = m_queue[m_next++];
    const int g = generation();
    m_access->read(row.first, row.second, [this, g](const QString& failure) {
        // An answer that comes after the run has ended must not touch the counters of a later one.
        if (!current(g))
            return;
        if (failure.isEmpty()) {
            ++m_read;
            m_timeoutsInRow = 0;
        } else {
            ++m_failed;
            // Only time-outs in direct succession count: time-out, exception, time-out leaves the
            // counter at 1 and reading goes on.
            m_timeoutsInRow = failure == LinkText::timeout() ? m_timeoutsInRow + 1 : 0;
        }
        emit progress(m_read + m_failed, m_queue.size());
        readAllNext();
    });
}

void ParamReadAll::endReadAll(Outcome outcome, const QString& format)
{
    if (!isRunning())
        return;
    // A row still on the line is in neither counter and so counts as unread: of 10 rows with 4
    // read and 1 failed, 5 remain.
    const int unread = m_queue.size() - m_read - m_failed;
    QString text = format.arg(m_read).arg(m_failed);
    // The text for a complete run has no third placeholder, and arg without one to fill would log
    // a warning.
    if (format.contains(QLatin1String("%3")))
        text = text.arg(unread);
    emit session()->statusMessage(text, StatusTime::Procedure);
    end(outcome, text);
}

void ParamReadAll::cancel()
{
    // Just a flag: readAllNext acts on it once the outstanding row is answered.
    if (isRunning())
        m_cancelling = true;
}

void ParamReadAll::abandon()
{
    endReadAll(Outcome::LinkLost, translate("连接已断开, 读取全部中止: 成功 %1 行, 失败 %2 行, 未读 %3 行"));
}
