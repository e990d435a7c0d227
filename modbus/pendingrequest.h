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
    ResponseHandler onResponse;
    ErrorHandler onError;
};
