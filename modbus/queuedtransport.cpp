#include "queuedtransport.h"

#include <QIODevice>
#include <QTimer>

#include <algorithm>

namespace {

QTimer* preciseSingleShot(QObject* parent)
{
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the link's times are part of the protocol.
    timer->setTimerType(Qt::PreciseTimer);
    return timer;
}

} // namespace

QueuedTransport::QueuedTransport(QObject* parent)
    : Transport(parent)
    , m_replyTimer(preciseSingleShot(this))
    , m_gapTimer(preciseSingleShot(this))
    , m_settleTimer(preciseSingleShot(this))
{
    m_replyTimer->setInterval(m_replyTimeoutMs);
    m_gapTimer->setInterval(kRequestGapMs);
    m_clock.start();
    connect(m_replyTimer, &QTimer::timeout, this, &QueuedTransport::onTimeout);
    connect(m_gapTimer, &QTimer::timeout, this, &QueuedTransport::onGapElapsed);
    connect(m_settleTimer, &QTimer::timeout, this, &QueuedTransport::onSettleElapsed);
}

QueuedTransport::~QueuedTransport() = default;

bool QueuedTransport::request(const QByteArray& frame, ResponseHandler onResponse, ErrorHandler onError)
{
    return enqueue(frame, std::move(onResponse), std::move(onError), 0, false);
}

bool QueuedTransport::probe(const QByteArray& frame, int timeoutMs, ResponseHandler onResponse,
                            ErrorHandler onError)
{
    return enqueue(frame, std::move(onResponse), std::move(onError), std::max(1, timeoutMs), true);
}

bool QueuedTransport::enqueue(const QByteArray& frame, ResponseHandler onResponse, ErrorHandler onError,
                              int timeoutMs, bool probe)
{
    if (!isOpen() || !isSupportedRequest(frame))
        return false;
    PendingRequest pending;
    pending.frame = frame;
    pending.expectedLength = expectedReplyLength(frame);
    pending.slave = static_cast<quint8>(frame.at(0));
    pending.function = static_cast<quint8>(frame.at(1));
    pending.onResponse = std::move(onResponse);
    pending.onError = std::move(onError);
    pending.timeoutMs = timeoutMs;
    pending.probe = probe;
    m_queue.push_back(std::move(pending));
    if (mayStart())
        startNext();
    return true;
}

int QueuedTransport::currentTimeoutMs() const
{
    return m_current.timeoutMs > 0 ? m_current.timeoutMs : m_replyTimeoutMs;
}

int QueuedTransport::currentRetransmissionLimit() const
{
    return m_current.probe ? 0 : m_retransmissionLimit;
}

int QueuedTransport::pendingCount() const
{
    return int(m_queue.size()) + (m_busy ? 1 : 0);
}

void QueuedTransport::cancelPending()
{
    m_queue.clear();
    if (m_busy) {
        m_replyTimer->stop();
        const int owed = owedReplies();
        const quint8 slave = m_current.slave;
        const bool probe = m_current.probe;
        m_busy = false;
        m_buffer.clear();
        m_current = PendingRequest();
        if (owed > 0 && !probe)
            beginSettling(slave, owed);
    }
    m_current = PendingRequest();
}

void QueuedTransport::resetQueue()
{
    m_replyTimer->stop();
    m_gapTimer->stop();
    m_settleTimer->stop();
    m_queue.clear();
    m_current = PendingRequest();
    m_busy = false;
    m_settling = false;
    m_owed = 0;
    m_buffer.clear();
}

bool QueuedTransport::mayStart() const
{
    return !m_busy && !m_settling && !m_gapTimer->isActive();
}

int QueuedTransport::owedReplies() const
{
    return m_current.retries + 1 - m_repliesSeen;
}

void QueuedTransport::onTimeout()
{
    if (!m_busy) {
        if (mayStart())
            startNext();
        return;
    }
    // A real time-out never comes this soon after a write; an early call must not end
    // the last transmission while its answer is on its way.
    if (!m_current.probe && m_stopwatch.elapsed() <= kEarlyTimeoutMs)
        return;
    ++m_counters.timeouts;
    if (m_current.retries < currentRetransmissionLimit())
        retransmit();
    else
        failCurrent(LinkText::timeout());
}

void QueuedTransport::onGapElapsed()
{
    if (mayStart())
        startNext();
}

void QueuedTransport::startNext()
{
    if (m_queue.empty() || !isOpen() || m_busy || m_settling)
        return;
    m_gapTimer->stop();
    QIODevice* dev = device();
    if (dev->bytesAvailable() > 0) {
        const QByteArray stale = dev->readAll();
        if (!stale.isEmpty())
            logRejected(stale, LinkText::unsolicited());
    }
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    m_busy = true;
    m_buffer.clear();
    m_repliesSeen = 0;
    ++m_counters.requests;
    sendCurrent();
}

void QueuedTransport::sendCurrent()
{
    writeFrame(m_current.frame);
    m_stopwatch.restart();
    m_lastActivity = m_replyDeadlineBase = m_clock.elapsed();
    emit logMessage(LinkText::sent(m_current.frame));
    m_replyTimer->start(currentTimeoutMs());
}

void QueuedTransport::retransmit()
{
    ++m_current.retries;
    ++m_counters.retransmissions;
    m_buffer.clear();
    sendCurrent();
}

