/*
 * Works out which baud rates and addresses a meter scan covers, how long a probe waits, and which
 * model a reported text belongs to, in functions that keep no state.
 */
#include "scanplan.h"

#include "modelregistry.h"

#include <algorithm>
#include <cmath>

namespace ScanPlan {

QVector<int> baudRates()
{
    return {115200, 57600, 38400, 19200, 9600, 4800, 2400};
}

QVector<quint8> addressRange(int first, int last)
{
    first = std::clamp(first, kFirstAddress, kLastAddress);
    last = std::clamp(last, kFirstAddress, kLastAddress);
    QVector<quint8> addresses;
    const int step = first <= last ? 1 : -1;
    // The test comes after the append, so both ends are included in either direction: 5 to 3 gives
    // 5, 4, 3.
    for (int a = first;; a += step) {
        addresses.append(quint8(a));
        if (a == last)
            break;
    }
    return addresses;
}

double frameTimeMs(int bytes, int baud)
{
    if (baud <= 0)
        return 0.0;
    return 1000.0 * bytes * kBitsPerCharacter / baud;
}

int probeTimeoutMs(int baud, int marginMs)
{
    // At 9600 baud the 8 and 71 bytes take about 82.3 ms, so with the default margin the wait is
    // 83 + 15 = 98 ms.
    const double line = frameTimeMs(kRequestBytes, baud) + frameTimeMs(kInfoReplyBytes, baud);
    return int(std::ceil(line)) + marginMs;
}

QString modelNameFor(const QString& modelText)
{
    const QString text = modelText.trimmed();
    if (text.isEmpty())
        return {};
    const QStringList names = modelNames();
    for (const QString& name : names) {
        const auto profile = createProfile(name);
        if (profile && text.contains(profile->exampleModel()))
            return name;
    }
    return {};
}

} // namespace ScanPlan
