#pragma once

#include "deviceprofile.h"

// Single-phase meter 5120A and its variant 5128A; registers only the 5128A has are
// listed for both, their remarks name the variant.
class LT5120A : public DeviceProfile
{
public:
    QString name() const override;
    int defaultBaud() const override;
    QString exampleModel() const override;
    QVector<RegisterDef> infoRegisters() const override;
    QVector<RegisterDef> realtimeRegisters() const override;
    QVector<RegisterDef> paramRegisters() const override;
    QVector<HarmonicLayout> harmonicRegisters() const override;
};
