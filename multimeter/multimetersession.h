#pragma once

#include "deviceprofile.h"
#include "meterdevice.h"
#include "transport.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>
#include <memory>

class QTimer;
class Reconnector;
class SerialTransport;
class TcpTransport;

// The multi-meter procedure without widgets: the page's own serial bus or one TCP link
// per meter, the active meter list, the poll cycle and the sampling passes. The page
// drives it and shows what it reports; a test or a headless tool can run it alone.
//
// Every meter is known by its MeterKey. Requests, replies, links and rows find their
// meter by it, so that an edit of the list while connected changes nothing for a meter
// that stayed. The rows of a run live in the run's ledger, apart from the active list:
// they survive edits, disconnects and reconnects until cleared or a new run starts.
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
    // Connected, or a lost link is being reconnected: the operator has not disconnected.
    bool isActive() const { return m_active; }
    // TCP: the connection attempts of connectTcp are still running.
    bool isConnecting() const { return m_connecting; }
    // Meters (TCP) or the bus (serial, 1) whose link was lost and is being reconnected.
    int reconnectingCount() const;

    // Opens the bus for meters; polling starts kSerialPollStartDelayMs later.
    bool openSerial(const QString& portName, int baudRate, const QVector<MeterDevice>& meters);
    // Starts one connection per meter, all at once; tcpConnectFinished follows when the
    // last attempt has ended (within the links' connect wait), and then polling runs if
    // any link is open.
    void connectTcp(const QVector<MeterDevice>& meters);
    void disconnectAll();

    // Replaces the active list while connected. A meter that stays (same key) keeps its
    // link, its state and its rows; a removed meter's link is closed; a new meter gets
    // a link of its own (TCP).
    void replaceMeters(const QVector<MeterDevice>& meters);
    const QVector<MeterDevice>& meters() const { return m_meters; }
    int indexOf(const MeterKey& key) const;
    int onlineCount() const;
    int pollCycle() const { return m_cycle; }
    bool isPolling() const { return m_polling; }
    bool isSampling() const { return m_sampling; }
    bool isRotating() const { return m_rotating; }

    // The run: every meter that took part since the run began, in the order it joined,
    // with its rows (the fields other than the four of the list and rows are unused).
    const QVector<MeterDevice>& runMeters() const { return m_ledger; }
    int rowCount() const;
    // The rows of active meter index, empty when it has none.
    QVector<SampleRow> rowsOf(int index) const;

    void startPolling();
    void stopPolling();
    void pollRealtime();

    // intervalSeconds <= 0: rotating sampling, one meter per kRotateSampleTickMs tick.
    // Starts a new run: the rows of the previous one go.
    bool startSampling(int intervalSeconds);
    void stopSampling();
    void takeSample();
    void sampleOneMeter(int index);
    // Empties the rows of the run; the meters stay in it, so the numbering holds.
    void clearRows();

    SerialTransport* serialLink() const { return m_serial; }
    TcpTransport* tcpLink(int index) const;
    // The link meter index is polled through (serial: the bus), or null.
    Transport* linkOf(int index) const;

signals:
    void onlineCountChanged();
    void connectionChanged();
    // A link was lost or came back, or a reconnect attempt ended.
    void reconnectStateChanged();
    // failures: "name (host:port)" of every meter whose link did not open, in list order.
    void tcpConnectFinished(const QStringList& failures);
    // runIndex: the meter's place in runMeters().
    void sampleTaken(int runIndex, const SampleRow& row);

private:
    struct TcpSlot
    {
        TcpTransport* link = nullptr;
        Reconnector* reconnector = nullptr;
    };

    TcpSlot makeTcpSlot();
    void dropTcpSlot(const TcpSlot& slot);
    void closeLinks();
    void resetMeters(const QVector<MeterDevice>& meters);
    void joinRun();
    int runIndexOf(const MeterKey& key) const;
    void onTcpAttemptFinished(int generation);
    void onTcpLinkChanged(TcpTransport* link, bool up);
    void onTcpReconnectFinished(TcpTransport* link, bool ok);
    void onSerialChanged(bool up);
    void sendRequest(int index, int block, ResponseHandler onResponse, ErrorHandler onError);
    // The read request of block for a meter at addr, built once per profile.
    const QByteArray& blockRequest(quint8 addr, int block);
    // The active index of key when the reply came over the link the meter still uses.
    int replyIndex(const MeterKey& key, const QPointer<Transport>& link) const;
    // The active index of the meter that holds ticket (hint: where it was), or -1.
    int ticketIndex(quint32 ticket, int hint) const;
    quint32 newTicket() { return ++m_lastTicket; }
    void decodeBlock(const QByteArray& reply, quint16 start, int index);
    void onPollReply(quint32 ticket, int hint, int block, const QByteArray& reply);
    void onPollFailed(quint32 ticket, int hint);
    void onPollTick();
    void deferSample(const MeterKey& key);
    void appendRow(int index);
    bool validIndex(int index) const { return index >= 0 && index < m_meters.size(); }

    SerialTransport* m_serial = nullptr;
    Reconnector* m_serialReconnector = nullptr;
    QString m_serialPort;
    int m_serialBaud = 0;
    QVector<TcpSlot> m_tcpSlots;        // TCP: slot i belongs to active meter i
    QVector<MeterDevice> m_meters;
    // One per active meter, never reused: a poll reply finds its meter by it, so that a
    // meter that left the list (or a list from before a reconnect) takes no reply meant
    // for another, even at the same place or with the same key.
    QVector<quint32> m_tickets;
    quint32 m_lastTicket = 0;
    QVector<QVector<QByteArray>> m_requests;   // by slave address, then block
    QVector<MeterDevice> m_ledger;
    QVector<MeterKey> m_ledgerKeys;
    std::shared_ptr<DeviceProfile> m_profile;
    QVector<RegisterDef> m_registers;
    QVector<RegisterBlock> m_blocks;
    bool m_tcpMode = false;
    bool m_active = false;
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
    QVector<MeterKey> m_deferredSamples;
    int m_samplePass = 0;   // a stopped sampling run leaves no retry behind
};
