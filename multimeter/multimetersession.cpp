/*
 * Polls a set of meters once a second and samples them into rows, over one shared serial bus or
 * one TCP link per meter. The poll timer leads through pollRealtime and sendRequest to
 * decodeBlock, which refreshes m_meters; the sample timer leads through takeSample and
 * sampleOneMeter to appendRow, which writes to m_ledger. The ledger is matched by MeterKey, so
 * rows outlive a change of the meter list. Replies arrive later, so poll replies find their meter
 * by ticket and sample replies by key and link, while m_generation and m_samplePass discard
 * samples that are out of date.
 */
#include "multimetersession.h"

#include "multimeterrules.h"
#include "reconnector.h"
#include "rtuframe.h"
#include "serialtransport.h"
#include "tcptransport.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

MultiMeterSession::MultiMeterSession(QObject* parent)
    : QObject(parent)
    , m_serial(new SerialTransport(this))
    , m_serialReconnector(new Reconnector(this))
{
    connect(m_serial, &Transport::connectedChanged, this, [this](bool up) {
        onSerialChanged(up);
        // The zero timer delivers connectionChanged from the event loop, after the transport's own
        // signal has returned, so a listener does not run in the middle of the transport's state
        // change.
        QTimer::singleShot(0, this, &MultiMeterSession::connectionChanged);
    });
    connect(m_serialReconnector, &Reconnector::attemptDue, this, [this] {
        // A device that came back under the same name is opened again.
        if (!m_active || m_tcpMode)
            return;
        if (m_serial->open(m_serialPort, m_serialBaud, QSerialPort::NoParity))
            m_serialReconnector->stop();
        else
            m_serialReconnector->attemptFailed();
        emit reconnectStateChanged();
    });
}

MultiMeterSession::~MultiMeterSession()
{
    stopPolling();
    // Disconnected before closing, so that a connectedChanged raised by close no longer reaches a
    // session that is being destroyed.
    m_serial->disconnect(this);
    m_serial->close();
    for (const TcpSlot& s : qAsConst(m_tcpSlots)) {
        s.link->disconnect(this);
        s.link->close();
    }
}

void MultiMeterSession::setProfile(std::shared_ptr<DeviceProfile> profile)
{
    m_profile = std::move(profile);
    m_registers = m_profile ? m_profile->realtimeRegisters() : QVector<RegisterDef>();
    m_blocks = m_profile ? m_profile->units() : QVector<RegisterBlock>();
    // The cached frames encode the old blocks and would go on asking for them.
    m_requests.clear();
}

const QByteArray& MultiMeterSession::blockRequest(quint8 addr, int block)
{
    // One slot per quint8 value, so any address can index it; a meter's frames are built at its
    // first request and reused until setProfile.
    if (m_requests.isEmpty())
        m_requests.resize(256);
    QVector<QByteArray>& frames = m_requests[addr];
    if (frames.isEmpty()) {
        frames.reserve(m_blocks.size());
        for (const RegisterBlock& b : qAsConst(m_blocks))
            frames.append(buildReadRequest(addr, b.start, b.count));
    }
    return frames.at(block);
}

bool MultiMeterSession::isConnected() const
{
    if (!m_tcpMode)
        return m_serial->isOpen();
    return std::any_of(m_tcpSlots.cbegin(), m_tcpSlots.cend(), [](const TcpSlot& s) { return s.link->isOpen(); });
}

int MultiMeterSession::reconnectingCount() const
{
    if (!m_tcpMode)
        return m_serialReconnector->isActive() ? 1 : 0;
    return int(std::count_if(m_tcpSlots.cbegin(), m_tcpSlots.cend(),
                             [](const TcpSlot& s) { return s.reconnector->isActive(); }));
}

TcpTransport* MultiMeterSession::tcpLink(int index) const
{
    return index >= 0 && index < m_tcpSlots.size() ? m_tcpSlots.at(index).link : nullptr;
}

Transport* MultiMeterSession::linkOf(int index) const
{
    if (!validIndex(index))
        return nullptr;
    if (!m_tcpMode)
        return m_serial;
    return tcpLink(index);
}

