#pragma once

#include <QString>

// What to tell the operator when a connect does not get the meter to answer: which
// hint fits what the link saw, and its text (translated).
namespace ConnectHint {

enum class Kind {
    None,
    NoAnswer,      // serial: silence; address, rate, wiring or the meter's menu
    Garbled,       // serial: only frames with a wrong CRC; the rate or the line
    TcpNoAnswer,   // TCP up but silent: a gateway that expects Modbus TCP, or the address
    TcpGarbled,    // TCP: bytes that are no RTU frame, as a gateway speaking MBAP sends
    TcpRefused     // TCP: no connection at all
};

// The hint for an information read that failed with `reason` (a link's reason text),
// given what the link counted since it opened.
Kind choose(const QString& reason, bool tcp, qint64 replies, qint64 crcFailures);

QString text(Kind kind);
// Whether the hint offers the scan (the address or the rate may be wrong).
bool offersScan(Kind kind);

} // namespace ConnectHint