void QueuedTransport::onReadyRead()
{
    const QByteArray bytes = device()->readAll();
    if (bytes.isEmpty())
        return;
    const qint64 now = m_clock.elapsed();
    m_lastActivity = now;
    if (m_settling) {
        m_buffer += bytes;
        drainSettling();
        return;
    }
    if (!m_busy) {
        m_buffer.clear();
        logRejected(bytes, LinkText::unsolicited());
        return;
    }
    if (m_buffer.isEmpty())
        m_frameDeadlineBase = m_replyDeadlineBase;
    m_buffer += bytes;
    m_replyDeadlineBase = now;
    m_replyTimer->start(currentTimeoutMs());
    tryComplete();
}

void QueuedTransport::tryComplete()
{
    while (m_busy) {
        const int length = receivedFrameLength(m_buffer, m_current.expectedLength);
        if (length == 0)
            return;
        const QByteArray bytes = m_buffer.left(length);
        const RtuFrame frame = parseRtuFrame(bytes);
        if (!frame.valid) {
            ++m_repliesSeen;
            // Nothing of a garbled frame can be trusted, its length included: all of it goes.
            const QByteArray all = m_buffer;
            m_buffer.clear();
            m_replyTimer->stop();
            ++m_counters.crcFailures;
            emit logMessage(LinkText::rejected(all, LinkText::badCrc()));
            if (m_current.retries < currentRetransmissionLimit())
                retransmit();
            else
                finishCurrent(false, LinkText::badCrc(), QByteArray());
            return;
        }
        const ReplyCheck check = checkReply(frame, m_current.frame);
        if (check.verdict == ReplyVerdict::Foreign) {
            // A frame of this slave answers one of the writes, if not this one.
            if (frame.slave == m_current.slave)
                ++m_repliesSeen;
            dropForeignFrame(length, check.reason);
            continue;
        }
        ++m_repliesSeen;
        m_buffer.clear();
        m_replyTimer->stop();
        m_counters.addRoundTrip(double(m_stopwatch.nsecsElapsed()) / 1e6);
        if (check.verdict == ReplyVerdict::Fail) {
            ++m_counters.exceptions;
            emit logMessage(LinkText::rejected(bytes, check.reason));
            finishCurrent(false, check.reason, QByteArray());
        } else {
            ++m_counters.replies;
            emit logMessage(LinkText::received(bytes));
            finishCurrent(true, QString(), bytes);
        }
        return;
    }
}

void QueuedTransport::dropForeignFrame(int length, const QString& reason)
{
    logRejected(m_buffer.left(length), reason);
    m_buffer.remove(0, length);
    if (!m_buffer.isEmpty())
        return;
    // The dropped frame gives the request no extra time: the time-out runs on from
    // where it stood before that frame began.
    m_replyDeadlineBase = m_frameDeadlineBase;
    const qint64 left = currentTimeoutMs() - (m_clock.elapsed() - m_replyDeadlineBase);
    m_replyTimer->start(int(std::max<qint64>(1, left)));
}

void QueuedTransport::finishCurrent(bool ok, const QString& reason, const QByteArray& reply)
{
    // Everything the handlers may touch is settled first: they may queue, cancel or
    // close on this link.
    const int owed = owedReplies();
    const quint8 slave = m_current.slave;
    const bool probe = m_current.probe;
    ResponseHandler onResponse = std::move(m_current.onResponse);
    ErrorHandler onError = std::move(m_current.onError);
    m_busy = false;
    m_current = PendingRequest();
    m_buffer.clear();
    if (owed > 0 && !probe)
        beginSettling(slave, owed);
    else if (!m_queue.empty())
        // Armed before the handlers run, so that a request they add waits its turn
        // behind the queue instead of starting the oldest one at once.
        m_gapTimer->start();

    if (ok) {
        if (onResponse)
            onResponse(reply);
    } else if (onError) {
        onError(reason);
    }

    if (isOpen() && !m_busy && !m_settling && !m_queue.empty() && !m_gapTimer->isActive())
        m_gapTimer->start();
}

void QueuedTransport::failCurrent(const QString& reason)
{
    // The line that ends the request comes before whatever its handler logs.
    emit logMessage(LinkText::error(reason));
    finishCurrent(false, reason, QByteArray());
}

void QueuedTransport::beginSettling(quint8 slave, int owed)
{
    m_settling = true;
    m_settleSlave = slave;
    m_owed = owed;
    m_buffer.clear();
    m_gapTimer->stop();
    const qint64 quiet = m_clock.elapsed() - m_lastActivity;
    m_settleTimer->start(int(std::max<qint64>(kSettleQuietMs, kLateReplyWaitMs - quiet)));
}

void QueuedTransport::drainSettling()
{
    while (!m_buffer.isEmpty()) {
        const int length = receivedFrameLength(m_buffer, 0);
        if (length == 0)
            break;
        const RtuFrame frame = parseRtuFrame(m_buffer.left(length));
        if (!frame.valid) {
            logRejected(m_buffer, LinkText::lateReply());
            m_buffer.clear();
            m_owed = std::max(0, m_owed - 1);
            break;
        }
        logRejected(m_buffer.left(length), LinkText::lateReply());
        if (frame.slave == m_settleSlave)
            m_owed = std::max(0, m_owed - 1);
        m_buffer.remove(0, length);
    }
    m_settleTimer->start(m_owed > 0 ? kLateReplyWaitMs : kSettleQuietMs);
}

void QueuedTransport::onSettleElapsed()
{
    if (!m_buffer.isEmpty())
        logRejected(m_buffer, LinkText::lateReply());
    m_buffer.clear();
    m_settling = false;
    m_owed = 0;
    startNext();
}

void QueuedTransport::logRejected(const QByteArray& bytes, const QString& reason)
{
    ++m_counters.rejected;
    emit logMessage(LinkText::rejected(bytes, reason));
}
