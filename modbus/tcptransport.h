#pragma once

#include "queuedtransport.h"

#include <QAbstractSocket>

class QTcpSocket;

// The link on a TCP connection: the same RTU frames, CRC included, with no extra header.
class TcpTransport : public QueuedTransport
{
    Q_OBJECT
public:
    explicit TcpTransport(QObject* parent = nullptr);
    ~TcpTransport() override;

    // Blocks the calling thread for at most the connect wait.
    bool connectTo(const QString& host, quint16 port);

    void close() override;
    bool isOpen() const override;
    QString endpoint() const override;

protected:
    QIODevice* device() const override;
    void writeFrame(const QByteArray& frame) override;

private slots:
    void onDisconnected();
    void onError(QAbstractSocket::SocketError err);

private:
    QTcpSocket* m_socket = nullptr;
    bool m_connected = false;
    QString m_host;
    quint16 m_port = 0;
    int m_connectWaitMs = kConnectWaitMs;
};
