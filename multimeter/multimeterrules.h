#pragma once

#include "deviceprofile.h"
#include "meterdevice.h"
#include "rtuframe.h"
#include "samplerow.h"

#include <QHash>
#include <QStringList>
#include <QVector>

// Timing and limits of the multi-meter page.
constexpr int kMultiPollIntervalMs = 1000;
constexpr int kRotateSampleTickMs = 100;
constexpr int kSampleRetryMs = 50;            // TCP: a sample that found its link busy tries again
constexpr int kSerialPollStartDelayMs = 300;   // after the bus opened
constexpr int kOfflineFailLimit = 3;           // failed polls that mark a meter offline
constexpr int kOfflinePollStride = 3;          // an offline meter is polled every third cycle
constexpr int kTcpPollPendingLimit = 1;        // a TCP link takes a new poll while it holds at most this
constexpr int kDefaultMultBaud = 9600;
constexpr int kDefaultMultInterval = 5;        // seconds; 0 = rotating, one meter per tick
constexpr quint16 kDefaultMeterPort = 2000;
constexpr int kMaxMeters = 256;                // meters in the list; more would freeze the page
constexpr int kMaxSampleIntervalS = 3600;      // the device dialog's range

// The sample timer's period for an interval in seconds (at least 1 s, at most
// kMaxSampleIntervalS), computed so that no setting can overflow it.
int sampleIntervalMs(int intervalSeconds);

// Whether meter index takes part in poll cycle cycle. An offline meter that has failed
// kOfflineFailLimit times is staggered by its index so that dead meters do not all stall
// the same cycle. tcpPending is its TCP link's pendingCount (ignored on a serial bus).
bool shouldPollMeter(bool serialMode, int tcpPending, bool online, int failCount, int index, int cycle);

// Stores every realtime value whose two registers lie inside the block read at start.
// reply is a read reply the link has accepted (slave, function, byte count, data, CRC);
// values holds one value per register (sized to the registers when empty), the others
// keep what earlier blocks gave them.
void decodeBlockValues(const QByteArray& reply, int start, const QVector<RegisterDef>& registers,
                       QVector<float>* values);

// One text per register in order (sampleValueText); a value the meter has not sent reads 0.
QStringList sampleValueTexts(const QVector<RegisterDef>& registers, const QVector<float>& values);

// The values by register name, as the single-meter procedures keep them.
QHash<QString, float> valuesByName(const QVector<RegisterDef>& registers, const QVector<float>& values);

// The name shown for a meter: its trimmed name, or translate("表%1") with number.
QString meterDisplayName(const QString& name, int number);
// The table's label of a meter: translate("%1(地址%2)") filled in one pass, so that a name
// holding "%2" stays as typed.
QString meterLabel(const QString& name, int number, int addr);

// Export table of the sampled meters: "时间", "设备", "地址", then the columns.
QStringList multiExportHeaders(const QStringList& columns);
QList<int> multiExportWidths(int columnCount);
// The name the export gives meter index: its trimmed name, or translate("表%1") numbered
// among the unnamed meters before it.
QString multiExportName(const QVector<MeterDevice>& meters, int index);
// Meter by meter, rows in the order taken; unnamed meters numbered 1, 2, ... among
// themselves, unless a row carries the name it was taken under. Rows without any text
// are skipped.
QList<QStringList> multiExportRows(const QVector<MeterDevice>& meters);
