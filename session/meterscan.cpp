#include "meterscan.h"

#include "catalog.h"
#include "metersession.h"
#include "serialtransport.h"
#include "tcptransport.h"

MeterScan::MeterScan(MeterSession* session)
    : Procedure(session, true, "正在扫描仪表", "扫描仪表")
    , m_scan(new AddressScan(this))
    , m_probeSerial(new SerialTransport(this))
    , m_probeTcp(new TcpTransport(this))
{
    connect(m_scan, &AddressScan::finished, this, &MeterScan::onScanFinished);
}

QString MeterScan::start(const ScanTarget& target)
{
    if (isRunning())
        return busyText();
    // A reconnect would open the port under the scan's probe link: the operator looks for
    // the meter instead.
    if (session()->isReconnecting())
        session()->cancelReconnect();
    if (!begin())
        return session()->refusalFor(this);
    m_lost = false;
    ScanTarget t = target;
    SerialTransport* serial = m_probeSerial;
    TcpTransport* tcp = m_probeTcp;
    if (session()->isOpen()) {
        // What polling had on the line belongs to the old rate: it is given up, with a
        // reason, before the rate changes.
        session()->cancelPending(translate("正在扫描仪表"));
        t.tcp = session()->isNetMode();
        if (t.tcp)
            tcp = session()->tcpLink();
        else
            serial = session()->serialLink();
    }
    if (!m_scan->start(t, serial, tcp)) {
        end(Outcome::Failed, translate("没有要扫描的地址"));
        return translate("没有要扫描的地址");
    }
    return {};
}

void MeterScan::cancel()
{
    m_scan->cancel();
}

void MeterScan::abandon()
{
    if (!isRunning())
        return;
    m_lost = true;
    m_scan->cancel();
}

void MeterScan::onScanFinished(AddressScan::Outcome outcome, const QString& message)
{
    if (m_lost) {
        end(Outcome::LinkLost, translate("连接已断开"));
        return;
    }
    switch (outcome) {
    case AddressScan::Outcome::Done:
        end(Outcome::Done, message);
        break;
    case AddressScan::Outcome::Failed:
        end(Outcome::Failed, message);
        break;
    case AddressScan::Outcome::Cancelled:
        end(Outcome::Cancelled, message);
        break;
    case AddressScan::Outcome::LinkLost:
        end(Outcome::LinkLost, message);
        break;
    }
}
