#pragma once

#include "transport.h"

#include <QByteArray>

// One queued or in-flight request of a link.
struct PendingRequest
{
    QByteArray frame;          // complete RTU frame with CRC
    int expectedLength = 0;    // length of a normal reply
    quint8 slave = 0;
    quint8 function = 0;
    int retries = 0;           // retransmissions made so far
    int timeoutMs = 0;         // 0: the link's reply time-out
    bool probe = false;        // written once, and no wait for a late reply afterwards
    ResponseHandler onResponse;
    ErrorHandler onError;
};
