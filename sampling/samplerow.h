#pragma once

#include "deviceprofile.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// The texts of one sample row and the three chart values of a sample, from the latest
// decoded realtime values (keyed by untranslated register name).

extern const char* const kSampleTimeFormat;   // "yyyy-MM-dd HH:mm:ss"

// Value text of a sampled value: six significant digits.
QString sampleValueText(float value);

// The completion time, then one text per realtime register in list order; a name
// without a value gives "0".
QStringList buildSampleRow(const QDateTime& time, const QVector<RegisterDef>& registers,
                           const QHash<QString, float>& values);

struct TrendPoint
{
    float voltage = 0;
    float current = 0;
    float power = 0;
};

// Voltage, current and active power of the chosen unit; a unit index outside the list
// gives the keys without prefix. The keys are untranslated whatever the interface.
TrendPoint trendPoint(const QVector<UnitPrefix>& metrics, int unit, const QHash<QString, float>& values);
