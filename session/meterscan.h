#pragma once

#include "addressscan.h"
#include "procedure.h"

class SerialTransport;
class TcpTransport;

// The scan of the connection bar, one of the session's exclusive procedures: refused
// while another holds the link, and polling and sampling pause while it runs. An open
// link is scanned as it is (a serial link at each rate, its own rate given back at the
// end; a TCP link on its host and port); while the session is not connected the scan
// opens a probe link of its own, so that the session does not look connected meanwhile.
class MeterScan : public Procedure
{
    Q_OBJECT
public:
    explicit MeterScan(MeterSession* session);

    // Empty when it started, else why not (the refusal names what runs).
    QString start(const ScanTarget& target);
    void cancel();
    void abandon() override;

    AddressScan* scan() const { return m_scan; }

private:
    void onScanFinished(AddressScan::Outcome outcome, const QString& message);

    AddressScan* m_scan = nullptr;
    SerialTransport* m_probeSerial = nullptr;
    TcpTransport* m_probeTcp = nullptr;
    bool m_lost = false;
};
