#pragma once

#include "peerreply.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QVector>

class QIODevice;
class QSerialPort;
class QTcpServer;

// A fake Modbus RTU peer for faults no real meter produces. It listens on a
// loopback TCP port (port 0, read back with listen()) or sits on one end of a pty
// pair (attachSerial), cuts the incoming bytes into requests (8 bytes, or 9 + n for
// function 0x10), and answers each with the next scripted PeerReply; when the
// script is empty it answers properly from its register table (absent registers
// read as 0, writes are stored). Every request and its arrival time are recorded.
class ScriptedPeer : public QObject
{
    Q_OBJECT
public:
    explicit ScriptedPeer(QObject* parent = nullptr);
    ~ScriptedPeer() override;

    quint16 listen();                             // 0 on failure
    bool attachSerial(const QString& device, int baudRate = 9600);

    void setRegisters(quint16 start, const QVector<quint16>& values);
    quint16 registerValue(quint16 address) const { return m_registers.value(address); }

    void enqueue(const PeerReply& reply);
    void enqueue(const QList<PeerReply>& replies);

    const QList<QByteArray>& requests() const { return m_requests; }
    // Milliseconds since the peer was created; requestTimes()[i] is when request i
    // arrived, replyTimes()[i] when the last byte of its reply was handed to the
    // socket (-1 while none was written).
    const QList<qint64>& requestTimes() const { return m_requestTimes; }
    const QList<qint64>& replyTimes() const { return m_replyTimes; }
    qint64 elapsed() const { return m_clock.elapsed(); }
    int connectionCount() const { return m_connections; }

    // Closes the current connection (TCP) or the port (serial) at once.
    void dropConnection();
    // Unsolicited bytes, outside any exchange.
    void sendRaw(const QByteArray& bytes);

    // Length of the request at the start of buffer, or 0 while it is incomplete.
    static int requestLength(const QByteArray& buffer);
    static QByteArray buildReply(const QByteArray& request, const PeerReply& reply,
                                 QHash<quint16, quint16>& registers);

signals:
    void requestReceived(int index);
    void replied(int index);
    void connectionClosed();

private:
    void attach(QIODevice* device);
    void onReadyRead();
    void handle(int index);
    void writeChunks(int index, const QByteArray& bytes, int parts, int gapMs);

    QTcpServer* m_server = nullptr;
    QSerialPort* m_serial = nullptr;
    QPointer<QIODevice> m_device;
    QByteArray m_buffer;
    QQueue<PeerReply> m_script;
    QHash<quint16, quint16> m_registers;
    QList<QByteArray> m_requests;
    QList<qint64> m_requestTimes;
    QList<qint64> m_replyTimes;
    QElapsedTimer m_clock;
    int m_connections = 0;
};
