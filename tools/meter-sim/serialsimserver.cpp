/*
 * Opens a serial device and attaches a SimSession that serves the meter bus on it. The constructor
 * prepares the session settings, and open() completes them with the device name before it creates
 * the session. watchPeer() is optional: it holds a descriptor on the other end of a pty, through
 * which the line fault hook compares that end's speed with the meters' own. Both calls return
 * false on failure and leave the reason in errorString().
 */
#include "serialsimserver.h"

#include <QSerialPort>
#include <QTextStream>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// A speed_t is a system code that need not equal the baud number, hence the table. A speed not
// listed gives 0.
int baudOf(speed_t speed)
{
    static const struct { speed_t code; int baud; } kSpeeds[] = {
        {B1200, 1200}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200},
        {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
#ifdef B460800
        {B460800, 460800}, {B921600, 921600},
#endif
    };
    for (const auto& s : kSpeeds) {
        if (s.code == speed)
            return s.baud;
    }
    return 0;
}
#endif

} // namespace

SerialSimServer::SerialSimServer(std::unique_ptr<MeterBus> bus, const FaultConfig& faults, quint32 seed,
                                 const SessionSettings& settings, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_faults(faults, seed)
    , m_settings(settings)
{
    // These assignments replace whatever the caller's settings held for the same fields.
    m_settings.gapMs = kGapMs;
    m_settings.closable = false;
    // An empty string means no fault. Both speeds are read at each call, so a later change on the
    // peer's end is noticed; a peer speed of 0, unreadable or not in the table, counts as a
    // mismatch.
    m_settings.lineFault = [this]() -> QString {
        if (m_peerFd < 0)
            return {};
        const int peer = peerBaudRate();
        if (peer == m_baudRate)
            return {};
        return QStringLiteral("line at %1 baud, meters at %2: request not understood").arg(peer).arg(m_baudRate);
    };
    m_port = new QSerialPort(this);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // Open failures are reported by open()'s caller.
        if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError || !m_port->isOpen())
            return;
        QTextStream(stderr) << "serial " << m_port->portName() << ": " << m_port->errorString() << Qt::endl;
    });
}

SerialSimServer::~SerialSimServer()
{
#ifdef Q_OS_UNIX
    if (m_peerFd >= 0)
        ::close(m_peerFd);
#endif
}

bool SerialSimServer::open(const QString& device, int baudRate)
{
    m_port->setPortName(device);
    if (!m_port->open(QIODevice::ReadWrite)) {
        m_error = m_port->errorString();
        return false;
    }
    m_baudRate = baudRate;
    m_port->setBaudRate(baudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    // The name must be set before the session is created from these settings. The session is a
    // child of this object and works on the bus and fault injector owned here.
    m_settings.name = device;
    new SimSession(m_port, m_bus.get(), &m_faults, m_settings, this);
    return true;
}

bool SerialSimServer::watchPeer(const QString& device)
{
#ifdef Q_OS_UNIX
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps the
    // open from waiting for a carrier.
    m_peerFd = ::open(device.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (m_peerFd < 0) {
        m_error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    // Line settings exist only on terminals, so a plain file that opens without error is refused
    // here. Resetting the descriptor to -1 afterwards keeps the line fault check off and stops the
    // destructor from closing it again.
    if (!isatty(m_peerFd)) {
        m_error = QStringLiteral("not a terminal");
        ::close(m_peerFd);
        m_peerFd = -1;
        return false;
    }
    return true;
#else
    Q_UNUSED(device);
    m_error = QStringLiteral("not supported on this system");
    return false;
#endif
}

int SerialSimServer::peerBaudRate() const
{
#ifdef Q_OS_UNIX
    termios t {};
    if (m_peerFd < 0 || tcgetattr(m_peerFd, &t) != 0)
        return 0;
    // The output speed alone is taken as the speed of the peer's end.
    return baudOf(cfgetospeed(&t));
#else
    return 0;
#endif
}

QString SerialSimServer::errorString() const
{
    return m_error;
}
