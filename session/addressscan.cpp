/*
 * Probes addresses one at a time, running through the whole address list at one baud rate before
 * moving to the next; over TCP there is a single pass. start opens or borrows the line, and from
 * then on the reply or failure of each probe triggers the next one through probeNext. Every way
 * out of a running scan goes through finish, which puts the line back before it reports. Handlers
 * carry the generation they were created under, so one that fires after its scan has ended does
 * nothing.
 */
#include "addressscan.h"

#include "linkrules.h"
#include "rtuframe.h"
#include "scanplan.h"
#include "serialtransport.h"
#include "tcptransport.h"

namespace {
constexpr int kModelRegisters = 3;   // the model text, first entry of the information
} // namespace

AddressScan::AddressScan(QObject* parent) : QObject(parent)
{
}

AddressScan::~AddressScan()
{
    // The probe in flight holds handlers that point here.
    if (m_running && link())
        link()->cancelPending();
}

// The QPointers turn null when a link object is destroyed, so finish and the destructor test the
// result before using it.
QueuedTransport* AddressScan::link() const
{
    if (m_target.tcp)
        return m_tcp.data();
    return m_serial.data();
}

bool AddressScan::start(const ScanTarget& target, SerialTransport* serial, TcpTransport* tcp)
{
    if (m_running || target.addresses.isEmpty())
        return false;
    // The non-empty address and rate lists checked here are what lets later code index m_target
    // without testing again.
    if (target.tcp ? !tcp : (!serial || target.baudRates.isEmpty()))
        return false;
    m_target = target;
    m_serial = serial;
    m_tcp = tcp;
    m_running = true;
    ++m_generation;
    m_rateIndex = 0;
    m_addressIndex = 0;
    m_done = 0;
    m_garbled = 0;
    m_openedHere = false;
    m_restoreBaud = 0;
    m_finds.clear();
    // Ten addresses at three rates make 30 probes; over TCP the same ten make 10.
    m_total = target.addresses.size() * (target.tcp ? 1 : target.baudRates.size());
    const int generation = m_generation;
    connect(link(), &Transport::connectedChanged, this, [this, generation](bool ok) {
        if (!ok && generation == m_generation && m_running)
            finish(Outcome::LinkLost, translate("连接已断开"));
    });
    openLine();
    return true;
}

void AddressScan::cancel()
{
    finish(Outcome::Cancelled, QString());
}

void AddressScan::openLine()
{
    if (m_target.tcp) {
        if (m_tcp->isOpen()) {
            probeNext();
            return;
        }
        m_openedHere = true;
        const int generation = m_generation;
        // The handler needs its own connection to remove it after one call, but that handle exists
        // only once connect has returned, hence the shared holder.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(m_tcp, &TcpTransport::connectFinished, this, [this, generation, once](bool ok) {
            disconnect(*once);
            if (generation == m_generation)
                onLineOpen(ok);
        });
        m_tcp->beginConnect(m_target.host, m_target.port);
        return;
    }
    const int baud = m_target.baudRates.at(m_rateIndex);
    if (m_serial->isOpen()) {
        // Only the first pass saves the rate. With a port found at 9600 and a scan of 4800 then
        // 19200, the second pass sees 9600 already saved and does not overwrite it with 4800.
        if (!m_openedHere && m_restoreBaud == 0)
            m_restoreBaud = m_serial->baudRate();
        m_serial->setBaudRate(baud);
        probeNext();
        return;
    }
    // Set before the open, so that a failed open is also closed by restoreLine. Later rates find
    // the port open and only change its rate.
    m_openedHere = true;
    onLineOpen(m_serial->open(m_target.portName, baud));
}

void AddressScan::onLineOpen(bool ok)
{
    if (!m_running)
        return;
    if (!ok) {
        finish(Outcome::Failed, link()->lastError());
        return;
    }
    probeNext();
}

