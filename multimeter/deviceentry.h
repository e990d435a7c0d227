#pragma once

#include <QString>

// One row of the device setup dialog.
struct DeviceEntry
{
    QString name;
    quint8 addr = 1;
    QString host;
    quint16 port = 2000;
};
