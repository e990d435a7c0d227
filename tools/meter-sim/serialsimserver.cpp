#include "serialsimserver.h"

#include <QSerialPort>
#include <QTextStream>

SerialSimServer::SerialSimServer(std::unique_ptr<MeterBus> bus, const FaultConfig& faults, quint32 seed,
                                 const SessionSettings& settings, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_faults(faults, seed)
    , m_settings(settings)
{
    m_settings.gapMs = kGapMs;
    m_settings.closable = false;
    m_port = new QSerialPort(this);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // Open failures are reported by open()'s caller.
        if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError || !m_port->isOpen())
            return;
        QTextStream(stderr) << "serial " << m_port->portName() << ": " << m_port->errorString() << Qt::endl;
    });
}

bool SerialSimServer::open(const QString& device, int baudRate)
{
    m_port->setPortName(device);
    if (!m_port->open(QIODevice::ReadWrite))
        return false;
    m_port->setBaudRate(baudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_settings.name = device;
    new SimSession(m_port, m_bus.get(), &m_faults, m_settings, this);
    return true;
}

QString SerialSimServer::errorString() const
{
    return m_port->errorString();
}
