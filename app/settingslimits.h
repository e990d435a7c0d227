#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class QSettings;

// Sane ranges for the numbers the window reads from the settings store. The store is a
// file a person can edit; a value outside its range (or no number at all) is used
// corrected, and the window says which keys it corrected. Loading writes nothing back:
// the next save stores the corrected values.
struct SettingLimit
{
    QString key;
    int low = 0;
    int high = 0;
    int fallback = 0;   // what an unreadable value becomes
    bool clamp = true;  // an out-of-range number goes to the nearer end; false: to fallback
};

// addr, netPort, harmUnit, wave/interval, wave/xWindow, journal/port.
const QVector<SettingLimit>& settingLimits();

// The stored value within the limit; *corrected when it had to change.
int limitedValue(const QVariant& stored, const SettingLimit& limit, bool* corrected);

// "key = value used" for every limited key present in the store that needs correcting.
QStringList correctedSettings(const QSettings& settings);
// The key's value within its limit (the fallback when the key is absent).
int limitedSetting(const QSettings& settings, const QString& key);
