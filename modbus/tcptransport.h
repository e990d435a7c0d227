#pragma once

#include "queuedtransport.h"

#include <QAbstractSocket>

class QTcpSocket;
class QTimer;

// The link on a TCP connection: the same RTU frames, CRC included, with no extra header.
class TcpTransport : public QueuedTransport
{
    Q_OBJECT
public:
    explicit TcpTransport(QObject* parent = nullptr);
    ~TcpTransport() override;

    // Blocks the calling thread for at most the connect wait.
    bool connectTo(const QString& host, quint16 port);
    // The same without blocking: connectFinished follows within the connect wait, with
    // the results of connectTo (log lines, lastError, connectedChanged). Lets many links
    // wait together.
    void beginConnect(const QString& host, quint16 port);
    bool isConnecting() const { return m_connecting; }

    void close() override;
    bool isOpen() const override;
    QString endpoint() const override;

protected:
    QIODevice* device() const override;
    void writeFrame(const QByteArray& frame) override;
    void readFailed() override;

signals:
    void connectFinished(bool ok);

private slots:
    void onDisconnected();
    void onError(QAbstractSocket::SocketError err);

private:
    void connectSucceeded();
    void connectFailed();
    void onConnectDeadline();

    QTcpSocket* m_socket = nullptr;
    QTimer* m_connectTimer = nullptr;
    bool m_connecting = false;
    bool m_connected = false;
    QString m_host;
    quint16 m_port = 0;
    int m_connectWaitMs = kConnectWaitMs;
};
