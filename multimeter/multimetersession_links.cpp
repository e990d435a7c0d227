/*
 * Keeps one transport per meter in TCP mode, or one shared bus in serial mode, and turns their
 * signals into session state. In TCP mode m_meters, m_tickets and m_tcpSlots run in parallel by
 * index, so an edit changes them together, while link callbacks find their slot by link pointer.
 * Results of connectTcp are gathered in onTcpAttemptFinished until m_connecting drops; later
 * results and losses go to the slot's Reconnector through onTcpReconnectFinished and
 * onTcpLinkChanged. Callbacks left over from before a disconnect are turned away by comparing
 * m_generation or testing m_active.
 */
#include "multimetersession.h"

#include "commlog.h"
#include "multimeterrules.h"
#include "reconnector.h"
#include "serialtransport.h"
#include "tcptransport.h"

#include <QTimer>

// The session's links: opening the bus or the TCP links, reconnecting a lost link, and
// the edits of the meter list while connected.

bool MultiMeterSession::openSerial(const QString& portName, int baudRate, const QVector<MeterDevice>& meters)
{
    // Reconnecting stops even if the open below fails; a failed open returns before m_active, the
    // stored port or the meter list changes.
    m_serialReconnector->stop();
    if (!m_serial->open(portName, baudRate, QSerialPort::NoParity))
        return false;
    m_serialPort = portName;
    m_serialBaud = baudRate;
    m_active = true;
    resetMeters(meters);
    // A disconnect during the delay bumps m_generation, so the timer finds a mismatch and starts
    // nothing.
    const int generation = m_generation;
    QTimer::singleShot(kSerialPollStartDelayMs, this, [this, generation] {
        if (generation == m_generation && isConnected())
            startPolling();
    });
    return true;
}

// While m_active is false the signal is ignored, so the close in disconnectAll does not count as a
// loss. A loss takes every meter offline because they share the bus; a return marks none online
// here.
void MultiMeterSession::onSerialChanged(bool up)
{
    if (m_tcpMode || !m_active)
        return;
    if (up) {
        m_serialReconnector->stop();
    } else {
        for (MeterDevice& m : m_meters)
            m.online = false;
        if (!m_serialReconnector->isActive())
            m_serialReconnector->start();
        emit onlineCountChanged();
    }
    emit reconnectStateChanged();
}

// The Reconnector is a child of the link, so deleting the link in dropTcpSlot removes both.
MultiMeterSession::TcpSlot MultiMeterSession::makeTcpSlot()
{
    TcpSlot slot;
    auto* link = new TcpTransport(this);
    slot.link = link;
    slot.reconnector = new Reconnector(link);
    const int generation = m_generation;
    connect(link, &Transport::connectedChanged, this, [this, link](bool up) {
        onTcpLinkChanged(link, up);
        QTimer::singleShot(0, this, &MultiMeterSession::connectionChanged);
    });
    connect(link, &Transport::logMessage, this, [](const QString& text) { appendLog(text); });
    connect(link, &TcpTransport::connectFinished, this, [this, generation, link](bool ok) {
        if (m_connecting)
            onTcpAttemptFinished(generation);
        else
            onTcpReconnectFinished(link, ok);
    });
    connect(slot.reconnector, &Reconnector::attemptDue, this, [this, link] {
        // The index is looked up when the attempt is due, because replaceMeters may have moved the
        // link to another place since.
        for (int i = 0; i < m_tcpSlots.size(); ++i) {
            if (m_tcpSlots.at(i).link == link) {
                link->beginConnect(m_meters.at(i).host, m_meters.at(i).port);
                return;
            }
        }
    });
    return slot;
}

// The session's connections are cut before close(), so that closing is not taken for a lost link
// and no reconnect starts. deleteLater keeps the object valid if one of its own signals is still
// being delivered.
void MultiMeterSession::dropTcpSlot(const TcpSlot& slot)
{
    slot.reconnector->stop();
    slot.link->disconnect(this);
    slot.link->close();
    slot.link->deleteLater();
}

