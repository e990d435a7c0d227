#pragma once

#include "faultinjector.h"
#include "meterbus.h"
#include "simsession.h"

#include <QObject>
#include <memory>

class QSerialPort;

// The meters of one RS-485 bus on a serial device, 8N1, no flow control.
class SerialSimServer : public QObject
{
    Q_OBJECT
public:
    // A frame ends after this much silence; well above 3.5 characters at any usual
    // rate, since USB adapters and ptys deliver a frame in bursts.
    static constexpr int kGapMs = 20;

    SerialSimServer(std::unique_ptr<MeterBus> bus, const FaultConfig& faults, quint32 seed,
                    const SessionSettings& settings, QObject* parent = nullptr);

    bool open(const QString& device, int baudRate);
    // A pty has no line speed of its own: the speed the program set on its end of the
    // pair decides whether the meters make out the requests. That end's settings are read
    // with tcgetattr on a descriptor of our own, which is never read from; it is opened
    // here, before the program opens the device exclusively.
    bool watchPeer(const QString& device);
    // Speed set on the watched end, 0 when there is none or it cannot be read.
    int peerBaudRate() const;
    ~SerialSimServer() override;
    QString errorString() const;
    MeterBus* bus() const { return m_bus.get(); }

private:
    std::unique_ptr<MeterBus> m_bus;
    FaultInjector m_faults;
    SessionSettings m_settings;
    QSerialPort* m_port = nullptr;
    int m_baudRate = 0;
    int m_peerFd = -1;
    QString m_error;
};
