/*
 * Parses a typed address list in one pass over its comma-separated parts; each non-empty part ends
 * up in addresses or, trimmed, in rejected, so a caller can report what was not understood.
 */
#include "addresslist.h"

namespace {

bool readAddress(const QString& text, int* value)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    // *value is written only on success, so a refused text leaves the caller's number as it was.
    if (!ok || v < 1 || v > 255)
        return false;
    *value = v;
    return true;
}

} // namespace

AddressList checkAddressList(const QString& text)
{
    AddressList result;
    auto take = [&result](int a) {
        if (!result.addresses.contains(quint8(a)))
            result.addresses.append(quint8(a));
    };
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& raw : parts) {
        const QString part = raw.trimmed();
        if (part.isEmpty())
            continue;
        const int dash = part.indexOf(QLatin1Char('-'));
        if (dash > 0 && dash < part.size() - 1) {
            int from = 0;
            int to = 0;
            if (readAddress(part.left(dash), &from) && readAddress(part.mid(dash + 1), &to)) {
                // The int counter lets a range end at 255, which a quint8 loop could never pass;
                // "5-3" adds 3, 4, 5.
                for (int a = qMin(from, to); a <= qMax(from, to); ++a)
                    take(a);
                continue;
            }
        } else {
            int a = 0;
            if (readAddress(part, &a)) {
                take(a);
                continue;
            }
        }
        result.rejected.append(part);
    }
    return result;
}

QVector<quint8> parseAddressList(const QString& text)
{
    return checkAddressList(text).addresses;
}
