#include "queuedtransport.h"

#include <QIODevice>
#include <QMetaMethod>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

QTimer* preciseSingleShot(QObject* parent)
{
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the link's times are part of the protocol.
    timer->setTimerType(Qt::PreciseTimer);
    return timer;
}

const QMetaMethod& logSignal()
{
    static const QMetaMethod method = QMetaMethod::fromSignal(&Transport::logMessage);
    return method;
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
    m_buffer.reserve(kReceiveReserve);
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
        discardBuffer();
        m_current = PendingRequest();
        if (owed > 0 && !probe)
            beginSettling(slave, owed, true);
        else
            m_owedSince = -1;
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
    m_owedSince = -1;
    m_settle.reset();
    updateSettleTime();
    discardBuffer();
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
    // The timer is left running across exchanges and chunks; it fires early then.
    const qint64 now = m_clock.elapsed();
    const qint64 left = currentTimeoutMs() - (now - m_replyDeadlineBase);
    if (left > 0) {
        startReplyTimer(int(left), now);
        return;
    }
    // A real time-out never comes this soon after a write; an early call must not end
    // the last transmission while its answer is on its way. It is looked at again then.
    const qint64 sinceWrite = m_stopwatch.elapsed();
    if (!m_current.probe && sinceWrite <= kEarlyTimeoutMs) {
        startReplyTimer(int(kEarlyTimeoutMs + 1 - sinceWrite), now);
        return;
    }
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
    // Bytes still unread belong to no request. Right after a read drained the device
    // (a request issued from a reply's handler) there is nothing to look for.
    if (!m_drained) {
        discardBuffer();
        if (readDevice() > 0)
            logRejected(m_buffer, LinkText::unsolicited());
    }
    m_drained = false;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    m_busy = true;
    discardBuffer();
    m_repliesSeen = 0;
    ++m_counters.requests;
    sendCurrent();
    m_firstWriteAt = m_lastWriteAt;
}

void QueuedTransport::sendCurrent()
{
    writeFrame(m_current.frame);
    m_stopwatch.restart();
    const qint64 now = m_clock.elapsed();
    m_lastActivity = m_replyDeadlineBase = m_lastWriteAt = now;
    if (isLogged())
        logFrame(&LinkText::sent, m_current.frame);
    armReplyTimer(now);
}

void QueuedTransport::retransmit()
{
    ++m_current.retries;
    ++m_counters.retransmissions;
    discardBuffer();
    sendCurrent();
}

qint64 QueuedTransport::readDevice()
{
    QIODevice* dev = device();
    qint64 total = 0;
    for (;;) {
        const int at = int(m_buffer.size());
        m_buffer.resize(at + kReadChunk);
        const qint64 n = dev->read(m_buffer.data() + at, kReadChunk);
        m_buffer.resize(at + int(std::max<qint64>(0, n)));
        if (n > 0)
            total += n;
        else if (n < 0)
            readFailed();
        // A short read took all there was: no second call only to hear that.
        if (n < kReadChunk)
            break;
    }
    m_drained = true;
    return total;
}

void QueuedTransport::discardBuffer()
{
    // Keeps the reserved capacity, unlike clear().
    m_buffer.resize(0);
}

void QueuedTransport::onReadyRead()
{
    if (m_settling) {
        if (readDevice() > 0) {
            m_lastActivity = m_clock.elapsed();
            drainSettling();
        }
        m_drained = false;
        return;
    }
    if (!m_busy) {
        discardBuffer();
        if (readDevice() > 0) {
            m_lastActivity = m_clock.elapsed();
            noteStrayFrame(m_buffer, -1);
            logRejected(m_buffer, LinkText::unsolicited());
            discardBuffer();
        }
        m_drained = false;
        return;
    }
    const int before = int(m_buffer.size());
    if (readDevice() == 0) {
        m_drained = false;
        return;
    }
    const qint64 now = m_clock.elapsed();
    m_lastActivity = now;
    if (before == 0)
        m_frameDeadlineBase = m_replyDeadlineBase;
    m_replyDeadlineBase = now;
    armReplyTimer(now);
    tryComplete();
    // Once back in the event loop more may come before the next look.
    m_drained = false;
}

