/*
 * Runs one meter's link: opens the serial or the TCP transport, tracks each request sent over it,
 * polls the realtime registers and reacts when the link drops. Reads and writes go through submit,
 * which ties the caller's handlers to a shared token; the first outcome settles the token and
 * later ones are ignored. A drop ends the procedures, fails what is still outstanding and, if the
 * connection is to be kept, starts the reconnector, whose success runs the connect sequence again.
 * m_exclusive and m_initialising hold polling back, and the generation counters make late
 * callbacks of an earlier connection or poll run drop out.
 */
#include "metersession.h"

#include "catalog.h"
#include "formatvalue.h"
#include "harmonicread.h"
#include "linkrules.h"
#include "paramaccess.h"
#include "reconnector.h"
#include "recordcontrol.h"
#include "recordread.h"
#include "recordtimes.h"
#include "rtuframe.h"
#include "sampler.h"
#include "serialtransport.h"
#include "sessiontimes.h"
#include "statustimes.h"
#include "tcptransport.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

using namespace SessionTimes;

namespace {

// Serves both as the reason given to requests lost with the link and as the text pollRealtime
// compares against, so both places must use this one string.
QString linkLostText()
{
    return translate("连接已断开");
}
} // namespace

// One request handed to the link, until it is answered, failed or abandoned.
struct MeterSession::Outstanding
{
    // Tested by the answer wrapper, the error wrapper and failOutstanding, so a caller hears at
    // most one outcome.
    bool done = false;
    ErrorHandler onError;   // the caller's own; empty when the pipeline's default applies
};

MeterSession::MeterSession(QObject* parent) : QObject(parent)
{
    // Queued connections look argument types up at run time, so Health has to be registered to
    // travel through them.
    qRegisterMetaType<MeterSession::Health>("MeterSession::Health");
    m_serial = new SerialTransport(this);
    m_tcp = new TcpTransport(this);
    // Both links share one slot, which tells them apart by sender().
    connect(m_serial, &Transport::connectedChanged, this, &MeterSession::onLinkConnectedChanged);
    connect(m_tcp, &Transport::connectedChanged, this, &MeterSession::onLinkConnectedChanged);

    m_reconnector = new Reconnector(this);
    connect(m_reconnector, &Reconnector::attemptDue, this, &MeterSession::onReconnectDue);
    // A connect that finishes while no reconnect runs is ignored here; connectTcp takes its result
    // from the return value.
    connect(m_tcp, &TcpTransport::connectFinished, this, [this](bool ok) {
        if (m_reconnector->isActive())
            onReconnectFinished(ok);
    });

    m_sampler = new Sampler(this);
    m_harmonicRead = new HarmonicRead(this);
    m_recordRead = new RecordRead(this);
    m_recordControl = new RecordControl(this);
    m_params = new ParamAccess(this);
}

MeterSession::~MeterSession()
{
    // Handlers of the links' queues point into procedures that go first.
    for (Transport* link : {static_cast<Transport*>(m_serial), static_cast<Transport*>(m_tcp)})
        disconnect(link, nullptr, this, nullptr);
    // Drops the tokens without calling their error handlers, unlike failOutstanding.
    m_outstanding.clear();
}

Transport* MeterSession::currentLink() const
{
    if (m_netMode)
        return m_tcp;
    return m_serial;
}

Transport* MeterSession::connectedLink() const
{
    // m_connLink is set when a link comes up and is kept after it goes down; the current link
    // stands in until the first connection.
    return m_connLink ? m_connLink : currentLink();
}

bool MeterSession::isOpen() const
{
    return currentLink()->isOpen();
}

void MeterSession::setProfile(std::shared_ptr<DeviceProfile> profile)
{
    m_profile = std::move(profile);
}

void MeterSession::setNetMode(bool net)
{
    if (net == m_netMode)
        return;
    cancelReconnect();
    if (m_serial->isOpen() || m_tcp->isOpen()) {
        // Cleared before the closes, because onLinkLost starts the reconnector while this is set
        // and would take a wanted close for a lost link.
        m_keepConnected = false;
        m_serial->close();
        m_tcp->close();
    }
    // Changed last: currentLink() follows this flag, and a handler that runs during the closes
    // must still see the old mode.
    m_netMode = net;
}

