#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// One sample of one meter: when it was taken and one value text per realtime register of
// the profile, in the profile's order ("%g", 6 significant digits).
struct SampleRow
{
    QString time;          // "yyyy-MM-dd HH:mm:ss", local time
    QStringList values;
};

// One configured meter of the multi-meter page, and its state while the page is connected.
struct MeterDevice
{
    quint8 addr = 1;
    QString name;                    // may be empty: the page then shows "表%1"
    QString host;                    // TCP mode only
    quint16 port = 2000;
    QMap<QString, float> values;     // last decoded value per realtime register name
    QVector<SampleRow> rows;         // the samples taken from this meter, in order
    bool online = false;
    int failCount = 0;               // failed poll requests since it last came online
};
