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
    QString errorString() const;
    MeterBus* bus() const { return m_bus.get(); }

private:
    std::unique_ptr<MeterBus> m_bus;
    FaultInjector m_faults;
    SessionSettings m_settings;
    QSerialPort* m_port = nullptr;
};
