/*
 * Decides which meters a poll cycle asks, decodes their register blocks into floats and builds the
 * texts, names and export rows from them. The functions keep no state between calls. Values,
 * sample texts and export columns are tied together only by position, in the order of the register
 * list.
 */
#include "multimeterrules.h"

#include "catalog.h"

#include <cstring>

bool shouldPollMeter(bool serialMode, int tcpPending, bool online, int failCount, int index, int cycle)
{
    if (!serialMode && tcpPending > kTcpPollPendingLimit)
        return false;
    // A meter at index 1 with three failures is asked in cycles 2, 5 and 8, since (1 + 2) % 3 is
    // 0; with fewer failures it takes part in every cycle.
    return online || failCount < kOfflineFailLimit || (index + cycle) % kOfflinePollStride == 0;
}

void decodeBlockValues(const QByteArray& reply, int start, const QVector<RegisterDef>& registers,
                       QVector<float>* values)
{
    // The words straight from the frame: the link has checked its CRC and byte count.
    const int header = 3;
    // The byte count is capped by what lies between the 3-byte header and the 2-byte CRC, so a
    // short frame yields fewer words, and one under 5 bytes none, instead of a read past its end.
    const int bytes = reply.size() < header + 2 ? 0 : qMin(int(quint8(reply.at(2))), int(reply.size()) - header - 2);
    const int n = bytes / 2;
    const auto* data = reinterpret_cast<const uchar*>(reply.constData()) + header;
    if (values->size() != registers.size())
        values->resize(registers.size());
    float* out = values->data();
    for (int k = 0; k < registers.size(); ++k) {
        const int at = registers.at(k).address - start;
        // Both words must be in the block: with start 100, a register at 102 has at = 2 and needs
        // n to be at least 4.
        if (at < 0 || at + 1 >= n)
            continue;
        const uchar* w = data + 2 * at;
        // High word first, high byte first: the bytes 42 48 00 00 become 50.0.
        const quint32 bits = quint32(w[0]) << 24 | quint32(w[1]) << 16 | quint32(w[2]) << 8 | quint32(w[3]);
        std::memcpy(out + k, &bits, sizeof bits);
    }
}

QStringList sampleValueTexts(const QVector<RegisterDef>& registers, const QVector<float>& values)
{
    QStringList texts;
    texts.reserve(registers.size());
    for (int k = 0; k < registers.size(); ++k)
        texts << sampleValueText(values.value(k, 0.0f));
    return texts;
}

QHash<QString, float> valuesByName(const QVector<RegisterDef>& registers, const QVector<float>& values)
{
    QHash<QString, float> named;
    for (int k = 0; k < registers.size() && k < values.size(); ++k)
        named.insert(registers.at(k).name, values.at(k));
    return named;
}

QString meterDisplayName(const QString& name, int number)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? translate("表%1").arg(number) : trimmed;
}

QString meterLabel(const QString& name, int number, int addr)
{
    return translate("%1(地址%2)").arg(meterDisplayName(name, number), QString::number(addr));
}

int sampleIntervalMs(int intervalSeconds)
{
    return qBound(1, intervalSeconds, kMaxSampleIntervalS) * 1000;
}

QStringList multiExportHeaders(const QStringList& columns)
{
    return QStringList{translate("时间"), translate("设备"), translate("地址")} + columns;
}

QList<int> multiExportWidths(int columnCount)
{
    // The first three widths belong to time, device and address, so this list must keep the shape
    // of multiExportHeaders.
    QList<int> widths{20, 14, 8};
    for (int i = 0; i < columnCount; ++i)
        widths << 12;
    return widths;
}

QString multiExportName(const QVector<MeterDevice>& meters, int index)
{
    int unnamed = 0;
    for (int i = 0; i <= index && i < meters.size(); ++i) {
        if (meters.at(i).name.trimmed().isEmpty())
            ++unnamed;
    }
    const QString name = meters.value(index).name.trimmed();
    return name.isEmpty() ? translate("表%1").arg(unnamed) : name;
}

QList<QStringList> multiExportRows(const QVector<MeterDevice>& meters)
{
    QList<QStringList> rows;
    int unnamed = 0;
    for (const MeterDevice& m : meters) {
        // The number advances for an unnamed meter even when it has no rows, which keeps it equal
        // to what multiExportName gives.
        const QString name = m.name.trimmed().isEmpty() ? translate("表%1").arg(++unnamed) : m.name.trimmed();
        for (const SampleRow& s : m.rows) {
            if (s.time.isEmpty() && s.values.isEmpty())
                continue;
            rows << (QStringList{s.time, s.exportName.isEmpty() ? name : s.exportName, QString::number(m.addr)}
                     + s.values);
        }
    }
    return rows;
}
