#include "queuedtransport.h"

#include <QIODevice>
#include <QTimer>

QueuedTransport::QueuedTransport(bool logEveryWrite, QObject* parent)
    : Transport(parent)
    , m_replyTimer(new QTimer(this))
    , m_logEveryWrite(logEveryWrite)
{
    m_replyTimer->setSingleShot(true);
    m_replyTimer->setInterval(m_replyTimeoutMs);
    // A coarse timer may fire up to 5 % early; the retransmission timing is part of the protocol.
    m_replyTimer->setTimerType(Qt::PreciseTimer);
    connect(m_replyTimer, &QTimer::timeout, this, &QueuedTransport::onTimeout);
}

QueuedTransport::~QueuedTransport() = default;

bool QueuedTransport::request(const QByteArray& frame, ResponseHandler onResponse, ErrorHandler onError)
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
    m_queue.push_back(std::move(pending));
    if (!m_busy)
        startNext();
    return true;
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
        m_busy = false;
        m_buffer.clear();
    }
    m_current = PendingRequest();
}

void QueuedTransport::resetQueue()
{
    m_replyTimer->stop();
    m_queue.clear();
    m_current = PendingRequest();
    m_busy = false;
    m_buffer.clear();
}

void QueuedTransport::onTimeout()
{
    if (!m_busy) {
        startNext();
        return;
    }
    // Only a real time-out counts; the 30 ms follow-up of the previous exchange can
    // arrive while this request's reply timer still runs, even after two quick CRC
    // retransmissions, and must not end the last one early.
    if (m_stopwatch.elapsed() <= kEarlyTimeoutMs)
        return;
    if (m_current.retries < m_retransmissionLimit)
        retransmit();
    else
        failCurrent(LinkText::timeout());
}

void QueuedTransport::startNext()
{
    if (m_queue.empty() || !isOpen())
        return;
    QIODevice* dev = device();
    if (dev->bytesAvailable() > 0)
        dev->readAll();
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    m_busy = true;
    m_buffer.clear();
    sendCurrent(true);
}

void QueuedTransport::sendCurrent(bool firstWrite)
{
    writeFrame(m_current.frame);
    m_stopwatch.restart();
    if (firstWrite || m_logEveryWrite)
        emit logMessage(LinkText::sent(m_current.frame));
    m_replyTimer->start(m_replyTimeoutMs);
}

void QueuedTransport::retransmit()
{
    ++m_current.retries;
    m_buffer.clear();
    sendCurrent(false);
}

void QueuedTransport::onReadyRead()
{
    const QByteArray bytes = device()->readAll();
    if (!m_busy) {
        m_buffer.clear();
        return;
    }
    m_buffer += bytes;
    m_replyTimer->start(m_replyTimeoutMs);
    tryComplete();
}

void QueuedTransport::tryComplete()
{
    const int length = completeReplyLength(m_buffer, m_current.expectedLength);
    if (length == 0)
        return;
    const QByteArray reply = m_buffer.left(length);
    m_buffer.clear();
    m_replyTimer->stop();
    const RtuFrame frame = parseRtuFrame(reply);
    if (!frame.valid && m_current.retries < m_retransmissionLimit) {
        retransmit();
        return;
    }

    // Everything the handlers may touch is settled first: they may queue, cancel or
    // close on this link.
    m_busy = false;
    ResponseHandler onResponse = std::move(m_current.onResponse);
    ErrorHandler onError = std::move(m_current.onError);
    const quint8 function = m_current.function;
    m_current = PendingRequest();

    const QString reason = replyError(frame, function);
    if (reason.isEmpty()) {
        emit logMessage(LinkText::received(reply));
        if (onResponse)
            onResponse(reply);
    } else if (onError) {
        onError(reason);
    }
    QTimer::singleShot(kRequestGapMs, Qt::PreciseTimer, this, &QueuedTransport::onTimeout);
}

void QueuedTransport::failCurrent(const QString& reason)
{
    m_busy = false;
    ErrorHandler onError = std::move(m_current.onError);
    m_current = PendingRequest();
    m_buffer.clear();
    if (onError)
        onError(reason);
    emit logMessage(LinkText::error(reason));
    onTimeout();
}
