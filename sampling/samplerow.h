#pragma once

#include "deviceprofile.h"

#include <QDateTime>
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// The texts of one sample row and the three chart values of a sample, from the latest
// decoded realtime values (keyed by untranslated register name).

extern const char* const kSampleTimeFormat;   // "yyyy-MM-dd HH:mm:ss.zzz", local time

// Value text of a sampled value as shown: six significant digits.
QString sampleValueText(float value);
// The value as kept and exported: the shortest text that reads back as the same float
// (energy counters above a million keep every digit the meter sent).
QString sampleExactText(float value);

// The time of a row's time text in ms since the epoch (local time, with or without the
// milliseconds); -1 when the text is not a sample time. Fast: a long run is read back
// row by row.
qint64 sampleTimeMs(const QString& text);
// The same as a local date and time; invalid when the text is not a sample time.
QDateTime sampleDateTime(const QString& text);

// Column titles of a run: "时间", then each realtime register's translated name with its
// unit, e.g. "第1单元电压 (V)"; a register without a unit has none.
QStringList sampleHeaders(const QVector<RegisterDef>& registers);

// The completion time, then one text per realtime register in list order (exact
// texts); a name without a value gives "0".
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
