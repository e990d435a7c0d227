#pragma once

// Shared by the scan tests: the waits and the serial scan target they use.

#include "addressscan.h"

namespace ScanTests {

constexpr int kWaitMs = 60000;
// Room for a loaded machine (sanitizers, parallel builds): these tests check what is
// found, not how fast; the speed is the benchmark's.
constexpr int kTestMarginMs = 150;

inline ScanTarget serialTarget(const QString& port, const QVector<int>& rates, const QVector<quint8>& addresses)
{
    ScanTarget t;
    t.portName = port;
    t.baudRates = rates;
    t.addresses = addresses;
    t.probeMarginMs = kTestMarginMs;
    return t;
}

} // namespace ScanTests
