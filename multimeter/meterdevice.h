#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// One sample of one meter: when it was taken, one value text per realtime register of
// the profile, in the profile's order ("%g", 6 significant digits), and what the meter
// was called when it was taken, so that a later rename does not relabel earlier rows.
struct SampleRow
{
    QString time;          // "yyyy-MM-dd HH:mm:ss", local time
    QStringList values;
    QString label;         // the table's meter label, "名称(地址N)"
    QString exportName;    // the export's meter name
};

// One configured meter of the multi-meter page, and its state while the page is connected.
struct MeterDevice
{
    quint8 addr = 1;
    QString name;                    // may be empty: the page then shows "表%1"
    QString host;                    // TCP mode only
    quint16 port = 2000;
    // Last decoded value per realtime register, in the profile's order; empty until the
    // first block came in, and a register no block held yet reads 0.
    QVector<float> values;
    QVector<SampleRow> rows;         // the samples taken from this meter, in order
    bool online = false;
    int failCount = 0;               // failed poll requests since its last answer
};

// What makes a meter the same meter: its address on a bus; its address, host and port
// over TCP. Rows, links and replies are matched by it, never by list position.
struct MeterKey
{
    quint8 addr = 0;
    QString host;
    quint16 port = 0;

    bool operator==(const MeterKey& o) const { return addr == o.addr && port == o.port && host == o.host; }
    bool operator!=(const MeterKey& o) const { return !(*this == o); }
};

inline MeterKey meterKey(const MeterDevice& m, bool tcpMode)
{
    return tcpMode ? MeterKey{m.addr, m.host.trimmed(), m.port} : MeterKey{m.addr, QString(), 0};
}
