#include "tcptransport.h"

#include <QTcpSocket>
#include <QTimer>

namespace {
// Unbuffered: a frame is one send and a reply one receive, without the socket's own
// buffer, its extra size queries and the write notifier switched on and off per frame.
constexpr QIODevice::OpenMode kOpenMode = QIODevice::ReadWrite | QIODevice::Unbuffered;
} // namespace

TcpTransport::TcpTransport(QObject* parent)
    : QueuedTransport(parent)
    , m_socket(new QTcpSocket(this))
{
    connect(m_socket, &QTcpSocket::readyRead, this, &TcpTransport::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &TcpTransport::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TcpTransport::onError);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        if (m_connecting)
            connectSucceeded();
    });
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
    m_socket->connectToHost(host, port, kOpenMode, QAbstractSocket::AnyIPProtocol);
    if (!m_socket->waitForConnected(m_connectWaitMs)) {
        connectFailed();
        return false;
    }
    connectSucceeded();
    return true;
}

void TcpTransport::beginConnect(const QString& host, quint16 port)
{
    close();
    m_host = host;
    m_port = port;
    m_socket->abort();
    if (!m_connectTimer) {
        m_connectTimer = new QTimer(this);
        m_connectTimer->setSingleShot(true);
        m_connectTimer->setTimerType(Qt::PreciseTimer);
        connect(m_connectTimer, &QTimer::timeout, this, &TcpTransport::onConnectDeadline);
    }
    m_connecting = true;
    m_connectTimer->start(m_connectWaitMs);
    m_socket->connectToHost(host, port, kOpenMode, QAbstractSocket::AnyIPProtocol);
}

void TcpTransport::onConnectDeadline()
{
    if (!m_connecting)
        return;
    // A zero wait ends the attempt exactly as the blocking wait does when its time is up
    // (the socket's own "timed out" error), or finds it connected after all.
    if (m_socket->waitForConnected(0)) {
        if (m_connecting)
            connectSucceeded();
    } else if (m_connecting) {
        connectFailed();
    }
}

void TcpTransport::connectSucceeded()
{
    const bool async = m_connecting;
    m_connecting = false;
    if (m_connectTimer)
        m_connectTimer->stop();
    setLastError(QString());
    resetQueue();
    resetCounters();
    // One small request, one small reply: nothing to gain from waiting to fill a segment.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_connected = true;
    emit connectedChanged(true);
    if (async)
        emit connectFinished(true);
}

void TcpTransport::connectFailed()
{
    const bool async = m_connecting;
    m_connecting = false;
    if (m_connectTimer)
        m_connectTimer->stop();
    setLastError(translate("连接 %1:%2 失败: %3").arg(m_host, QString::number(m_port), m_socket->errorString()));
    emit logMessage(LinkText::error(lastError()));
    m_socket->abort();
    if (async)
        emit connectFinished(false);
}

void TcpTransport::close()
{
    if (m_connecting) {
        // An attempt given up by its owner ends silently, as a close of a closed link.
        m_connecting = false;
        m_connectTimer->stop();
        m_socket->abort();
    }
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
    // Unbuffered, the write goes to the socket at once (the rest, if any, is queued).
    m_socket->write(frame);
}

void TcpTransport::readFailed()
{
    // An unbuffered socket that reads the end of the stream only turns unconnected; it
    // says so by no signal. Reported from the event loop, not from inside the read.
    if (m_connected && m_socket->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, &TcpTransport::onDisconnected, Qt::QueuedConnection);
}

void TcpTransport::onDisconnected()
{
    if (!m_connected)
        return;
    resetQueue();
    m_connected = false;
    emit logMessage(QStringLiteral("[网口] ") + translate("连接已断开"));
    emit connectedChanged(false);
}

void TcpTransport::onError(QAbstractSocket::SocketError err)
{
    if (err == QAbstractSocket::RemoteHostClosedError)
        return;
    emit logMessage(QStringLiteral("[网口错误] %1").arg(m_socket->errorString()));
    if (m_connecting) {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            connectFailed();
        return;
    }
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