bool MeterSession::openSerial(const QString& portName, int baud, quint8 slave)
{
    cancelReconnect();
    m_netMode = false;
    m_slaveAddr = slave;
    if (!m_serial->open(portName, baud, QSerialPort::NoParity))
        return false;
    // Recorded only after the port has opened, and from a blank target, so that no host or port of
    // an earlier TCP connection is left in it.
    m_target = LinkTarget();
    m_target.portName = portName;
    m_target.baud = baud;
    m_keepConnected = true;
    beginConnectSequence(false);
    return true;
}

bool MeterSession::connectTcp(const QString& host, quint16 port, quint8 slave)
{
    cancelReconnect();
    // Switched before the attempt, so that currentLink() already names the TCP link while it
    // connects; it stays switched when the attempt fails.
    m_netMode = true;
    m_slaveAddr = slave;
    if (!m_tcp->connectTo(host, port))
        return false;
    m_target = LinkTarget();
    m_target.net = true;
    m_target.host = host;
    m_target.port = port;
    m_keepConnected = true;
    beginConnectSequence(false);
    return true;
}

void MeterSession::disconnectLink()
{
    m_keepConnected = false;
    cancelReconnect();
    if (currentLink()->isOpen())
        currentLink()->close();
    // Also what a closed link still held: a run waiting for the link ends here.
    m_sampler->stop();
    endAllProcedures();
}

bool MeterSession::cancelReconnect()
{
    // Cleared even when no reconnect runs, so a later drop is final; openSerial and connectTcp set
    // it again once they have succeeded.
    m_keepConnected = false;
    if (!m_reconnector->isActive())
        return false;
    // Stopped before the close below, so that a connectFinished arriving because of it finds the
    // reconnector inactive and is ignored.
    m_reconnector->stop();
    // Ends an attempt still on its way, silently.
    m_tcp->close();
    stopPolling();
    m_sampler->stop();
    endAllProcedures();
    setHealth(Health::Disconnected);
    emit statusMessage(translate("○ 未连接"), StatusTime::State);
    return true;
}

bool MeterSession::isReconnecting() const
{
    return m_reconnector->isActive();
}

int MeterSession::reconnectAttempts() const
{
    return m_reconnector->attempts();
}

void MeterSession::shutdown()
{
    m_keepConnected = false;
    cancelReconnect();
    stopPolling();
    m_sampler->stop();
    if (currentLink()->isOpen())
        currentLink()->close();
    endAllProcedures();
}

void MeterSession::onLinkConnectedChanged(bool ok)
{
    auto* link = qobject_cast<Transport*>(sender());
    // sender() is null when the slot is called directly rather than by a signal.
    if (!link)
        link = currentLink();
    if (ok) {
        m_connLink = link;
        setHealth(Health::Connected);
        emit statusMessage(translate("已连接 %1").arg(link->endpoint()), StatusTime::State);
        emit linkUp(link);
        return;
    }
    // Every procedure ends with its own message first; then what the link dropped
    // without a word fails, and its owners hear it.
    ++m_connectGeneration;
    // Delayed steps and answers of the broken sequence carry the older generation number, no
    // longer match the one raised above, and return.
    m_initialising = false;
    m_modelQuestion = 0;
    m_switchStateDue = false;
    // Comes before failOutstanding: it raises the poll generation, so the failing blocks of a
    // half-done cycle do not publish a partial page.
    stopPolling();
    endAllProcedures();
    failOutstanding(linkLostText());
    setHealth(Health::Disconnected);
    emit valuesStale({});
    emit statusMessage(translate("○ 未连接"), StatusTime::State);
    emit switchState(-1);
    emit linkDown();
    // Goes last, so that the reconnecting state and message replace the disconnected ones just
    // sent.
    onLinkLost();
}

void MeterSession::onLinkLost()
{
    if (!m_keepConnected || m_reconnector->isActive())
        return;
    // Without automatic reconnect the drop is final, so sampling stops here instead of being held
    // for a resume.
    if (!m_autoReconnect) {
        m_keepConnected = false;
        m_sampler->stop();
        return;
    }
    // Sampling holds until the connect sequence has selected the ordinary register map
    // again: a read before that may see a record page left selected.
    m_sampler->hold();
    m_reconnector->start();
    setHealth(Health::Reconnecting);
    emit statusMessage(translate("连接中断, 正在自动重连..."), StatusTime::State);
}

