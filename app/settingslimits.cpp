/*
 * Holds the allowed range of each numeric setting and applies it on reading. limitedSetting
 * returns the usable number and correctedSettings lists the keys that needed a change; both go
 * through limitedValue and so agree.
 */
#include "settingslimits.h"

#include <QSettings>

#include <algorithm>

const QVector<SettingLimit>& settingLimits()
{
    static const QVector<SettingLimit> limits{
        // An address out of range is no near miss of a valid one: the first meter's.
        {QStringLiteral("addr"), 1, 255, 1, false},
        {QStringLiteral("netPort"), 1, 65535, 2000},
        // -1: a model without units had the page's selector empty when it was saved.
        {QStringLiteral("harmUnit"), -1, 3, 0, false},
        {QStringLiteral("wave/interval"), 0, 3600, 5},
        {QStringLiteral("wave/xWindow"), 10, 500, 200},
        {QStringLiteral("journal/port"), 1, 65535, 5432},
    };
    return limits;
}

int limitedValue(const QVariant& stored, const SettingLimit& limit, bool* corrected)
{
    bool ok = false;
    // Parsed as 64 bits so that a far too large number still counts as a number: netPort
    // 3000000000 is clamped to 65535, where "abc" gives the fallback 2000. An addr of 300 does not
    // clamp and becomes 1.
    const qlonglong v = stored.toString().trimmed().toLongLong(&ok);
    int result = limit.fallback;
    if (ok && v >= limit.low && v <= limit.high)
        result = int(v);
    else if (ok && limit.clamp)
        result = int(std::clamp<qlonglong>(v, limit.low, limit.high));
    *corrected = !ok || result != v;
    return result;
}

QStringList correctedSettings(const QSettings& settings)
{
    QStringList corrected;
    for (const SettingLimit& limit : settingLimits()) {
        // An absent key is no correction, although its fallback is used.
        if (!settings.contains(limit.key))
            continue;
        bool changed = false;
        const int value = limitedValue(settings.value(limit.key), limit, &changed);
        if (changed)
            corrected << QStringLiteral("%1 = %2").arg(limit.key).arg(value);
    }
    return corrected;
}

int limitedSetting(const QSettings& settings, const QString& key)
{
    for (const SettingLimit& limit : settingLimits()) {
        if (limit.key == key) {
            bool changed = false;
            return limitedValue(settings.value(key, limit.fallback), limit, &changed);
        }
    }
    // A key without a limit is read as it is, and gives 0 when absent or not a number.
    return settings.value(key).toInt();
}
