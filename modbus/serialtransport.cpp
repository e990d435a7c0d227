#include "serialtransport.h"

SerialTransport::SerialTransport(QObject* parent)
    : QueuedTransport(parent)
    , m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, &SerialTransport::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialTransport::onError);
}

SerialTransport::~SerialTransport()
{
    // The port closes as a child after this object is gone; nothing of it may reach the slots.
    m_port->disconnect(this);
}

bool SerialTransport::open(const QString& portName, int baudRate, QSerialPort::Parity parity)
{
    close();
    m_port->setPortName(portName);
    m_port->setBaudRate(baudRate, QSerialPort::AllDirections);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(parity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_baudRate = baudRate;
    if (!m_port->open(QIODevice::ReadWrite)) {
        setLastError(translate("串口 %1 打开失败: %2").arg(portName, m_port->errorString()));
        emit logMessage(LinkText::error(lastError()));
        return false;
    }
    setLastError(QString());
    resetQueue();
    resetCounters();
    emit connectedChanged(true);
    return true;
}

bool SerialTransport::setBaudRate(int baudRate)
{
    if (!m_port->isOpen() || !m_port->setBaudRate(baudRate, QSerialPort::AllDirections))
        return false;
    m_baudRate = baudRate;
    return true;
}

void SerialTransport::close()
{
    if (!m_port->isOpen())
        return;
    m_port->close();
    resetQueue();
    emit connectedChanged(false);
}

bool SerialTransport::isOpen() const
{
    return m_port->isOpen();
}

QString SerialTransport::endpoint() const
{
    return QStringLiteral("%1@%2").arg(m_port->portName(), QString::number(m_baudRate));
}

QIODevice* SerialTransport::device() const
{
    return m_port;
}

void SerialTransport::writeFrame(const QByteArray& frame)
{
    m_port->write(frame);
    m_port->flush();
}

double SerialTransport::lineTimeMs(int bytes) const
{
    // Start bit, 8 data bits, the parity bit if any, one stop bit.
    const int bitsPerByte = m_port->parity() == QSerialPort::NoParity ? 10 : 11;
    return m_baudRate > 0 ? 1000.0 * bytes * bitsPerByte / m_baudRate : 0.0;
}

void SerialTransport::onError(QSerialPort::SerialPortError err)
{
    if (err == QSerialPort::NoError)
        return;
    emit logMessage(QStringLiteral("[串口错误] %1").arg(m_port->errorString()));
    // After a failed read the port keeps its read notifier armed, so a device that has
    // hung up (a vanished virtual port reads end-of-file) raises ReadError without end:
    // it is treated as gone, like a pulled adapter.
    if (err == QSerialPort::DeviceNotFoundError || err == QSerialPort::ResourceError
        || err == QSerialPort::ReadError)
        close();
}