void MeterSession::onReconnectDue(int attempt)
{
    Q_UNUSED(attempt);
    setHealth(Health::Reconnecting);
    // A TCP attempt reports later through connectFinished, while the serial open below gives its
    // result at once; both end in onReconnectFinished.
    if (m_target.net) {
        // Not the blocking connect: the window stays responsive while a gateway is away.
        m_tcp->beginConnect(m_target.host, m_target.port);
        return;
    }
    // A device that came back under the same name is opened again.
    onReconnectFinished(m_serial->open(m_target.portName, m_target.baud, QSerialPort::NoParity));
}

void MeterSession::onReconnectFinished(bool ok)
{
    if (!m_reconnector->isActive())
        return;
    if (!ok) {
        m_reconnector->attemptFailed();
        setHealth(Health::Reconnecting);
        return;
    }
    // Read before stop(), so the message gives the count of this run whatever stop() does to it.
    const int attempts = m_reconnector->attempts();
    m_reconnector->stop();
    m_keepConnected = true;
    emit statusMessage(translate("已重新连接 (第 %1 次尝试), 初始化...").arg(attempts), StatusTime::State);
    beginConnectSequence(true);
}

void MeterSession::enqueueRead(quint16 start, quint16 count, ResponseHandler onResponse, ErrorHandler onError)
{
    submit(buildReadRequest(m_slaveAddr, start, count), std::move(onResponse), std::move(onError),
           [](MeterSession* self, const QString& text) {
               // While polling, a failed read without a handler of its own raises no status line;
               // a timeout still shows through noteFailure.
               if (self->m_polling)
                   return;
               // Deliberately not looked up in the catalog.
               emit self->statusMessage(QStringLiteral("[%1] %2").arg(self->currentLink()->endpoint(), text),
                                        StatusTime::Failure);
           });
}

void MeterSession::enqueueWrite(quint16 start, const QVector<quint16>& values, ResponseHandler onResponse,
                                ErrorHandler onError)
{
    submit(buildWriteRequest(m_slaveAddr, start, values), std::move(onResponse), std::move(onError),
           [](MeterSession* self, const QString& text) { self->reportWriteFailure(text); });
}

void MeterSession::submit(const QByteArray& frame, ResponseHandler onResponse, ErrorHandler onError,
                          void (*fallback)(MeterSession*, const QString&))
{
    Transport* link = currentLink();
    // Takes a copy of the handler, because failOutstanding needs one to call when the link drops
    // the request silently, while the wrapper below takes the original.
    std::shared_ptr<Outstanding> token = track(onError);
    // The link may outlive the session's interest in a reply, so the wrappers check this pointer
    // before they touch the session.
    QPointer<MeterSession> self(this);
    // The handlers are moved in, not copied: one request's wrapping was a good part of its cost.
    ResponseHandler response = [self, token, onResponse = std::move(onResponse)](const QByteArray& reply) {
        if (token->done)
            return;
        // Set before the caller's handler runs: a handler that cancels the queue or closes the
        // link would otherwise get its own answered request reported as failed.
        token->done = true;
        if (self)
            self->noteAnswer();
        if (onResponse)
            onResponse(reply);
    };
    ErrorHandler wrapper = [self, token, onError = std::move(onError), fallback](const QString& text) {
        if (token->done)
            return;
        token->done = true;
        if (self)
            self->noteFailure(text);
        if (onError)
            onError(text);
        else if (self)
            fallback(self, text);
    };
    // A request the link did not take is settled here, so failOutstanding passes it over and the
    // next track() removes it.
    if (!link->request(frame, std::move(response), std::move(wrapper)))
        token->done = true;
}

void MeterSession::reportWriteFailure(const QString& reason)
{
    emit statusMessage(translate("[%1] 写入失败: %2").arg(currentLink()->endpoint(), reason), StatusTime::Failure);
}

std::shared_ptr<MeterSession::Outstanding> MeterSession::track(ErrorHandler onError)
{
    // Answered requests leave the list here, so that it holds no more than the link does.
    m_outstanding.erase(std::remove_if(m_outstanding.begin(), m_outstanding.end(),
                                       [](const std::shared_ptr<Outstanding>& o) { return o->done; }),
                        m_outstanding.end());
    auto token = std::make_shared<Outstanding>();
    token->onError = std::move(onError);
    m_outstanding.append(token);
    return token;
}

void MeterSession::failOutstanding(const QString& reason)
{
    // The list is moved out first, because an error handler may submit new requests; those go into
    // the emptied member and are not failed with the old ones.
    const QVector<std::shared_ptr<Outstanding>> dropped = std::move(m_outstanding);
    m_outstanding.clear();
    for (const std::shared_ptr<Outstanding>& o : dropped) {
        if (o->done)
            continue;
        o->done = true;
        // A request without its own handler ends silently here; the pipeline's fallback message
        // belongs to failures the link itself reports.
        if (o->onError)
            o->onError(reason);
    }
}

