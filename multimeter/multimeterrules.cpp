#include "multimeterrules.h"

#include "catalog.h"

bool shouldPollMeter(bool serialMode, int tcpPending, bool online, int failCount, int index, int cycle)
{
    if (!serialMode && tcpPending > kTcpPollPendingLimit)
        return false;
    return online || failCount < kOfflineFailLimit || (index + cycle) % kOfflinePollStride == 0;
}

void decodeBlockValues(const RegisterVector& words, int start, const QVector<RegisterDef>& registers,
                       QMap<QString, float>* values)
{
    const int n = words.size();
    for (const RegisterDef& r : registers) {
        const int a = r.address;
        if (a >= start && a < start + n && a - start + 1 < n)
            values->insert(r.name, registerFloat(words, a - start));
    }
}

QStringList sampleValueTexts(const QVector<RegisterDef>& registers, const QMap<QString, float>& values)
{
    QStringList texts;
    texts.reserve(registers.size());
    for (const RegisterDef& r : registers)
        texts << sampleValueText(values.value(r.name, 0.0f));
    return texts;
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
