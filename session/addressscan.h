#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include "scanplan.h"

class QueuedTransport;
class SerialTransport;
class TcpTransport;

// A meter that answered a probe.
struct ScanFind
{
    quint8 address = 0;
    int baudRate = 0;      // 0 over TCP
    QString modelText;     // as the meter's information names it, e.g. "5341"
    QString modelName;     // the display name of that model, empty when none matches
};

// What one scan covers: a serial port at each of the rates, or one host and port.
struct ScanTarget
{
    bool tcp = false;
    QString portName;      // serial
    QVector<int> baudRates;
    QString host;          // TCP
    quint16 port = 0;
    QVector<quint8> addresses;
    bool stopAtFirst = false;
    int tcpTimeoutMs = 0;  // 0: the default TCP probe time-out
    // Added to the frame times at each rate: more for a slow converter.
    int probeMarginMs = ScanPlan::kProbeMarginMs;
};

// Looks for meters: one information read per address (and rate), with the short time-out
// of a probe and no retransmission. Works on a link it is given: a serial link that is
// open has its rate changed and put back afterwards, a closed one is opened at each rate
// and closed again; a TCP link that is not connected is connected and closed again.
//
// One state machine: openLine, probeNext, onAnswered / onFailed, and one end (finish).
// cancel stops at once: the probe in flight is dropped with the link's queue.
class AddressScan : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Done, Failed, Cancelled, LinkLost };
    Q_ENUM(Outcome)

    explicit AddressScan(QObject* parent = nullptr);
    ~AddressScan() override;

    // The link must have nothing queued. False (and nothing runs) when a scan runs
    // already or the target is empty.
    bool start(const ScanTarget& target, SerialTransport* serial, TcpTransport* tcp);
    void cancel();
    bool isRunning() const { return m_running; }

    const QVector<ScanFind>& finds() const { return m_finds; }
    int probesDone() const { return m_done; }
    int probesTotal() const { return m_total; }
    // Probes that got a frame with a wrong CRC: something answers at a rate or on a line
    // that garbles it.
    int garbledProbes() const { return m_garbled; }

signals:
    void progress(int done, int total, quint8 address, int baudRate);
    void found(const ScanFind& find);
    // message: empty when done or cancelled, else why it stopped (an open that failed).
    void finished(AddressScan::Outcome outcome, const QString& message);

private:
    void openLine();
    void onLineOpen(bool ok);
    void probeNext();
    void onAnswered(int generation, const QByteArray& reply);
    void onFailed(int generation, const QString& reason);
    void advance();
    void finish(Outcome outcome, const QString& message);
    void restoreLine();
    QueuedTransport* link() const;

    ScanTarget m_target;
    QPointer<SerialTransport> m_serial;
    QPointer<TcpTransport> m_tcp;
    bool m_running = false;
    int m_generation = 0;
    int m_rateIndex = 0;
    int m_addressIndex = 0;
    int m_done = 0;
    int m_total = 0;
    int m_garbled = 0;
    bool m_openedHere = false;
    int m_restoreBaud = 0;    // rate of a serial link that was open at the start
    QVector<ScanFind> m_finds;
};