void MeterSession::cancelPending(const QString& reason)
{
    // The link's queue is emptied before the handlers run, so that a request one of them sends is
    // not dropped along with the old ones.
    currentLink()->cancelPending();
    failOutstanding(reason);
}

void MeterSession::noteAnswer()
{
    if (m_health == Health::NoResponse)
        setHealth(Health::Connected);
}

void MeterSession::noteFailure(const QString& reason)
{
    // Whichever procedure asked: a silent meter makes every shown value stale.
    if (reason != LinkText::timeout())
        return;
    emit valuesStale({});
    // Only a connected link turns to NoResponse; a late timeout must not overwrite Disconnected or
    // Reconnecting.
    if (m_health == Health::Connected)
        setHealth(Health::NoResponse);
}

void MeterSession::setHealth(Health h)
{
    // Reconnecting passes even when unchanged, so each attempt emits healthChanged and a listener
    // can fetch the new attempt count.
    if (m_health == h && h != Health::Reconnecting)
        return;
    m_health = h;
    emit healthChanged(h);
}

void MeterSession::startPolling()
{
    if (m_polling)
        return;
    m_polling = true;
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(PollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &MeterSession::pollTick);
    m_pollTimer->start();
    // The first cycle is tried at once instead of after a full interval.
    pollTick();
}

void MeterSession::stopPolling()
{
    m_polling = false;
    // Replies still on their way belong to the older generation and are ignored, even if polling
    // starts again before they arrive.
    ++m_pollGeneration;
    if (m_pollTimer) {
        m_pollTimer->stop();
        // Deleted later, not at once, since this can be reached from the timer's own timeout.
        m_pollTimer->deleteLater();
        m_pollTimer = nullptr;
    }
}

bool MeterSession::routineMayRun() const
{
    // m_initialising also stays set while a model mismatch waits for the operator's answer, so
    // nothing polls with the wrong register map.
    return currentLink()->isOpen() && !m_initialising && !m_exclusive;
}

void MeterSession::pollTick()
{
    // A busy link skips the tick; ticks do not pile up behind other requests.
    if (routineMayRun() && currentLink()->pendingCount() == 0)
        pollRealtime();
}

void MeterSession::pollRealtime()
{
    if (!m_profile)
        return;
    struct Cycle
    {
        int pending = 0;
        int generation = 0;
        QMap<QString, QString> texts;
    };
    // The page is updated once per cycle, when the last block has answered or failed.
    auto cycle = std::make_shared<Cycle>();
    const QVector<RegisterBlock> blocks = m_profile->units();
    const QVector<RegisterDef> regs = m_profile->realtimeRegisters();
    // Set in full before the first request, so that a block settled early cannot bring the count
    // to zero while others are still to be sent.
    cycle->pending = blocks.size();
    cycle->generation = m_pollGeneration;
    auto finish = [this, cycle] {
        // With three blocks the count goes 3, 2, 1, 0, and only the last step gets past this line.
        if (--cycle->pending > 0 || cycle->generation != m_pollGeneration)
            return;
        // A cycle in which no block gave a value publishes nothing.
        if (!cycle->texts.isEmpty())
            emit realtimeValues(cycle->texts);
    };
    for (const RegisterBlock& block : blocks) {
        const int start = block.start;
        const int count = block.count;
        enqueueRead(
            block.start, block.count,
            [this, cycle, start, finish](const QByteArray& reply) {
                if (cycle->generation != m_pollGeneration)
                    return;
                decodeRealtimeInto(quint16(start), reply, cycle->texts);
                finish();
            },
            [this, cycle, start, count, regs, finish](const QString& reason) {
                // A timeout and a lost link already make every value stale elsewhere; other
                // failures mark only the registers of this block.
                if (cycle->generation == m_pollGeneration && reason != LinkText::timeout()
                    && reason != linkLostText()) {
                    QStringList names;
                    for (const RegisterDef& r : regs) {
                        // The end is exclusive: start 100 with count 20 covers addresses 100 to
                        // 119.
                        if (int(r.address) >= start && int(r.address) < start + count)
                            names << r.name;
                    }
                    emit valuesStale(names);
                }
                finish();
            });
    }
}

