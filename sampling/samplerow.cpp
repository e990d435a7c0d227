#include "samplerow.h"

const char* const kSampleTimeFormat = "yyyy-MM-dd HH:mm:ss";

QString sampleValueText(float value)
{
    return QString::number(value, 'g', 6);
}

QStringList buildSampleRow(const QDateTime& time, const QVector<RegisterDef>& registers,
                           const QHash<QString, float>& values)
{
    QStringList row;
    row.reserve(registers.size() + 1);
    row.append(time.toString(QString::fromLatin1(kSampleTimeFormat)));
    for (const RegisterDef& r : registers)
        row.append(sampleValueText(values.value(r.name, 0.0f)));
    return row;
}

TrendPoint trendPoint(const QVector<UnitPrefix>& metrics, int unit, const QHash<QString, float>& values)
{
    const QString prefix = unit >= 0 && unit < metrics.size() ? metrics.at(unit).prefix : QString();
    TrendPoint p;
    p.voltage = values.value(prefix + QStringLiteral("电压"), 0.0f);
    p.current = values.value(prefix + QStringLiteral("电流"), 0.0f);
    p.power = values.value(prefix + QStringLiteral("有功功率"), 0.0f);
    return p;
}