int MultiMeterSession::indexOf(const MeterKey& key) const
{
    for (int i = 0; i < m_meters.size(); ++i) {
        if (meterKey(m_meters.at(i), m_tcpMode) == key)
            return i;
    }
    return -1;
}

int MultiMeterSession::runIndexOf(const MeterKey& key) const
{
    return int(m_ledgerKeys.indexOf(key));
}

int MultiMeterSession::onlineCount() const
{
    return int(std::count_if(m_meters.cbegin(), m_meters.cend(), [](const MeterDevice& m) { return m.online; }));
}

int MultiMeterSession::rowCount() const
{
    int n = 0;
    for (const MeterDevice& m : m_ledger)
        n += m.rows.size();
    return n;
}

QVector<SampleRow> MultiMeterSession::rowsOf(int index) const
{
    if (!validIndex(index))
        return {};
    // Positions in the meter list and in the ledger may differ, so the key leads from one to the
    // other; a meter that has not joined the run has no rows.
    const int r = runIndexOf(meterKey(m_meters.at(index), m_tcpMode));
    return r < 0 ? QVector<SampleRow>() : m_ledger.at(r).rows;
}

// m_tcpMode must already hold the new mode, as it decides which entries count as duplicates: on a
// bus, addresses 1, 2, 1 give two meters, the first 1 keeping its name. The fresh entries start
// offline and without values, while m_ledger is left alone.
void MultiMeterSession::resetMeters(const QVector<MeterDevice>& meters)
{
    ++m_generation;
    m_cycle = 0;
    m_rotation = 0;
    m_meters.clear();
    m_tickets.clear();
    for (const MeterDevice& given : meters) {
        // One address on a bus is one meter; over TCP each entry has a link of its own.
        if (!m_tcpMode && indexOf(meterKey(given, m_tcpMode)) >= 0)
            continue;
        MeterDevice m;
        m.addr = given.addr;
        m.name = given.name;
        m.host = given.host.trimmed();
        m.port = given.port;
        m_meters.append(m);
        m_tickets.append(newTicket());
    }
}

void MultiMeterSession::joinRun()
{
    // Meters join in list order, so that the export and the journal order them alike.
    for (const MeterDevice& m : qAsConst(m_meters)) {
        const MeterKey key = meterKey(m, m_tcpMode);
        const int r = runIndexOf(key);
        if (r >= 0) {
            // A meter already in the run takes over its new name only; its rows stay, and meters
            // no longer listed keep their entries as well.
            m_ledger[r].name = m.name;
            continue;
        }
        MeterDevice entry;
        entry.addr = m.addr;
        entry.name = m.name;
        entry.host = m.host;
        entry.port = m.port;
        m_ledger.append(entry);
        m_ledgerKeys.append(key);
    }
}

void MultiMeterSession::startPolling()
{
    if (m_polling)
        return;
    m_polling = true;
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(kMultiPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &MultiMeterSession::onPollTick);
    m_pollTimer->start();
    pollRealtime();
}

// Only new cycles stop: replies to requests already sent are still decoded when they come.
void MultiMeterSession::stopPolling()
{
    m_polling = false;
    delete m_pollTimer;
    m_pollTimer = nullptr;
}

void MultiMeterSession::onPollTick()
{
    // A cycle never starts while the previous one is still on the bus.
    if (!m_tcpMode && m_serial->pendingCount() > 0)
        return;
    pollRealtime();
}

int MultiMeterSession::replyIndex(const MeterKey& key, const QPointer<Transport>& link) const
{
    if (!link)
        return -1;
    if (!m_tcpMode) {
        const int i = indexOf(key);
        return i >= 0 && link.data() == m_serial ? i : -1;
    }
    // Over TCP the link is the meter's own: it tells the meter even when the list holds
    // the same endpoint twice.
    for (int i = 0; i < m_tcpSlots.size(); ++i) {
        // Slots and meters share their positions; the key is compared too, so a slot whose meter
        // has changed does not take the reply.
        if (m_tcpSlots.at(i).link == link.data())
            return meterKey(m_meters.at(i), true) == key ? i : -1;
    }
    return -1;
}

int MultiMeterSession::ticketIndex(quint32 ticket, int hint) const
{
    // The hint is the position at sending time and saves the search while the list is unchanged;
    // -1 means the ticket is no longer in the list.
    if (hint >= 0 && hint < m_tickets.size() && m_tickets.at(hint) == ticket)
        return hint;
    return int(m_tickets.indexOf(ticket));
}

