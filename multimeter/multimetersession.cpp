#include "multimetersession.h"

#include "commlog.h"
#include "multimeterrules.h"
#include "rtuframe.h"
#include "serialtransport.h"
#include "tcptransport.h"

#include <QDateTime>
#include <QTimer>

MultiMeterSession::MultiMeterSession(QObject* parent)
    : QObject(parent)
    , m_serial(new SerialTransport(this))
{
    connect(m_serial, &Transport::connectedChanged, this,
            [this] { QTimer::singleShot(0, this, &MultiMeterSession::connectionChanged); });
}

MultiMeterSession::~MultiMeterSession()
{
    stopPolling();
    m_serial->close();
    for (TcpTransport* link : qAsConst(m_tcpLinks))
        link->close();
}

void MultiMeterSession::setProfile(std::shared_ptr<DeviceProfile> profile)
{
    m_profile = std::move(profile);
    m_registers = m_profile ? m_profile->realtimeRegisters() : QVector<RegisterDef>();
    m_blocks = m_profile ? m_profile->units() : QVector<RegisterBlock>();
}

bool MultiMeterSession::isConnected() const
{
    if (!m_tcpMode)
        return m_serial->isOpen();
    for (TcpTransport* link : m_tcpLinks) {
        if (link->isOpen())
            return true;
    }
    return false;
}

Transport* MultiMeterSession::linkOf(int index) const
{
    if (!validIndex(index))
        return nullptr;
    if (!m_tcpMode)
        return m_serial;
    return m_tcpLinks.value(index);
}

int MultiMeterSession::onlineCount() const
{
    int n = 0;
    for (const MeterDevice& m : m_meters)
        n += m.online ? 1 : 0;
    return n;
}

int MultiMeterSession::rowCount() const
{
    int n = 0;
    for (const MeterDevice& m : m_meters)
        n += m.rows.size();
    return n;
}

void MultiMeterSession::resetRun(const QVector<MeterDevice>& meters)
{
    ++m_generation;
    m_cycle = 0;
    m_rotation = 0;
    m_meters = meters;
    for (MeterDevice& m : m_meters) {
        m.online = false;
        m.failCount = 0;
        m.values.clear();
        m.rows.clear();
    }
}

bool MultiMeterSession::openSerial(const QString& portName, int baudRate, const QVector<MeterDevice>& meters)
{
    if (!m_serial->open(portName, baudRate, QSerialPort::NoParity))
        return false;
    resetRun(meters);
    const int generation = m_generation;
    QTimer::singleShot(kSerialPollStartDelayMs, this, [this, generation] {
        if (generation == m_generation && isConnected())
            startPolling();
    });
    return true;
}

void MultiMeterSession::connectTcp(const QVector<MeterDevice>& meters)
{
    closeLinks();
    resetRun(meters);
    m_connecting = true;
    const int generation = m_generation;
    for (int i = 0; i < m_meters.size(); ++i) {
        auto* link = new TcpTransport(this);
        m_tcpLinks.append(link);
        connect(link, &Transport::connectedChanged, this,
                [this] { QTimer::singleShot(0, this, &MultiMeterSession::connectionChanged); });
        connect(link, &Transport::logMessage, this, [](const QString& text) { appendLog(text); });
        connect(link, &TcpTransport::connectFinished, this,
                [this, generation] { onTcpAttemptFinished(generation); });
    }
    // Started together so that unreachable meters wait out one connect wait, not one each.
    for (int i = 0; i < m_meters.size(); ++i)
        m_tcpLinks.at(i)->beginConnect(m_meters.at(i).host, m_meters.at(i).port);
    if (m_meters.isEmpty())
        onTcpAttemptFinished(generation);
}

void MultiMeterSession::onTcpAttemptFinished(int generation)
{
    if (generation != m_generation || !m_connecting)
        return;
    for (TcpTransport* link : qAsConst(m_tcpLinks)) {
        if (link->isConnecting())
            return;
    }
    m_connecting = false;
    QStringList failures;
    for (int i = 0; i < m_meters.size(); ++i) {
        MeterDevice& m = m_meters[i];
        if (m_tcpLinks.at(i)->isOpen()) {
            m.online = true;
        } else {
            failures << QStringLiteral("%1 (%2:%3)").arg(m.name, m.host, QString::number(m.port));
        }
    }
    emit onlineCountChanged();
    emit connectionChanged();
    emit tcpConnectFinished(failures);
    // The page may have disconnected from inside its handler.
    if (generation == m_generation && isConnected())
        startPolling();
}

void MultiMeterSession::closeLinks()
{
    m_serial->close();
    for (TcpTransport* link : qAsConst(m_tcpLinks)) {
        link->disconnect(this);
        link->close();
        link->deleteLater();
    }
    m_tcpLinks.clear();
}

void MultiMeterSession::disconnectAll()
{
    ++m_generation;
    m_deferredSamples.clear();
    m_connecting = false;
    stopPolling();
    stopSampling();
    closeLinks();
    m_meters.clear();
    emit onlineCountChanged();
    emit connectionChanged();
}

