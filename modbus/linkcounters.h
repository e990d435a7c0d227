#pragma once

#include "linkrules.h"

#include <QtGlobal>

// What happened on one link since it was opened. The received frames fall into exactly
// one of replies, exceptions, crcFailures and rejected.
struct LinkCounters
{
    qint64 requests = 0;          // requests written for the first time
    qint64 replies = 0;           // replies taken for the request in flight
    qint64 timeouts = 0;          // transmissions left unanswered for the reply time-out
    qint64 crcFailures = 0;       // received frames with a wrong CRC
    qint64 exceptions = 0;        // the meter's exception replies
    qint64 rejected = 0;          // other frames not taken (foreign, late, unsolicited)
    qint64 retransmissions = 0;   // writes again of the request in flight

    // From the last write of a request to its complete reply (normal or exception).
    qint64 roundTrips = 0;
    double lastRoundTripMs = 0;
    double maxRoundTripMs = 0;
    double totalRoundTripMs = 0;

    // What the link waits for late replies after an unanswered request, as it has learnt
    // from this line (SettleTime), and the latest late reply that taught it.
    int settleMs = kLateReplyWaitMs;
    double latestLateReplyMs = 0;

    void addRoundTrip(double ms)
    {
        ++roundTrips;
        lastRoundTripMs = ms;
        totalRoundTripMs += ms;
        if (ms > maxRoundTripMs)
            maxRoundTripMs = ms;
    }
    double meanRoundTripMs() const { return roundTrips > 0 ? totalRoundTripMs / double(roundTrips) : 0.0; }
};