void MultiMeterSession::connectTcp(const QVector<MeterDevice>& meters)
{
    closeLinks();
    resetMeters(meters);
    m_active = true;
    m_connecting = true;
    const int generation = m_generation;
    // All slots exist before the first attempt starts, since onTcpAttemptFinished reads a slot for
    // each meter.
    for (int i = 0; i < m_meters.size(); ++i)
        m_tcpSlots.append(makeTcpSlot());
    // Started together so that unreachable meters wait out one connect wait, not one each.
    for (int i = 0; i < m_meters.size(); ++i)
        m_tcpSlots.at(i).link->beginConnect(m_meters.at(i).host, m_meters.at(i).port);
    // Without meters no link will ever report, so the attempt is ended here.
    if (m_meters.isEmpty())
        onTcpAttemptFinished(generation);
}

// Runs once per link result and goes on only when no link is still connecting; clearing
// m_connecting then sends later results to onTcpReconnectFinished.
void MultiMeterSession::onTcpAttemptFinished(int generation)
{
    if (generation != m_generation || !m_connecting)
        return;
    for (const TcpSlot& s : qAsConst(m_tcpSlots)) {
        if (s.link->isConnecting())
            return;
    }
    m_connecting = false;
    QStringList failures;
    for (int i = 0; i < m_meters.size(); ++i) {
        MeterDevice& m = m_meters[i];
        if (m_tcpSlots.at(i).link->isOpen()) {
            m.online = true;
        } else {
            // The multi-argument arg() fills all places in one pass, so a "%2" inside a meter name
            // stays as it is.
            failures << QStringLiteral("%1 (%2:%3)").arg(m.name, m.host, QString::number(m.port));
        }
    }
    emit onlineCountChanged();
    emit connectionChanged();
    emit tcpConnectFinished(failures);
    // The page may have disconnected from inside its handler.
    if (generation != m_generation || !isConnected())
        return;
    // A meter that was not reachable yet joins when it comes up.
    for (const TcpSlot& s : qAsConst(m_tcpSlots)) {
        // Reached only when at least one link is open; if every meter failed, no reconnecting
        // starts.
        if (!s.link->isOpen())
            s.reconnector->start();
    }
    emit reconnectStateChanged();
    startPolling();
}

// Ignored during connectTcp, whose outcome onTcpAttemptFinished sets for all meters at once. A
// link that comes up only ends its reconnect schedule; the meter is not marked online here.
void MultiMeterSession::onTcpLinkChanged(TcpTransport* link, bool up)
{
    if (!m_active || m_connecting)
        return;
    for (int i = 0; i < m_tcpSlots.size(); ++i) {
        const TcpSlot& s = m_tcpSlots.at(i);
        if (s.link != link)
            continue;
        if (up) {
            s.reconnector->stop();
        } else {
            if (m_meters.at(i).online) {
                m_meters[i].online = false;
                emit onlineCountChanged();
            }
            // A failed attempt reports the link down too; the schedule goes on from there.
            if (!s.reconnector->isActive())
                s.reconnector->start();
        }
        emit reconnectStateChanged();
        return;
    }
}

// A failure either advances a running schedule or starts one; the latter serves a meter added by
// replaceMeters whose first attempt failed.
void MultiMeterSession::onTcpReconnectFinished(TcpTransport* link, bool ok)
{
    if (!m_active)
        return;
    for (const TcpSlot& s : qAsConst(m_tcpSlots)) {
        if (s.link != link)
            continue;
        if (ok)
            s.reconnector->stop();
        else if (s.reconnector->isActive())
            s.reconnector->attemptFailed();
        else
            s.reconnector->start();
        emit reconnectStateChanged();
        return;
    }
}

void MultiMeterSession::closeLinks()
{
    m_serialReconnector->stop();
    m_serial->close();
    for (const TcpSlot& s : qAsConst(m_tcpSlots))
        dropTcpSlot(s);
    m_tcpSlots.clear();
}

