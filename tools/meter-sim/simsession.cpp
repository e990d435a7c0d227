/*
 * Turns bytes read from a device into Modbus replies written back to it. Incoming data goes
 * through the framer into a request queue, and processNext takes requests from there one at a
 * time, asks the bus for a reply and plans its chunks. A chunk without delay is written at once; a
 * delayed one parks the session on a timer with m_busy set, and onChunkDue later resumes both the
 * reply and the queue. The fault injector may be null, in which case replies go out whole.
 */
#include "simsession.h"

#include "meterbus.h"

#include <QAbstractSocket>
#include <QIODevice>
#include <QTextStream>
#include <QTimer>

SimSession::SimSession(QIODevice* device, MeterBus* bus, FaultInjector* faults, const SessionSettings& settings,
                       QObject* parent)
    : QObject(parent)
    , m_device(device)
    , m_bus(bus)
    , m_faults(faults)
    , m_settings(settings)
{
    m_gapTimer = new QTimer(this);
    m_gapTimer->setSingleShot(true);
    m_gapTimer->setInterval(m_settings.gapMs);
    connect(m_gapTimer, &QTimer::timeout, this, &SimSession::onGapElapsed);
    connect(device, &QIODevice::readyRead, this, &SimSession::onReadyRead);
    // Bytes that arrived before the connect above may bring no further readyRead, so they are
    // picked up from the event loop, after the constructor has returned.
    if (device->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &SimSession::onReadyRead);
}

void SimSession::log(const QString& line) const
{
    if (!m_settings.verbose)
        return;
    QTextStream err(stderr);
    err << "[" << m_settings.name << "] " << line << Qt::endl;
}

void SimSession::onReadyRead()
{
    if (!m_device)
        return;
    const QByteArray bytes = m_device->readAll();
    if (bytes.isEmpty())
        return;
    enqueue(m_framer.feed(bytes));
    // Starting a running timer restarts it, so the gap is measured from the last bytes received,
    // not from the start of the frame.
    if (m_framer.pending() > 0)
        m_gapTimer->start();
}

void SimSession::onGapElapsed()
{
    // Must be read before flush. With 10 bytes pending and flushed frames of 8 bytes in total, 2
    // are logged as noise.
    const int left = m_framer.pending();
    const QList<QByteArray> frames = m_framer.flush();
    int used = 0;
    for (const QByteArray& f : frames)
        used += f.size();
    if (left > used)
        log(QStringLiteral("skipped %1 bytes of noise").arg(left - used));
    enqueue(frames);
}

void SimSession::enqueue(const QList<QByteArray>& frames)
{
    for (const QByteArray& f : frames)
        m_requests.enqueue(f);
    processNext();
}

void SimSession::processNext()
{
    // m_busy stays set while a chunk waits for its delay; requests arriving meanwhile only join
    // the queue, so replies never interleave.
    while (!m_busy && !m_requests.isEmpty() && m_device) {
        const QByteArray request = m_requests.dequeue();
        if (m_settings.lineFault) {
            const QString fault = m_settings.lineFault();
            if (!fault.isEmpty()) {
                log(fault);
                continue;
            }
        }
        // The clock moves before the request is handled, so the reply reflects the present moment
        // even if the request sat in the queue.
        if (m_settings.clock)
            m_bus->advanceTo(m_settings.clock());
        const BusOutcome outcome = m_bus->handle(request, m_faults);
        if (!outcome.answered) {
            log(outcome.summary);
            continue;
        }
        if (m_faults) {
            m_plan = m_faults->plan(outcome.reply);
        } else {
            m_plan = ReplyPlan();
            m_plan.chunks.append(ReplyChunk{outcome.reply, 0});
        }
        QStringList notes;
        if (m_plan.dropped)
            notes << QStringLiteral("dropped");
        if (m_plan.corrupted)
            notes << QStringLiteral("bad CRC");
        if (m_plan.garbage)
            notes << QStringLiteral("garbage appended");
        if (m_plan.chunks.size() > 1)
            notes << QStringLiteral("split in %1").arg(m_plan.chunks.size());
        if (!m_plan.chunks.isEmpty() && m_plan.chunks.first().delayMs > 0)
            notes << QStringLiteral("delayed %1 ms").arg(m_plan.chunks.first().delayMs);
        log(outcome.summary + (notes.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(notes.join(QStringLiteral(", ")))));
        if (!outcome.state.isEmpty())
            log(outcome.state);
        // A dropped reply leaves m_busy clear and is not counted in m_replies, so it does not
        // bring a planned close nearer.
        if (m_plan.dropped)
            continue;
        // Set before writing, because a reply without delays finishes inside the call and clears
        // the flag again, which lets this loop go on.
        m_busy = true;
        m_nextChunk = 0;
        writeDueChunks(false);
    }
}

// Writes the reply's chunks up to the next one that must wait. Queued requests are
// answered by the loop in processNext, never from here: a burst of requests read at
// once must not nest one call level per request.
void SimSession::writeDueChunks(bool delayElapsed)
{
    while (m_nextChunk < m_plan.chunks.size()) {
        const ReplyChunk& chunk = m_plan.chunks.at(m_nextChunk);
        if (chunk.delayMs > 0 && !delayElapsed) {
            QTimer::singleShot(chunk.delayMs, this, &SimSession::onChunkDue);
            return;
        }
        // The elapsed delay covers one chunk only. With delays 0, 30 and 20, the first chunk goes
        // out at once, the second after 30 ms and the third 20 ms after that.
        delayElapsed = false;
        if (!m_device) {
            m_busy = false;
            return;
        }
        m_device->write(chunk.bytes);
        ++m_nextChunk;
    }
    finishReply();
}

void SimSession::onChunkDue()
{
    writeDueChunks(true);
    // If a later chunk is still waiting, m_busy makes this call do nothing.
    processNext();
}

void SimSession::finishReply()
{
    m_busy = false;
    ++m_replies;
    if (m_settings.closable && m_faults && m_faults->closeAfter(m_replies)) {
        log(QStringLiteral("closing the connection after %1 replies").arg(m_replies));
        // Emptying the queue ends the loop in processNext, so requests already read get no answer
        // once the close has begun.
        m_requests.clear();
        if (auto* socket = qobject_cast<QAbstractSocket*>(m_device.data()))
            socket->disconnectFromHost();
        else if (m_device)
            m_device->close();
    }
}
