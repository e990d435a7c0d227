#pragma once

#include "faultinjector.h"
#include "meterbus.h"
#include "simsession.h"

#include <QHostAddress>
#include <QObject>
#include <memory>

class QTcpServer;

// One meter's TCP endpoint: RTU frames straight on the connection, several clients
// at once, each with its own framing and reply queue.
class TcpSimServer : public QObject
{
    Q_OBJECT
public:
    // Silence after which a partial frame on a connection is given up.
    static constexpr int kGapMs = 50;

    TcpSimServer(std::unique_ptr<MeterBus> bus, const FaultConfig& faults, quint32 seed,
                 const SessionSettings& settings, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const;
    QString errorString() const;
    MeterBus* bus() const { return m_bus.get(); }

private:
    void onNewConnection();

    std::unique_ptr<MeterBus> m_bus;
    FaultInjector m_faults;
    SessionSettings m_settings;
    QTcpServer* m_server = nullptr;
};
