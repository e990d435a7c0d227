/*
 * Accepts TCP clients and gives each socket its own session, while all sessions share one bus and
 * one fault injector. Meter state and the injector's sequence are therefore common to all clients,
 * but replies are counted per connection.
 */
#include "tcpsimserver.h"

#include <QTcpServer>
#include <QTcpSocket>

TcpSimServer::TcpSimServer(std::unique_ptr<MeterBus> bus, const FaultConfig& faults, quint32 seed,
                           const SessionSettings& settings, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_faults(faults, seed)
    , m_settings(settings)
{
    // These two override whatever the caller passed in.
    m_settings.gapMs = kGapMs;
    m_settings.closable = true;
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &TcpSimServer::onNewConnection);
}

bool TcpSimServer::listen(const QHostAddress& address, quint16 port)
{
    if (!m_server->listen(address, port))
        return false;
    // Asking the server for the port gives the real one even when 0 was requested.
    m_settings.name = QStringLiteral("%1:%2").arg(address.toString()).arg(m_server->serverPort());
    return true;
}

quint16 TcpSimServer::port() const
{
    return m_server->serverPort();
}

QString TcpSimServer::errorString() const
{
    return m_server->errorString();
}

void TcpSimServer::onNewConnection()
{
    // One signal may stand for several waiting connections, hence the loop.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        SessionSettings s = m_settings;
        s.name += QStringLiteral(" <- %1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        // The socket owns its session, so deleting it on disconnect removes both.
        new SimSession(socket, m_bus.get(), &m_faults, s, socket);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}
