/*
 * Gives the defaults a meter model inherits: one realtime block, 0x0100 to 0x0133, and no unit
 * selector, harmonic layout or record storage.
 */
#include "deviceprofile.h"

QVector<RegisterBlock> DeviceProfile::units() const
{
    static const QVector<RegisterBlock> list{RegisterBlock{0x0100, 52}};
    return list;
}

QVector<UnitPrefix> DeviceProfile::unitMetrics() const
{
    return {};
}

QVector<HarmonicLayout> DeviceProfile::harmonicRegisters() const
{
    return {};
}

RecordLayout DeviceProfile::recordLayout() const
{
    return RecordLayout();   // no record storage
}
