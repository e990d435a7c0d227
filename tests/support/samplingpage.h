#pragma once

// A sampling page set up for a model as the main window sets it up: its registers, its
// units and the column titles. Header only: the tests and benchmarks that use it link
// the page; the support library does not.

#include "deviceprofile.h"
#include "samplerow.h"
#include "waveformpanel.h"

inline void setUpSamplingPage(WaveformPanel& page, const DeviceProfile& profile)
{
    page.setRegisters(profile.realtimeRegisters(), profile.unitMetrics());
    QStringList units;
    for (const UnitPrefix& u : profile.unitMetrics())
        units << u.label;
    page.setUnits(units);
    page.setHeaders(sampleHeaders(profile.realtimeRegisters()));
}
