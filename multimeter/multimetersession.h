#pragma once

#include "deviceprofile.h"
#include "meterdevice.h"
#include "transport.h"

#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVector>
#include <memory>

class QTimer;
class SerialTransport;
class TcpTransport;

// The multi-meter procedure without widgets: the page's own serial bus or one TCP link
// per meter, the active meter list, the poll cycle and the sampling passes. The page
// drives it and shows what it reports; a test or a headless tool can run it alone.
class MultiMeterSession : public QObject
{
    Q_OBJECT
public:
    explicit MultiMeterSession(QObject* parent = nullptr);
    ~MultiMeterSession() override;

    void setProfile(std::shared_ptr<DeviceProfile> profile);
    std::shared_ptr<DeviceProfile> profile() const { return m_profile; }
    void setTcpMode(bool tcp) { m_tcpMode = tcp; }
    bool isTcpMode() const { return m_tcpMode; }

    // Serial: the bus is open. TCP: at least one link is open.
    bool isConnected() const;
    // TCP: the connection attempts of connectTcp are still running.
    bool isConnecting() const { return m_connecting; }

    // Opens the bus for meters; polling starts kSerialPollStartDelayMs later.
    bool openSerial(const QString& portName, int baudRate, const QVector<MeterDevice>& meters);
    // Starts one connection per meter, all at once; tcpConnectFinished follows when the
    // last attempt has ended (within the links' connect wait), and then polling runs if
    // any link is open.
    void connectTcp(const QVector<MeterDevice>& meters);
    void disconnectAll();

    // Replaces the active list while connected; open links stay as they are.
    void replaceMeters(const QVector<MeterDevice>& meters);
    const QVector<MeterDevice>& meters() const { return m_meters; }
    int onlineCount() const;
    int rowCount() const;
    int pollCycle() const { return m_cycle; }
    bool isPolling() const { return m_polling; }
    bool isSampling() const { return m_sampling; }
    bool isRotating() const { return m_rotating; }

    void startPolling();
    void stopPolling();
    void pollRealtime();

    // intervalSeconds <= 0: rotating sampling, one meter per kRotateSampleTickMs tick.
    bool startSampling(int intervalSeconds);
    void stopSampling();
    void takeSample();
    void sampleOneMeter(int index);
    void clearRows();

    SerialTransport* serialLink() const { return m_serial; }
    TcpTransport* tcpLink(int index) const { return m_tcpLinks.value(index); }
    // The link meter index is polled through (serial: the bus), or null.
    Transport* linkOf(int index) const;

signals:
    void onlineCountChanged();
    void connectionChanged();
    // failures: "name (host:port)" of every meter whose link did not open, in list order.
    void tcpConnectFinished(const QStringList& failures);
    void sampleTaken(int meterIndex, const SampleRow& row);

private:
    void closeLinks();
    void resetRun(const QVector<MeterDevice>& meters);
    void onTcpAttemptFinished(int generation);
    void sendRequest(int index, quint16 start, quint16 count, ResponseHandler onResponse, ErrorHandler onError);
    void decodeBlock(const QByteArray& reply, quint16 start, int index);
    void onPollFailed(int generation, int index);
    void onPollTick();
    void deferSample(int index);
    bool validIndex(int index) const { return index >= 0 && index < m_meters.size(); }

    SerialTransport* m_serial = nullptr;
    QVector<TcpTransport*> m_tcpLinks;
    QVector<MeterDevice> m_meters;
    std::shared_ptr<DeviceProfile> m_profile;
    QVector<RegisterDef> m_registers;
    QVector<RegisterBlock> m_blocks;
    bool m_tcpMode = false;
    bool m_connecting = false;
    bool m_polling = false;
    bool m_sampling = false;
    bool m_rotating = false;
    int m_cycle = 0;
    int m_rotation = 0;
    // Taken by every request, timer and attempt; a disconnect or a new connect makes
    // whatever is still under way from before harmless.
    int m_generation = 0;
    QTimer* m_pollTimer = nullptr;
    QTimer* m_sampleTimer = nullptr;
    QSet<int> m_deferredSamples;
    int m_samplePass = 0;   // a stopped sampling run leaves no retry behind
};
