/*
 * Plays the device side of a Modbus RTU exchange over a TCP socket or a serial port. attach()
 * makes one device current; its bytes gather in m_buffer, onReadyRead() cuts them into requests,
 * handle() pairs each with a reply, and buildReply() forms the bytes that writeChunks() sends. The
 * request list and the two time lists grow together, so one index names the same exchange in all
 * three and in the signals. Replies leave from timers, so the thread's event loop has to run for
 * them to go out.
 */
#include "scriptedpeer.h"

#include "rtuframe.h"

#include <QHostAddress>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

ScriptedPeer::ScriptedPeer(QObject* parent)
    : QObject(parent)
{
    m_clock.start();
}

ScriptedPeer::~ScriptedPeer() = default;

quint16 ScriptedPeer::listen()
{
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // Several clients may be waiting behind one signal; the last one accepted ends up as
            // the current device.
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                ++m_connections;
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    socket->deleteLater();
                    // The loss of a socket that a later attach() has replaced is not reported.
                    if (m_device == socket)
                        emit connectionClosed();
                });
                attach(socket);
            }
        });
    }
    // A further call while the server listens returns the same port.
    if (!m_server->isListening() && !m_server->listen(QHostAddress::LocalHost, 0))
        return 0;
    return m_server->serverPort();
}

bool ScriptedPeer::attachSerial(const QString& device, int baudRate)
{
    if (!m_serial)
        m_serial = new QSerialPort(this);
    // open() fails on a port that is still open from an earlier call.
    m_serial->close();
    m_serial->setPortName(device);
    m_serial->setBaudRate(baudRate);
    if (!m_serial->open(QIODevice::ReadWrite))
        return false;
    ++m_connections;
    attach(m_serial);
    return true;
}

void ScriptedPeer::attach(QIODevice* device)
{
    // Half a request from the previous device must not be joined to bytes of the new one.
    m_buffer.clear();
    m_device = device;
    // The serial port is attached again on every attachSerial; one connection per device.
    // (Qt::UniqueConnection does not compare lambdas.)
    disconnect(device, &QIODevice::readyRead, this, nullptr);
    connect(device, &QIODevice::readyRead, this, [this, device] {
        // onReadyRead() reads from m_device, so a signal from a replaced device must not reach it.
        if (device == m_device)
            onReadyRead();
    });
}

void ScriptedPeer::setRegisters(quint16 start, const QVector<quint16>& values)
{
    // Addresses wrap at 16 bits: two values from 65535 fill registers 65535 and 0.
    for (int i = 0; i < values.size(); ++i)
        m_registers.insert(static_cast<quint16>(start + i), values.at(i));
}

void ScriptedPeer::enqueue(const PeerReply& reply)
{
    m_script.enqueue(reply);
}

void ScriptedPeer::enqueue(const QList<PeerReply>& replies)
{
    for (const PeerReply& r : replies)
        m_script.enqueue(r);
}

void ScriptedPeer::dropConnection()
{
    if (!m_device)
        return;
    // A socket sends its pending bytes first and leads to connectionClosed(); closing the serial
    // port emits nothing.
    if (auto* socket = qobject_cast<QTcpSocket*>(m_device.data()))
        socket->disconnectFromHost();
    else
        m_device->close();
}

void ScriptedPeer::sendRaw(const QByteArray& bytes)
{
    if (m_device && m_device->isOpen())
        m_device->write(bytes);
}

int ScriptedPeer::requestLength(const QByteArray& buffer)
{
    if (buffer.size() >= 2 && static_cast<quint8>(buffer.at(1)) == kFunctionWriteMultiple) {
        // The byte count sits at index 6, so the length is unknown before seven bytes are in. A
        // count of 4 gives 9 + 4 = 13.
        if (buffer.size() < 7)
            return 0;
        const int length = 9 + static_cast<quint8>(buffer.at(6));
        return buffer.size() >= length ? length : 0;
    }
    return buffer.size() >= 8 ? 8 : 0;
}

