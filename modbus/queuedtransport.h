#pragma once

#include "linkrules.h"
#include "pendingrequest.h"
#include "transport.h"

#include <QElapsedTimer>
#include <deque>

class QIODevice;
class QTimer;

// The queue and reply logic that the serial and the TCP link share: one request in
// flight, time-out with retransmission, reply examination and the gap between
// exchanges. A subclass owns the device and says how a frame is written.
class QueuedTransport : public Transport
{
    Q_OBJECT
public:
    ~QueuedTransport() override;

    QString lastError() const override { return m_lastError; }
    bool request(const QByteArray& frame, ResponseHandler onResponse, ErrorHandler onError) override;
    int pendingCount() const override;
    void cancelPending() override;

protected:
    // logEveryWrite: the TCP link logs each retransmission with "[发] %1", the serial
    // link only the first write.
    QueuedTransport(bool logEveryWrite, QObject* parent);

    virtual QIODevice* device() const = 0;
    // Write and flush.
    virtual void writeFrame(const QByteArray& frame) = 0;

    // Drops the queue and the request in flight without calling handlers.
    void resetQueue();
    void setLastError(const QString& text) { m_lastError = text; }

protected slots:
    void onReadyRead();
    // Both the reply time-out and "start the next request": with nothing in flight it
    // starts the oldest queued request.
    void onTimeout();

private:
    void startNext();
    void sendCurrent(bool firstWrite);
    void retransmit();
    void tryComplete();
    void failCurrent(const QString& reason);

    QTimer* m_replyTimer = nullptr;
    std::deque<PendingRequest> m_queue;
    PendingRequest m_current;
    bool m_busy = false;
    QByteArray m_buffer;
    int m_replyTimeoutMs = kReplyTimeoutMs;
    int m_retransmissionLimit = kMaxRetransmissions;
    QString m_lastError;
    QElapsedTimer m_stopwatch;
    const bool m_logEveryWrite;
};