void MultiMeterSession::pollRealtime()
{
    if (m_meters.isEmpty() || !m_profile)
        return;
    const int c = ++m_cycle;
    bool changed = false;
    for (int i = 0; i < m_meters.size(); ++i) {
        MeterDevice& m = m_meters[i];
        Transport* link = linkOf(i);
        if (link && link->isOpen()) {
            if (!shouldPollMeter(!m_tcpMode, link->pendingCount(), m.online, m.failCount, i, c))
                continue;
            // Small enough for the handlers to be kept without an allocation per request.
            const quint32 ticket = m_tickets.at(i);
            const quint16 hint = quint16(i);
            for (int b = 0; b < m_blocks.size(); ++b) {
                const quint16 block = quint16(b);
                sendRequest(
                    i, b, [this, ticket, hint, block](const QByteArray& reply) { onPollReply(ticket, hint, block, reply); },
                    [this, ticket, hint](const QString&) { onPollFailed(ticket, hint); });
            }
        } else if (m.online) {
            m.online = false;
            changed = true;
        }
    }
    if (changed)
        emit onlineCountChanged();
}

void MultiMeterSession::onPollReply(quint32 ticket, int hint, int block, const QByteArray& reply)
{
    const int at = ticketIndex(ticket, hint);
    if (at >= 0 && block < m_blocks.size())
        decodeBlock(reply, m_blocks.at(block).start, at);
}

void MultiMeterSession::onPollFailed(quint32 ticket, int hint)
{
    const int index = ticketIndex(ticket, hint);
    if (index < 0)
        return;
    MeterDevice& m = m_meters[index];
    ++m.failCount;
    // Each failed block request counts, so a profile with three blocks can reach the limit in a
    // single cycle; the online test keeps later failures from signalling again.
    if (m.failCount >= kOfflineFailLimit && m.online) {
        m.online = false;
        emit onlineCountChanged();
    }
}

void MultiMeterSession::sendRequest(int index, int block, ResponseHandler onResponse, ErrorHandler onError)
{
    Transport* link = linkOf(index);
    if (!link)
        return;
    link->request(blockRequest(m_meters.at(index).addr, block), std::move(onResponse), std::move(onError));
}

// Poll and sample replies both end here, so a sample's answer also brings a meter back online.
void MultiMeterSession::decodeBlock(const QByteArray& reply, quint16 start, int index)
{
    if (!m_profile || !validIndex(index))
        return;
    MeterDevice& m = m_meters[index];
    // Failures count from the last answer: a few time-outs hours apart never add up.
    m.failCount = 0;
    if (!m.online) {
        m.online = true;
        emit onlineCountChanged();
    }
    decodeBlockValues(reply, start, m_registers, &m.values);
}

bool MultiMeterSession::startSampling(int intervalSeconds)
{
    if (!isConnected())
        return false;
    // Starting again discards the previous run's rows, so they have to be exported before.
    m_ledger.clear();
    m_ledgerKeys.clear();
    joinRun();
    m_sampling = true;
    // Replies and retries from an earlier run carry the old pass and cannot add rows to this one.
    ++m_samplePass;
    delete m_sampleTimer;
    // Zero or less rotates: each 100 ms tick samples one meter, so ten meters get a turn each
    // second.
    m_rotating = intervalSeconds <= 0;
    m_sampleTimer = new QTimer(this);
    m_sampleTimer->setInterval(m_rotating ? kRotateSampleTickMs : sampleIntervalMs(intervalSeconds));
    connect(m_sampleTimer, &QTimer::timeout, this, &MultiMeterSession::takeSample);
    m_sampleTimer->start();
    takeSample();
    return true;
}

void MultiMeterSession::stopSampling()
{
    // Retries still waiting return early on the changed pass without removing their key, so the
    // list is emptied here; a key left behind would make deferSample ignore that meter in the next
    // run.
    m_deferredSamples.clear();
    ++m_samplePass;
    m_sampling = false;
    m_rotating = false;
    delete m_sampleTimer;
    m_sampleTimer = nullptr;
}