QMap<QString, QString> MeterSession::decodeRealtimeBlock(quint16 start, const QByteArray& reply, bool announce)
{
    QMap<QString, QString> texts;
    decodeRealtimeInto(start, reply, texts);
    if (announce)
        emit realtimeValues(texts);
    return texts;
}

void MeterSession::decodeRealtimeInto(quint16 start, const QByteArray& reply, QMap<QString, QString>& texts)
{
    if (!m_profile)
        return;
    const RegisterVector words = decodeRegisters(reply);
    const int n = words.size();
    const QVector<RegisterDef> regs = m_profile->realtimeRegisters();
    for (const RegisterDef& r : regs) {
        const int offset = int(r.address) - start;
        // A value takes two registers, so the second must be in the reply too: with 10 words,
        // offset 8 is decoded and offset 9 is skipped.
        if (offset < 0 || offset + 1 >= n)
            continue;
        const float v = registerFloat(words, offset);
        m_lastValues[r.name] = v;
        texts.insert(r.name, ::formatValue(v));
    }
}

QString MeterSession::refusalFor(const Procedure* p) const
{
    const Procedure* holder = m_exclusive;
    // A procedure that already holds the link is not refused by its own claim.
    if (holder == p)
        return {};
    if (holder)
        return translate("%1, 请稍后再%2").arg(holder->busyText(), p->actionText());
    // During the connect sequence only exclusive procedures are turned away.
    if (m_initialising && p->isExclusive())
        return translate("%1, 请稍后再%2").arg(translate("正在连接初始化"), p->actionText());
    return {};
}

QString MeterSession::refuseRoutine(const QString& action)
{
    QString text;
    // Only a running exclusive procedure refuses routine work here; the connect sequence is not
    // considered, unlike in refusalFor.
    if (m_exclusive)
        text = translate("%1, 请稍后再%2").arg(m_exclusive->busyText(), action);
    if (!text.isEmpty()) {
        emit statusMessage(text, StatusTime::Refused);
        emit refused(text);
    }
    return text;
}

bool MeterSession::claim(Procedure* p)
{
    // A non-exclusive procedure goes ahead without being recorded as holder, so its releaseClaim
    // returns at once.
    if (!p->isExclusive())
        return true;
    const QString refusal = refusalFor(p);
    if (!refusal.isEmpty()) {
        emit statusMessage(refusal, StatusTime::Refused);
        emit refused(refusal);
        return false;
    }
    m_exclusive = p;
    return true;
}

void MeterSession::releaseClaim(Procedure* p)
{
    if (m_exclusive != p)
        return;
    // Cleared before linkFree, so that a receiver of that signal can claim the link at once.
    m_exclusive = nullptr;
    // Routine work goes on where it paused.
    if (currentLink()->isOpen()) {
        // The postponed switch question is sent before linkFree lets a waiting procedure take the
        // link.
        if (m_switchStateDue)
            refreshSwitchState();
        emit linkFree();
        // Tested again because a receiver of linkFree may just have claimed the link; polling and
        // sampling then wait for the next release.
        if (m_polling && !m_exclusive)
            pollTick();
        if (!m_exclusive)
            m_sampler->resume();
    }
}

void MeterSession::endAllProcedures()
{
    for (Procedure* p : {static_cast<Procedure*>(m_harmonicRead), static_cast<Procedure*>(m_recordRead),
                         static_cast<Procedure*>(m_recordControl)})
        p->abandon();
    m_params->abandonAll();
}

void MeterSession::refreshSwitchState()
{
    if (!currentLink()->isOpen() || !m_profile)
        return;
    const RecordLayout layout = m_profile->recordLayout();
    if (!layout.supported)
        return;
    // A procedure that holds the link may have a record page selected: ask after it.
    if (m_exclusive || m_initialising) {
        // Remembered, so that releaseClaim asks again; endConnectSequence asks in any case.
        m_switchStateDue = true;
        return;
    }
    // Cleared when the question is sent, not when it is answered, so a failed read is not repeated
    // by the next release.
    m_switchStateDue = false;
    enqueueRead(
        layout.switchRegister, RecordTimes::PageRegisterCount,
        [this](const QByteArray& reply) {
            const RegisterVector words = decodeRegisters(reply);
            // The state spans two registers; a shorter reply emits nothing and the state last
            // reported stands.
            if (words.size() >= 2)
                emit switchState(int(registerUInt32(words, 0)));
        },
        ErrorHandler());
}
