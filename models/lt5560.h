#pragma once

#include "deviceprofile.h"

// Three-element meter 5560: units 1 to 3 and a Σ unit, with an internal record store.
class LT5560 : public DeviceProfile
{
public:
    QString name() const override;
    int defaultBaud() const override;
    QString exampleModel() const override;
    QVector<RegisterDef> infoRegisters() const override;
    QVector<RegisterDef> realtimeRegisters() const override;
    QVector<RegisterDef> paramRegisters() const override;
    QVector<HarmonicLayout> harmonicRegisters() const override;
    QVector<RegisterBlock> units() const override;
    QVector<UnitPrefix> unitMetrics() const override;
    RecordLayout recordLayout() const override;
};
