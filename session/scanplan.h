#pragma once

#include <QString>
#include <QVector>

// What a scan for meters covers, and the arithmetic of its probes. A probe is one read
// of the device information (33 registers from register 2), written once.
namespace ScanPlan {

constexpr int kFirstAddress = 1;
constexpr int kLastAddress = 247;          // the highest unicast Modbus address
constexpr quint16 kInfoStart = 0x0002;
constexpr quint16 kInfoCount = 33;
constexpr int kRequestBytes = 8;           // a function 0x03 request
constexpr int kInfoReplyBytes = 5 + 2 * kInfoCount;
constexpr int kBitsPerCharacter = 10;      // 8N1: start, 8 data bits, stop
// What a meter and its adapters add to the bare frame times: the turnaround of the
// meter and the latency of a USB converter.
constexpr int kProbeMarginMs = 15;
// Over TCP the line behind a gateway is unknown: a fixed wait that a gateway's own
// serial exchange fits in.
constexpr int kTcpProbeTimeoutMs = 250;

// The rates a meter may be set to, fastest first: a fast rate costs the least per
// silent address.
QVector<int> baudRates();

// Addresses from first to last (either order), each clamped to 1..247.
QVector<quint8> addressRange(int first, int last);

// Time on the line of `bytes` characters at `baud`, in milliseconds.
double frameTimeMs(int bytes, int baud);

// How long a probe waits at `baud`: the request and the information reply on the line,
// plus the margin, rounded up.
int probeTimeoutMs(int baud, int marginMs = kProbeMarginMs);

// The display name of the model whose example model text the meter's model text
// carries ("5341" gives "5340A"); empty when none does.
QString modelNameFor(const QString& modelText);

} // namespace ScanPlan