void QueuedTransport::tryComplete()
{
    while (m_busy) {
        const FrameScan scan = scanReceivedFrame(m_buffer, m_current.expectedLength);
        const int length = scan.length;
        if (length == 0)
            return;
        if (!scan.crcGood || length <= 4) {
            ++m_repliesSeen;
            // Nothing of a garbled frame can be trusted, its length included: all of it goes.
            m_replyTimer->stop();
            ++m_counters.crcFailures;
            if (isLogged())
                emit logMessage(LinkText::rejected(m_buffer, LinkText::badCrc()));
            discardBuffer();
            if (m_current.retries < currentRetransmissionLimit())
                retransmit();
            else
                finishCurrent(false, LinkText::badCrc(), QByteArray());
            return;
        }
        const char* bytes = m_buffer.constData();
        const auto slave = static_cast<quint8>(bytes[0]);
        const ReplyCheck check =
            checkReply(slave, static_cast<quint8>(bytes[1]), bytes + 2, length - 4, m_current.frame);
        if (check.verdict == ReplyVerdict::Foreign) {
            // A frame of this slave answers one of the writes, if not this one.
            if (slave == m_current.slave) {
                ++m_repliesSeen;
                noteStrayFrame(m_buffer.left(length), slave);
            }
            dropForeignFrame(length, check.reason);
            continue;
        }
        ++m_repliesSeen;
        const double sinceWrite = double(m_stopwatch.nsecsElapsed()) / 1e6;
        m_counters.addRoundTrip(sinceWrite);
        learnFromReply(sinceWrite);
        // The reply's buffer is reused when its handler kept no copy.
        QByteArray reply = std::move(m_reply);
        if (reply.isDetached())
            reply.resize(length);
        else
            reply = QByteArray(length, Qt::Uninitialized);
        std::memcpy(reply.data(), bytes, size_t(length));
        discardBuffer();
        if (check.verdict == ReplyVerdict::Fail) {
            ++m_counters.exceptions;
            if (isLogged())
                emit logMessage(LinkText::rejected(reply, check.reason));
            finishCurrent(false, check.reason, QByteArray());
        } else {
            ++m_counters.replies;
            if (isLogged())
                logFrame(&LinkText::received, reply);
            finishCurrent(true, QString(), reply);
        }
        m_reply = std::move(reply);
        return;
    }
}

void QueuedTransport::armReplyTimer(qint64 now)
{
    // Starting and stopping a timer per frame was a good part of an exchange's cost.
    // A running timer fires at or before the deadline and is armed again from there.
    // A probe's short time-out must not wait behind a deadline armed for a longer one.
    const int timeout = currentTimeoutMs();
    if (!m_replyTimer->isActive() || m_replyTimerDue - now > timeout)
        startReplyTimer(timeout, now);
}

void QueuedTransport::startReplyTimer(int ms, qint64 now)
{
    // The timer's own remaining time walks its list and reads the clock again.
    m_replyTimer->start(ms);
    m_replyTimerDue = now + ms;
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
    const qint64 now = m_clock.elapsed();
    const qint64 left = currentTimeoutMs() - (now - m_replyDeadlineBase);
    startReplyTimer(int(std::max<qint64>(1, left)), now);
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
    discardBuffer();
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
    if (isLogged())
        emit logMessage(LinkText::error(reason));
    finishCurrent(false, reason, QByteArray());
}

