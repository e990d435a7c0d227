#pragma once

#include "meterdevice.h"

#include <QVector>

// The multi-meter keys of the settings store. Every call opens its own settings object.
namespace DeviceSettings {

// Reads and writes this INI file instead of the per-user store from now on (a device
// list handed to the command-line tool); an empty path goes back to the store.
void useStoreFile(const QString& path);

// multDevices, or when that is empty one meter per address of multAddrs (default "1"),
// named translate("表%1"). Out-of-range addresses read as 1, ports as 2000. At most
// kMaxMeters are read; dropped (when given) says how many more the store held.
QVector<MeterDevice> loadDevices(int* dropped = nullptr);
// Rewrites multDevices with addr, name, host and port of every meter, in order.
void saveDevices(const QVector<MeterDevice>& meters);

int baudRate();      // multBaud, 9600 when absent
int interval();      // multInterval in seconds, 5 when absent, held to 0..kMaxSampleIntervalS
void saveAcquisition(int baudRate, int intervalSeconds);

struct PageChoices
{
    QString model;
    QString port;
    bool tcpMode = false;
};
PageChoices pageChoices();
void savePageChoices(const PageChoices& choices);

} // namespace DeviceSettings