QByteArray ScriptedPeer::buildReply(const QByteArray& request, const PeerReply& reply,
                                    QHash<quint16, quint16>& registers)
{
    // Raw bytes go out as given, without the CRC change or the extra bytes below.
    if (reply.kind == PeerReply::Kind::Raw)
        return reply.raw;
    const auto requestSlave = static_cast<quint8>(request.at(0));
    const auto requestFunction = static_cast<quint8>(request.at(1));
    // A negative slave or function in the reply means that the request's own is echoed.
    const quint8 slave = reply.slave >= 0 ? static_cast<quint8>(reply.slave) : requestSlave;
    quint8 function = reply.function >= 0 ? static_cast<quint8>(reply.function) : requestFunction;
    const quint16 start = static_cast<quint16>(static_cast<quint8>(request.at(2)) << 8 | static_cast<quint8>(request.at(3)));
    const quint16 count = static_cast<quint16>(static_cast<quint8>(request.at(4)) << 8 | static_cast<quint8>(request.at(5)));

    QByteArray payload;
    // An exception to a write leaves the registers untouched.
    if (reply.kind == PeerReply::Kind::Exception) {
        function = static_cast<quint8>(function | 0x80);
        payload.append(static_cast<char>(reply.exceptionCode));
    } else if (requestFunction == kFunctionWriteMultiple) {
        // The second condition stops before the CRC. In a 13-byte request, i = 1 reads bytes 9 and
        // 10, and i = 2 would need byte 12, so a count larger than the data stores just what was
        // carried.
        for (int i = 0; i < count && 8 + 2 * i < request.size() - 2; ++i)
            registers.insert(static_cast<quint16>(start + i),
                             static_cast<quint16>(static_cast<quint8>(request.at(7 + 2 * i)) << 8
                                                  | static_cast<quint8>(request.at(8 + 2 * i))));
        payload = request.mid(2, 4);
    } else {
        payload.append(static_cast<char>((2 * count) & 0xFF));
        for (int i = 0; i < count; ++i) {
            const quint16 word = registers.value(static_cast<quint16>(start + i));
            payload.append(static_cast<char>(word >> 8));
            payload.append(static_cast<char>(word & 0xFF));
        }
    }
    QByteArray frame = buildRtuFrame(slave, function, payload);
    // XOR with a non-zero value changes the byte whatever it was, so the CRC is sure to be wrong.
    if (reply.corruptCrc)
        frame[frame.size() - 1] = static_cast<char>(frame.at(frame.size() - 1) ^ 0x5A);
    return frame + reply.extra;
}

void ScriptedPeer::onReadyRead()
{
    m_buffer += m_device->readAll();
    // One read may hold several requests, or end inside one; the tail waits for the next read.
    while (const int length = requestLength(m_buffer)) {
        m_requests << m_buffer.left(length);
        m_requestTimes << m_clock.elapsed();
        // The placeholder keeps the lists equally long and gives writeChunks() an entry to
        // overwrite.
        m_replyTimes << -1;
        m_buffer.remove(0, length);
        const int index = m_requests.size() - 1;
        emit requestReceived(index);
        handle(index);
    }
}

void ScriptedPeer::handle(int index)
{
    const PeerReply reply = m_script.isEmpty() ? PeerReply::answer() : m_script.dequeue();
    // A silent reply still uses up its script entry.
    if (reply.kind == PeerReply::Kind::Silent)
        return;
    if (reply.kind == PeerReply::Kind::Close) {
        QTimer::singleShot(reply.delayMs, this, [this] { dropConnection(); });
        return;
    }
    // Built on arrival, so register changes during the delay do not show in this reply.
    const QByteArray bytes = buildReply(m_requests.at(index), reply, m_registers);
    QPointer<QIODevice> device = m_device;
    QTimer::singleShot(reply.delayMs, this, [this, device, index, bytes, reply] {
        // A reply whose connection was closed and deleted, or replaced, during the delay is
        // dropped.
        if (device && device == m_device)
            writeChunks(index, bytes, qMax(1, reply.chunks), reply.chunkGapMs);
    });
}

void ScriptedPeer::writeChunks(int index, const QByteArray& bytes, int parts, int gapMs)
{
    // Rounds up, so no bytes are left after the last part: 9 bytes in 4 parts go as 3, 2, 2, 2.
    // Fewer bytes than parts give fewer chunks. parts must be at least 1, which handle() ensures.
    const int size = (bytes.size() + parts - 1) / parts;
    const QByteArray head = bytes.left(size);
    const QByteArray rest = bytes.mid(size);
    if (!m_device || !m_device->isOpen())
        return;
    m_device->write(head);
    if (rest.isEmpty() || parts <= 1) {
        if (!rest.isEmpty())
            m_device->write(rest);
        m_replyTimes[index] = m_clock.elapsed();
        emit replied(index);
        return;
    }
    QPointer<QIODevice> device = m_device;
    QTimer::singleShot(gapMs, this, [this, device, index, rest, parts, gapMs] {
        if (device && device == m_device)
            writeChunks(index, rest, parts - 1, gapMs);
    });
}