void QueuedTransport::beginSettling(quint8 slave, int owed, bool cancelled)
{
    m_settling = true;
    m_settleSlave = slave;
    m_owed = owed;
    m_owedSince = m_firstWriteAt;
    discardBuffer();
    m_gapTimer->stop();
    const qint64 now = m_clock.elapsed();
    const qint64 quiet = now - m_lastActivity;
    qint64 wait = std::max<qint64>(kSettleQuietMs, m_settle.settleMs() - quiet);
    // A request given up before its time-out may still be answered in time.
    if (cancelled)
        wait = std::max<qint64>(wait, m_lastWriteAt + m_replyTimeoutMs - now);
    m_settleTimer->start(int(wait));
}

void QueuedTransport::learnFromReply(double sinceWriteMs)
{
    const double line = lineTimeMs(int(m_current.frame.size()) + m_current.expectedLength);
    if (m_current.retries == 0 || SettleTime::isPrompt(sinceWriteMs, line)) {
        // Prompt after a retransmission: the answer to that write, the earlier one lost.
        m_settle.replyInTime(sinceWriteMs, line);
    } else {
        // Too slow for the last write: it may well answer an earlier one, late.
        m_settle.lateReply(double(m_clock.elapsed() - m_firstWriteAt));
    }
    updateSettleTime();
}

void QueuedTransport::noteStrayFrame(const QByteArray& bytes, int slave)
{
    // A good frame that came for a request already ended: a late reply, counted from the
    // first write of the request that ended with replies owed.
    if (m_owedSince < 0)
        return;
    const FrameScan scan = scanReceivedFrame(bytes, 0);
    if (scan.length == 0 || !scan.crcGood)
        return;
    if (slave < 0)
        slave = static_cast<quint8>(bytes.at(0));
    if (slave != m_settleSlave)
        return;
    const qint64 lateness = m_clock.elapsed() - m_owedSince;
    if (lateness > m_replyTimeoutMs) {
        m_settle.lateReply(double(lateness));
        updateSettleTime();
    }
}

void QueuedTransport::updateSettleTime()
{
    m_counters.latestLateReplyMs = m_settle.latestLateMs();
    const int ms = m_settle.settleMs();
    if (ms == m_counters.settleMs)
        return;
    m_counters.settleMs = ms;
    emit settleTimeChanged(ms);
}

void QueuedTransport::drainSettling()
{
    while (!m_buffer.isEmpty()) {
        const FrameScan scan = scanReceivedFrame(m_buffer, 0);
        if (scan.length == 0)
            break;
        if (!scan.crcGood) {
            logRejected(m_buffer, LinkText::lateReply());
            discardBuffer();
            m_owed = std::max(0, m_owed - 1);
            break;
        }
        logRejected(m_buffer.left(scan.length), LinkText::lateReply());
        if (static_cast<quint8>(m_buffer.at(0)) == m_settleSlave) {
            m_owed = std::max(0, m_owed - 1);
            noteStrayFrame(m_buffer.left(scan.length), m_settleSlave);
        }
        m_buffer.remove(0, scan.length);
    }
    m_settleTimer->start(m_owed > 0 ? m_settle.settleMs() : kSettleQuietMs);
}

void QueuedTransport::onSettleElapsed()
{
    if (!m_buffer.isEmpty())
        logRejected(m_buffer, LinkText::lateReply());
    discardBuffer();
    m_settling = false;
    m_owed = 0;
    startNext();
}

void QueuedTransport::logFrame(void (*format)(QString&, const QByteArray&), const QByteArray& frame)
{
    // The line's buffer is taken out while the line is out: a line logged from one of its
    // receivers gets a buffer of its own.
    QString text = std::move(m_logLine);
    format(text, frame);
    emit logMessage(text);
    m_logLine = std::move(text);
}

void QueuedTransport::logRejected(const QByteArray& bytes, const QString& reason)
{
    ++m_counters.rejected;
    if (isLogged())
        emit logMessage(LinkText::rejected(bytes, reason));
}

bool QueuedTransport::isLogged() const
{
    // The log's text is most of a frame's cost; nobody listening, nobody pays.
    return isSignalConnected(logSignal());
}
