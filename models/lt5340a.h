/*
 * Declares a profile with its own register lists and harmonic layout; units(), unitMetrics() and
 * recordLayout() stay with the DeviceProfile defaults.
 */
#pragma once

#include "deviceprofile.h"

// Single-phase meter 5340A.
class LT5340A : public DeviceProfile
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
