#pragma once

#include "faultinjector.h"
#include "rturequestframer.h"

#include <QObject>
#include <QPointer>
#include <QQueue>
#include <functional>

class MeterBus;
class QIODevice;
class QTimer;

struct SessionSettings
{
    QString name;                   // endpoint shown in the request log
    int gapMs = 20;                 // silence that ends a frame
    bool verbose = false;
    bool closable = false;          // a TCP connection may be closed by a fault
    std::function<double()> clock;  // seconds since the simulator started
    // Non-empty: why the meter cannot make out the line now (a speed other than its own);
    // every request is then left unanswered.
    std::function<QString()> lineFault;
};

// One byte stream from a master (a TCP connection or the serial line): frames the
// requests, answers them one after the other as a half-duplex slave does, and carries
// out the fault plan of each reply.
class SimSession : public QObject
{
    Q_OBJECT
public:
    SimSession(QIODevice* device, MeterBus* bus, FaultInjector* faults, const SessionSettings& settings,
               QObject* parent = nullptr);

    int repliesSent() const { return m_replies; }

private:
    void onReadyRead();
    void onGapElapsed();
    void enqueue(const QList<QByteArray>& frames);
    void processNext();
    void writeDueChunks(bool delayElapsed);
    void onChunkDue();
    void finishReply();
    void log(const QString& line) const;

    QPointer<QIODevice> m_device;
    MeterBus* m_bus = nullptr;
    FaultInjector* m_faults = nullptr;
    SessionSettings m_settings;
    RtuRequestFramer m_framer;
    QTimer* m_gapTimer = nullptr;
    QQueue<QByteArray> m_requests;
    ReplyPlan m_plan;
    int m_nextChunk = 0;
    bool m_busy = false;
    int m_replies = 0;
};