void AddressScan::probeNext()
{
    if (!m_running)
        return;
    // End of the list at this rate: start over at the first address with the next rate, or finish
    // when no rate is left.
    if (m_addressIndex >= m_target.addresses.size()) {
        m_addressIndex = 0;
        ++m_rateIndex;
        if (m_target.tcp || m_rateIndex >= m_target.baudRates.size())
            finish(Outcome::Done, QString());
        else
            openLine();
        return;
    }
    const quint8 address = m_target.addresses.at(m_addressIndex);
    int timeoutMs = m_target.tcpTimeoutMs > 0 ? m_target.tcpTimeoutMs : ScanPlan::kTcpProbeTimeoutMs;
    if (!m_target.tcp)
        timeoutMs = ScanPlan::probeTimeoutMs(m_target.baudRates.at(m_rateIndex), m_target.probeMarginMs);
    const int generation = m_generation;
    const bool accepted = link()->probe(
        buildReadRequest(address, ScanPlan::kInfoStart, ScanPlan::kInfoCount), timeoutMs,
        [this, generation](const QByteArray& reply) { onAnswered(generation, reply); },
        [this, generation](const QString& reason) { onFailed(generation, reason); });
    if (!accepted)
        finish(Outcome::LinkLost, translate("连接已断开"));
}

void AddressScan::onAnswered(int generation, const QByteArray& reply)
{
    if (generation != m_generation || !m_running)
        return;
    ScanFind find;
    find.address = m_target.addresses.at(m_addressIndex);
    find.baudRate = m_target.tcp ? 0 : m_target.baudRates.at(m_rateIndex);
    const RegisterVector words = decodeRegisters(reply);
    // A reply too short for the model text still counts as a find, with that text left empty.
    if (words.size() >= kModelRegisters)
        find.modelText = registerText(words, 0, kModelRegisters);
    find.modelName = ScanPlan::modelNameFor(find.modelText);
    m_finds.append(find);
    emit found(find);
    advance();
    if (m_target.stopAtFirst)
        finish(Outcome::Done, QString());
    else
        probeNext();
}

// A timeout or a bad CRC moves on without a find, so stopAtFirst does not end the scan on a
// garbled reply.
void AddressScan::onFailed(int generation, const QString& reason)
{
    if (generation != m_generation || !m_running)
        return;
    if (reason == LinkText::badCrc())
        ++m_garbled;
    // A device that refuses the read with an exception is there all the same, of a model
    // it does not name.
    const bool exception = reason != LinkText::timeout() && reason != LinkText::badCrc();
    if (exception) {
        ScanFind find;
        find.address = m_target.addresses.at(m_addressIndex);
        find.baudRate = m_target.tcp ? 0 : m_target.baudRates.at(m_rateIndex);
        m_finds.append(find);
        emit found(find);
    }
    advance();
    if (exception && m_target.stopAtFirst)
        finish(Outcome::Done, QString());
    else
        probeNext();
}

// Address and rate are read before the index moves, so progress names the probe just settled.
// Callers build their ScanFind before calling this, for the same reason.
void AddressScan::advance()
{
    const quint8 address = m_target.addresses.at(m_addressIndex);
    const int baud = m_target.tcp ? 0 : m_target.baudRates.at(m_rateIndex);
    ++m_done;
    ++m_addressIndex;
    emit progress(m_done, m_total, address, baud);
}

void AddressScan::finish(Outcome outcome, const QString& message)
{
    if (!m_running)
        return;
    // Cleared first, so a call to finish from within the steps below returns at once and finished
    // is emitted once per scan.
    m_running = false;
    ++m_generation;
    if (QueuedTransport* l = link()) {
        // Must precede restoreLine: closing the link could otherwise come back as a lost
        // connection.
        disconnect(l, nullptr, this, nullptr);
        if (l->isOpen())
            l->cancelPending();
    }
    // The line is back in its earlier state before listeners hear of the end, so they can use it
    // or start another scan.
    restoreLine();
    emit finished(outcome, message);
}

void AddressScan::restoreLine()
{
    if (m_target.tcp) {
        if (m_openedHere && m_tcp)
            m_tcp->close();
        return;
    }
    if (!m_serial)
        return;
    // A port opened by the scan is closed, whatever its rate; a borrowed one stays open and gets
    // its saved rate back.
    if (m_openedHere)
        m_serial->close();
    else if (m_restoreBaud > 0 && m_serial->isOpen())
        m_serial->setBaudRate(m_restoreBaud);
}
