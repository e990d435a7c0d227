#pragma once

#include "linkcounters.h"
#include "linkrules.h"
#include "pendingrequest.h"
#include "settletime.h"
#include "transport.h"

#include <QElapsedTimer>
#include <deque>

class QIODevice;
class QTimer;

// The queue and reply logic that the serial and the TCP link share: one request in
// flight, time-out with retransmission, reply matching and the gap between exchanges.
// A subclass owns the device and says how a frame is written.
//
// A reply is taken only when it belongs to the request in flight (checkReply); any other
// frame is logged and dropped. Modbus RTU carries no transaction number, so after a
// request that ended with replies still owed (unanswered writes of a time-out, a
// retransmission or a cancelled request) the link writes nothing until those replies are
// in or the line has stayed quiet (kSettleQuietMs, kLateReplyWaitMs): a late reply of one
// block is never handed to the next request for a block of the same length.
class QueuedTransport : public Transport
{
    Q_OBJECT
public:
    ~QueuedTransport() override;

    QString lastError() const override { return m_lastError; }
    bool request(const QByteArray& frame, ResponseHandler onResponse, ErrorHandler onError) override;
    int pendingCount() const override;
    // One exchange that looks for a meter: written once, given up after timeoutMs, and
    // followed by no wait for a late reply. The next probe goes to another address, and
    // a late reply never matches a request for another slave.
    bool probe(const QByteArray& frame, int timeoutMs, ResponseHandler onResponse, ErrorHandler onError);
    void cancelPending() override;

    // Since the link was last opened.
    const LinkCounters& counters() const { return m_counters; }
    void resetCounters()
    {
        // The settle time is what the link has learnt, not a count: it stays.
        const int settle = m_counters.settleMs;
        const double late = m_counters.latestLateReplyMs;
        m_counters = LinkCounters();
        m_counters.settleMs = settle;
        m_counters.latestLateReplyMs = late;
    }
    // The wait for a reply (kReplyTimeoutMs unless set): a slow gateway or a test line.
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }

signals:
    // The wait for late replies after an unanswered request changed (SettleTime).
    void settleTimeChanged(int ms);

protected:
    explicit QueuedTransport(QObject* parent);

    virtual QIODevice* device() const = 0;
    // Write and flush.
    virtual void writeFrame(const QByteArray& frame) = 0;
    // A read of the device failed (the peer closed it, for one).
    virtual void readFailed() {}
    // How long bytes take on the line; nothing on a network.
    virtual double lineTimeMs(int bytes) const
    {
        Q_UNUSED(bytes);
        return 0;
    }

    // Drops the queue, the request in flight and any settling without calling handlers.
    void resetQueue();
    void setLastError(const QString& text) { m_lastError = text; }

protected slots:
    void onReadyRead();
    // The reply time-out; with nothing in flight it starts the oldest queued request
    // when the link may write.
    void onTimeout();

private slots:
    void onGapElapsed();
    void onSettleElapsed();

private:
    bool enqueue(const QByteArray& frame, ResponseHandler onResponse, ErrorHandler onError, int timeoutMs,
                 bool probe);
    int currentTimeoutMs() const;
    int currentRetransmissionLimit() const;
    bool mayStart() const;
    bool isLogged() const;
    // Appends what the device holds to the receive buffer; returns the count.
    qint64 readDevice();
    void discardBuffer();
    void startNext();
    void sendCurrent();
    void retransmit();
    void armReplyTimer(qint64 now);
    void startReplyTimer(int ms, qint64 now);
    void tryComplete();
    void dropForeignFrame(int length, const QString& reason);
    void logRejected(const QByteArray& bytes, const QString& reason);
    void logFrame(void (*format)(QString&, const QByteArray&), const QByteArray& frame);
    void finishCurrent(bool ok, const QString& reason, const QByteArray& reply);
    void failCurrent(const QString& reason);
    void beginSettling(quint8 slave, int owed, bool cancelled = false);
    void learnFromReply(double sinceWriteMs);
    // slave < 0: take it from the frame.
    void noteStrayFrame(const QByteArray& bytes, int slave);
    void updateSettleTime();
    void drainSettling();
    int owedReplies() const;

    QTimer* m_replyTimer = nullptr;
    QTimer* m_gapTimer = nullptr;
    QTimer* m_settleTimer = nullptr;
    std::deque<PendingRequest> m_queue;
    PendingRequest m_current;
    bool m_busy = false;
    QByteArray m_buffer;
    QByteArray m_reply;             // buffers kept for the next reply and log line
    QString m_logLine;
    int m_replyTimeoutMs = kReplyTimeoutMs;
    int m_retransmissionLimit = kMaxRetransmissions;
    QString m_lastError;
    QElapsedTimer m_stopwatch;      // since the frame in flight was last written
    QElapsedTimer m_clock;          // monotonic, for the deadlines below
    qint64 m_replyDeadlineBase = 0; // the reply time-out runs from here
    qint64 m_replyTimerDue = 0;     // when the reply timer, if running, fires
    qint64 m_frameDeadlineBase = 0; // ... and from here again when the frame being received is dropped
    qint64 m_lastActivity = 0;      // last write or received chunk
    int m_repliesSeen = 0;          // frames of the request's slave since its first write, bad CRC included
    bool m_settling = false;
    quint8 m_settleSlave = 0;
    int m_owed = 0;
    bool m_drained = false;         // the device was read to its end just now
    qint64 m_firstWriteAt = 0;      // of the request in flight
    qint64 m_lastWriteAt = 0;
    qint64 m_owedSince = -1;        // first write of the last request that ended with replies owed
    SettleTime m_settle;
    LinkCounters m_counters;
};
