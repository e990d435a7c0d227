#include "tcptransport.h"

#include <QTcpSocket>

TcpTransport::TcpTransport(QObject* parent)
    : QueuedTransport(parent)
    , m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::readyRead, this, &TcpTransport::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &TcpTransport::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TcpTransport::onError);
}

TcpTransport::~TcpTransport()
{
    m_socket->disconnect(this);
}

bool TcpTransport::connectTo(const QString& host, quint16 port)
{
    close();
    m_host = host;
    m_port = port;
    // A socket left half-way by an earlier failure would refuse a new connectToHost.
    m_socket->abort();
    m_socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!m_socket->waitForConnected(m_connectWaitMs)) {
        setLastError(QStringLiteral("连接 %1:%2 失败: %3").arg(host, QString::number(port), m_socket->errorString()));
        emit logMessage(LinkText::error(lastError()));
        m_socket->abort();
        return false;
    }
    setLastError(QString());
    resetQueue();
    m_connected = true;
    emit connectedChanged(true);
    return true;
}

void TcpTransport::close()
{
    if (!m_connected)
        return;
    // Cleared before the abort, whose disconnected signal must not report a lost connection.
    m_connected = false;
    m_socket->abort();
    resetQueue();
    emit connectedChanged(false);
}

bool TcpTransport::isOpen() const
{
    return m_connected && m_socket->state() == QAbstractSocket::ConnectedState;
}

QString TcpTransport::endpoint() const
{
    return QStringLiteral("%1:%2").arg(m_host, QString::number(m_port));
}

QIODevice* TcpTransport::device() const
{
    return m_socket;
}

void TcpTransport::writeFrame(const QByteArray& frame)
{
    m_socket->write(frame);
    m_socket->flush();
}

void TcpTransport::onDisconnected()
{
    if (!m_connected)
        return;
    resetQueue();
    m_connected = false;
    emit logMessage(QStringLiteral("[网口] 连接已断开"));
    emit connectedChanged(false);
}

void TcpTransport::onError(QAbstractSocket::SocketError err)
{
    if (err == QAbstractSocket::RemoteHostClosedError)
        return;
    emit logMessage(QStringLiteral("[网口错误] %1").arg(m_socket->errorString()));
    switch (err) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
        close();
        break;
    default:
        break;
    }
}