void MultiMeterSession::replaceMeters(const QVector<MeterDevice>& meters)
{
    // The links stay; index i keeps meaning link i. Samples already taken stay with a
    // meter that is still the same meter, so that the export still holds them.
    QVector<MeterDevice> next = meters;
    for (int i = 0; i < next.size() && i < m_meters.size(); ++i) {
        MeterDevice& n = next[i];
        const MeterDevice& old = m_meters.at(i);
        n.online = false;
        n.failCount = 0;
        if (n.addr == old.addr && n.host == old.host && n.port == old.port)
            n.rows = old.rows;
    }
    m_meters = next;
    emit onlineCountChanged();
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

void MultiMeterSession::pollRealtime()
{
    if (m_meters.isEmpty() || !m_profile)
        return;
    const int c = ++m_cycle;
    const int generation = m_generation;
    bool changed = false;
    for (int i = 0; i < m_meters.size(); ++i) {
        MeterDevice& m = m_meters[i];
        Transport* link = linkOf(i);
        if (link && link->isOpen()) {
            if (!shouldPollMeter(!m_tcpMode, link->pendingCount(), m.online, m.failCount, i, c))
                continue;
            for (const RegisterBlock& b : qAsConst(m_blocks)) {
                const quint16 start = b.start;
                sendRequest(
                    i, b.start, b.count,
                    [this, generation, start, i](const QByteArray& reply) {
                        if (generation == m_generation)
                            decodeBlock(reply, start, i);
                    },
                    [this, generation, i](const QString&) { onPollFailed(generation, i); });
            }
        } else if (m.online) {
            m.online = false;
            changed = true;
        }
    }
    if (changed)
        emit onlineCountChanged();
}

void MultiMeterSession::onPollFailed(int generation, int index)
{
    if (generation != m_generation || !validIndex(index))
        return;
    MeterDevice& m = m_meters[index];
    ++m.failCount;
    if (m.failCount >= kOfflineFailLimit && m.online) {
        m.online = false;
        emit onlineCountChanged();
    }
}

void MultiMeterSession::sendRequest(int index, quint16 start, quint16 count, ResponseHandler onResponse,
                                    ErrorHandler onError)
{
    Transport* link = linkOf(index);
    if (!link)
        return;
    link->request(buildReadRequest(m_meters.at(index).addr, start, count), std::move(onResponse),
                  std::move(onError));
}

void MultiMeterSession::decodeBlock(const QByteArray& reply, quint16 start, int index)
{
    if (!m_profile || !validIndex(index))
        return;
    const RegisterVector words = decodeRegisters(reply);
    MeterDevice& m = m_meters[index];
    if (!m.online) {
        m.online = true;
        m.failCount = 0;
        emit onlineCountChanged();
    }
    decodeBlockValues(words, start, m_registers, &m.values);
}

bool MultiMeterSession::startSampling(int intervalSeconds)
{
    if (!isConnected())
        return false;
    for (MeterDevice& m : m_meters)
        m.rows.clear();
    m_sampling = true;
    delete m_sampleTimer;
    m_rotating = intervalSeconds <= 0;
    m_sampleTimer = new QTimer(this);
    m_sampleTimer->setInterval(m_rotating ? kRotateSampleTickMs : intervalSeconds * 1000);
    connect(m_sampleTimer, &QTimer::timeout, this, &MultiMeterSession::takeSample);
    m_sampleTimer->start();
    takeSample();
    return true;
}

void MultiMeterSession::stopSampling()
{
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
    if (!m_tcpMode && m_serial->pendingCount() > 0)
        return;
    const int n = m_meters.size();
    if (n == 0)
        return;
    if (m_rotating) {
        const int r = m_rotation;
        m_rotation = (r + 1) % n;
        sampleOneMeter(r % n);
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
    if (m_tcpMode && link->pendingCount() > 0) {
        deferSample(index);
        return;
    }
    const int generation = m_generation;
    auto pending = std::make_shared<int>(m_blocks.size());
    for (const RegisterBlock& b : qAsConst(m_blocks)) {
        const quint16 start = b.start;
        // No error handler: a sample with an unanswered block produces no row.
        sendRequest(index, b.start, b.count,
                    [this, generation, start, index, pending](const QByteArray& reply) {
                        if (generation != m_generation || !m_sampling || !validIndex(index))
                            return;
                        decodeBlock(reply, start, index);
                        if (--*pending > 0)
                            return;
                        MeterDevice& m = m_meters[index];
                        if (m.values.isEmpty())
                            return;
                        SampleRow row;
                        row.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                        row.values = sampleValueTexts(m_registers, m.values);
                        m.rows.append(row);
                        emit sampleTaken(index, row);
                    },
                    {});
    }
}

void MultiMeterSession::deferSample(int index)
{
    // The poll and sample timers of the same period keep their phase: a sample tick that
    // falls on the poll exchange would find the link busy on every tick and never sample.
    // So the sample waits for the link instead of being dropped.
    if (m_deferredSamples.contains(index))
        return;
    m_deferredSamples.insert(index);
    const int generation = m_generation;
    const int pass = m_samplePass;
    QTimer::singleShot(kSampleRetryMs, this, [this, generation, pass, index] {
        if (generation != m_generation || pass != m_samplePass)
            return;
        m_deferredSamples.remove(index);
        if (m_sampling)
            sampleOneMeter(index);
    });
}

void MultiMeterSession::clearRows()
{
    for (MeterDevice& m : m_meters)
        m.rows.clear();
}
