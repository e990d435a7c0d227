#pragma once

#include "simmeter.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>

class FaultInjector;

// What became of one request frame.
struct BusOutcome
{
    bool answered = false;   // false: silence (not ours, broadcast)
    QByteArray reply;        // complete frame, CRC included
    QString summary;         // one line for the request log
    QString state;           // after a write to the command register: "slave N locked L page P"
};

// The meters behind one endpoint, told apart by slave address, and the Modbus
// request handling: frame in, reply frame out.
class MeterBus
{
public:
    static constexpr int kMaxReadCount = 125;
    static constexpr int kMaxWriteCount = 123;
    static constexpr quint8 kBroadcast = 0;

    void addMeter(quint8 address, std::unique_ptr<SimMeter> meter);
    SimMeter* meter(quint8 address) const;
    QList<quint8> addresses() const { return m_meters.keys(); }

    void advanceTo(double now);
    // `frame` has a correct CRC (the framer checked it); faults may be null.
    BusOutcome handle(const QByteArray& frame, FaultInjector* faults);

    static QByteArray exceptionReply(quint8 slave, quint8 function, quint8 code);

private:
    QMap<quint8, std::shared_ptr<SimMeter>> m_meters;
};
