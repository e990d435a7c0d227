/*
 * Writes the edited rows in order, reads each one back after a delay and ends with a tally. The
 * two kinds of request overlap: the next write is queued as soon as the last is answered, while
 * read-backs wait on their timers. m_readBacksPending and m_writing therefore decide together when
 * a run may finish. writeChangedNext holds the stop tests and sends the writes;
 * writeChangedRowDone calls it again once the last read-back is settled.
 */
#include "paramwritechanged.h"

#include "catalog.h"
#include "linkrules.h"
#include "metersession.h"
#include "paramaccess.h"
#include "sessiontimes.h"
#include "statustimes.h"

#include <QTimer>

namespace {
// Writes that may time out one after the other before the meter counts as silent.
constexpr int kWriteTimeoutLimit = 2;

// An exception reply: the meter heard the write and turned it down.
bool refusedByMeter(const QString& reason)
{
    return isExceptionText(reason);
}

QString linkLostFormat()
{
    return translate("连接已断开, 写入已修改中止: 已写入 %1 行, 仪表拒绝 %2 行, 失败 %3 行, 未写 %4 行");
}
} // namespace

ParamWriteChanged::ParamWriteChanged(MeterSession* session, ParamAccess* access)
    : Procedure(session, true, "写入已修改进行中", "写入已修改的参数"), m_access(access)
{
}

bool ParamWriteChanged::start(const QVector<Row>& rows, int skipped)
{
    // An empty list is accepted: the run then ends as Done before start returns, with the skipped
    // rows as its unwritten count.
    if (!session()->isOpen() || !begin())
        return false;
    m_queue = rows;
    m_skipped = skipped;
    m_next = m_written = m_refused = m_failed = m_readBacksPending = m_timeoutsInRow = 0;
    m_cancelling = m_writing = false;
    emit session()->statusMessage(translate("写入已修改的参数..."), StatusTime::State);
    emit progress(0, m_queue.size());
    writeChangedNext();
    return true;
}

void ParamWriteChanged::writeChangedNext()
{
    if (!session()->isOpen()) {
        endWriteChanged(Outcome::LinkLost, linkLostFormat());
        return;
    }
    // This stop does not wait for read-backs. Their timers and replies find the generation changed
    // and do nothing.
    if (m_timeoutsInRow >= kWriteTimeoutLimit) {
        endWriteChanged(Outcome::Failed,
                        translate("仪表无响应, 写入已修改已停止: 已写入 %1 行, 仪表拒绝 %2 行, 失败 %3 行, 未写 %4 行"));
        return;
    }
    // With no row left to hold back, a cancel changes nothing and the run ends as Done below.
    if (m_cancelling && m_next < m_queue.size()) {
        if (m_readBacksPending == 0)
            endWriteChanged(Outcome::Cancelled,
                            translate("写入已修改已取消: 已写入 %1 行, 仪表拒绝 %2 行, 失败 %3 行, 未写 %4 行"));
        return;
    }
    // All rows are sent, but read-backs may be open; returning here leaves the ending to
    // writeChangedRowDone.
    if (m_next >= m_queue.size()) {
        if (m_readBacksPending == 0)
            endWriteChanged(Outcome::Done,
                            translate("写入已修改完成: 已写入 %1 行, 仪表拒绝 %2 行, 失败 %3 行, 未写 %4 行"));
        return;
    }
    const Row row = m_queue[m_next++];
    const int g = generation();
    m_writing = true;
    session()->enqueueWrite(
        row.addr, row.words,
        [this, row, g](const QByteArray&) {
            if (!current(g))
                return;
            m_writing = false;
            emit m_access->written(row.addr);
            ++m_written;
            m_timeoutsInRow = 0;
            // Must be raised before writeChangedNext below, or the last row would end the run
            // without its read-back.
            ++m_readBacksPending;
            emit progress(m_written + m_refused + m_failed, m_queue.size());
            // As after a single write: the meter is given a moment before the row is read back.
            QTimer::singleShot(SessionTimes::ParamReadBackMs, this, [this, row, g] {
                if (!current(g))
                    return;
                // The row is still settled here so that the pending count can reach zero.
                if (!session()->isOpen()) {
                    writeChangedRowDone();
                    return;
                }
                // The read-back does not alter the tally: a failed one is reported by ParamAccess
                // through readFailed, and the row stays counted as written.
                m_access->read(row.addr, row.readBackCount, [this, g](const QString&) {
                    if (current(g))
                        writeChangedRowDone();
                });
            });
            writeChangedNext();
        },
        [this, g](const QString& reason) {
            if (!current(g))
                return;
            m_writing = false;
            // A refusal is still an answer, so it ends a series of time-outs.
            if (refusedByMeter(reason)) {
                ++m_refused;
                m_timeoutsInRow = 0;
            } else {
                ++m_failed;
                m_timeoutsInRow = reason == LinkText::timeout() ? m_timeoutsInRow + 1 : 0;
            }
            emit progress(m_written + m_refused + m_failed, m_queue.size());
            writeChangedNext();
        });
}

void ParamWriteChanged::writeChangedRowDone()
{
    --m_readBacksPending;
    // While rows remain, the write replies drive the chain, and a call from here would queue a
    // second write beside the one on the line. m_writing covers the last row: m_next is already at
    // the end while its write is unanswered, and an earlier read-back finishing then must not end
    // the run.
    if ((m_cancelling || m_next >= m_queue.size()) && m_readBacksPending == 0 && !m_writing)
        writeChangedNext();
}

void ParamWriteChanged::endWriteChanged(Outcome outcome, const QString& format)
{
    if (!isRunning())
        return;
    // Rows never answered and rows skipped count together: 5 rows with 3 written and 1 refused,
    // plus 2 skipped, give 3 unwritten.
    const int unwritten = m_queue.size() - m_written - m_refused - m_failed + m_skipped;
    const QString text = format.arg(m_written).arg(m_refused).arg(m_failed).arg(unwritten);
    emit session()->statusMessage(text, StatusTime::Procedure);
    end(outcome, text);
}

void ParamWriteChanged::cancel()
{
    if (isRunning())
        m_cancelling = true;
}

void ParamWriteChanged::abandon()
{
    endWriteChanged(Outcome::LinkLost, linkLostFormat());
}