void MultiMeterSession::disconnectAll()
{
    // The generation and m_active change before the links close, so that pending timers and the
    // signals of closing links find the session inactive. The run's ledger is not touched here.
    ++m_generation;
    m_active = false;
    m_deferredSamples.clear();
    m_connecting = false;
    stopPolling();
    stopSampling();
    closeLinks();
    m_meters.clear();
    m_tickets.clear();
    emit onlineCountChanged();
    emit connectionChanged();
    emit reconnectStateChanged();
}

void MultiMeterSession::replaceMeters(const QVector<MeterDevice>& meters)
{
    // The meter next in rotation is remembered by key, because its index may change below.
    const MeterKey rotated = validIndex(m_rotation) ? meterKey(m_meters.at(m_rotation), m_tcpMode) : MeterKey();
    QVector<MeterDevice> next;
    QVector<quint32> nextTickets;
    QVector<TcpSlot> keptSlots;
    QVector<bool> kept(m_meters.size(), false);
    QVector<int> fresh;
    for (const MeterDevice& given : meters) {
        const MeterKey key = meterKey(given, m_tcpMode);
        bool duplicate = false;
        for (const MeterDevice& n : qAsConst(next))
            duplicate = duplicate || meterKey(n, m_tcpMode) == key;
        // On the serial bus the first entry with a key wins; in TCP mode entries with equal keys
        // stay, each with its own link.
        if (duplicate && !m_tcpMode)
            continue;
        int old = -1;
        for (int i = 0; i < m_meters.size() && old < 0; ++i) {
            // An old meter can be claimed once, so two TCP entries with the same key take over two
            // different old links.
            if (!kept.at(i) && meterKey(m_meters.at(i), m_tcpMode) == key)
                old = i;
        }
        MeterDevice m;
        if (old >= 0) {
            m = m_meters.at(old);
            nextTickets.append(m_tickets.at(old));
            kept[old] = true;
            if (m_tcpMode)
                keptSlots.append(m_tcpSlots.at(old));
        } else {
            m.addr = given.addr;
            m.host = given.host.trimmed();
            m.port = given.port;
            nextTickets.append(newTicket());
            if (m_tcpMode)
                fresh.append(next.size());
        }
        // The name comes from the new list even for a kept meter, so a rename leaves link and
        // ticket alone.
        m.name = given.name;
        next.append(m);
    }
    if (m_tcpMode) {
        // kept is indexed by the old list, so the dropped links must go before m_tcpSlots is
        // rebuilt.
        for (int i = 0; i < m_tcpSlots.size(); ++i) {
            if (!kept.at(i))
                dropTcpSlot(m_tcpSlots.at(i));
        }
    }
    m_meters = next;
    m_tickets = nextTickets;
    if (m_tcpMode) {
        m_tcpSlots.clear();
        int f = 0;
        // Kept and new slots are merged in list order. Going from A, B, C to C, D, A gives
        // keptSlots C, A and fresh 1: place 0 takes C, place 1 gets a new slot for D, place 2
        // takes A.
        for (int i = 0; i < m_meters.size(); ++i) {
            if (f < fresh.size() && fresh.at(f) == i) {
                m_tcpSlots.append(makeTcpSlot());
                ++f;
            } else {
                m_tcpSlots.append(keptSlots.takeFirst());
            }
        }
        // Attempts start only once slots and meters line up again, so that a result finds the
        // right meter.
        for (int i : qAsConst(fresh)) {
            if (m_active)
                m_tcpSlots.at(i).link->beginConnect(m_meters.at(i).host, m_meters.at(i).port);
        }
    }
    const int r = indexOf(rotated);
    // If the remembered meter is gone, the old index wraps into the new list: 4 with three meters
    // left becomes 1.
    m_rotation = r >= 0 ? r : (m_meters.isEmpty() ? 0 : m_rotation % m_meters.size());
    if (m_sampling)
        joinRun();
    emit onlineCountChanged();
    emit reconnectStateChanged();
}