void MultiMeterSession::takeSample()
{
    if (!m_sampling || !isConnected())
        return;
    // On the shared bus a tick that finds requests pending is skipped before the rotation moves,
    // so the meter keeps its turn; over TCP each link is judged on its own in sampleOneMeter.
    if (!m_tcpMode && m_serial->pendingCount() > 0)
        return;
    const int n = m_meters.size();
    if (n == 0)
        return;
    if (m_rotating) {
        const int r = m_rotation % n;
        m_rotation = (r + 1) % n;
        sampleOneMeter(r);
        return;
    }
    for (int i = 0; i < n; ++i)
        sampleOneMeter(i);
}

void MultiMeterSession::sampleOneMeter(int index)
{
    Transport* link = linkOf(index);
    if (!m_profile || !link || !link->isOpen())
        return;
    const MeterKey key = meterKey(m_meters.at(index), m_tcpMode);
    if (m_tcpMode && link->pendingCount() > 0) {
        deferSample(key);
        return;
    }
    const int generation = m_generation;
    const int pass = m_samplePass;
    const QPointer<Transport> via(link);
    // Shared by the handlers of all blocks: with three blocks it goes 3, 2, 1, 0, and the last
    // answer adds the row, whatever their order.
    auto pending = std::make_shared<int>(m_blocks.size());
    for (int b = 0; b < m_blocks.size(); ++b) {
        const quint16 start = m_blocks.at(b).start;
        // No error handler: a sample with an unanswered block produces no row.
        sendRequest(index, b,
                    [this, generation, pass, start, key, via, pending](const QByteArray& reply) {
                        if (generation != m_generation || pass != m_samplePass || !m_sampling)
                            return;
                        const int at = replyIndex(key, via);
                        if (at < 0)
                            return;
                        decodeBlock(reply, start, at);
                        if (--*pending == 0)
                            appendRow(at);
                    },
                    {});
    }
}

void MultiMeterSession::appendRow(int index)
{
    const MeterDevice& m = m_meters.at(index);
    if (m.values.isEmpty())
        return;
    const MeterKey key = meterKey(m, m_tcpMode);
    // A meter added to the list during the run has no ledger entry yet.
    if (runIndexOf(key) < 0)
        joinRun();
    const int r = runIndexOf(key);
    SampleRow row;
    row.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    row.values = sampleValueTexts(m_registers, m.values);
    // The label counts by list position, the export name among the unnamed ledger entries: a named
    // meter followed by an unnamed one gives number 2 in the label and 1 in the export.
    row.label = meterLabel(m.name, index + 1, m.addr);
    row.exportName = multiExportName(m_ledger, r);
    QVector<SampleRow>& rows = m_ledger[r].rows;
    // Rows of a meter share one copy of its names while they stay the same.
    if (!rows.isEmpty() && rows.last().label == row.label && rows.last().exportName == row.exportName) {
        row.label = rows.last().label;
        row.exportName = rows.last().exportName;
    }
    rows.append(row);
    // The index sent is the ledger's, not the meter list's.
    emit sampleTaken(r, row);
}

// Tries the sample again after kSampleRetryMs; m_deferredSamples holds a key at most once, so
// ticks that come meanwhile add no second retry.
void MultiMeterSession::deferSample(const MeterKey& key)
{
    // The poll and sample timers of the same period keep their phase: a sample tick that
    // falls on the poll exchange would find the link busy on every tick and never sample.
    // So the sample waits for the link instead of being dropped.
    if (m_deferredSamples.contains(key))
        return;
    m_deferredSamples.append(key);
    const int generation = m_generation;
    const int pass = m_samplePass;
    QTimer::singleShot(kSampleRetryMs, this, [this, generation, pass, key] {
        if (generation != m_generation || pass != m_samplePass)
            return;
        // Removed before sampling, since a link that is still busy defers the meter again, and the
        // contains test would otherwise refuse it.
        m_deferredSamples.removeAll(key);
        const int index = indexOf(key);
        if (m_sampling && index >= 0)
            sampleOneMeter(index);
    });
}

// The ledger entries and keys stay, so a running sampling goes on with the same indexes and the
// same numbers for unnamed meters.
void MultiMeterSession::clearRows()
{
    for (MeterDevice& m : m_ledger)
        m.rows.clear();
}
