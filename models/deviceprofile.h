#pragma once

#include "recordlayout.h"

#include <QString>
#include <QVector>

// One value in the meter's holding-register space.
struct RegisterDef
{
    quint16 address = 0;
    QString name;      // Chinese, untranslated; realtime values are keyed by it
    QString unit;
    QString type;      // "float", "ulong", "int" or "ascii"
    bool writable = false;
    QString range;     // range or remark, may be empty

    bool operator==(const RegisterDef& o) const
    {
        return address == o.address && name == o.name && unit == o.unit && type == o.type
            && writable == o.writable && range == o.range;
    }
};

// One contiguous run that the realtime poll reads with one request.
struct RegisterBlock
{
    quint16 start = 0;
    quint16 count = 0;
    bool operator==(const RegisterBlock& o) const { return start == o.start && count == o.count; }
};

// One entry of the sampling page's unit selector.
struct UnitPrefix
{
    QString label;
    QString prefix;
    bool operator==(const UnitPrefix& o) const { return label == o.label && prefix == o.prefix; }
};

struct HarmonicItem
{
    QString name;
    qint32 offset = 0;   // registers from summaryStart
    QString type;        // "float" or "ulong"
    bool operator==(const HarmonicItem& o) const
    {
        return name == o.name && offset == o.offset && type == o.type;
    }
};

// Where one measuring unit's harmonic summary, tables and waveforms lie.
struct HarmonicLayout
{
    quint16 summaryStart = 0;
    quint16 summaryCount = 0;
    QVector<HarmonicItem> summaryItems;
    quint16 harmonicUStart = 0;
    qint32 harmonicUCount = 0;
    quint16 harmonicIStart = 0;
    qint32 harmonicICount = 0;
    quint16 waveCtrlStart = 0;
    quint16 waveCtrlCount = 0;
    quint16 waveScaleUReg = 0;
    quint16 waveScaleIReg = 0;
    quint16 waveOffsetUReg = 0;
    quint16 waveOffsetIReg = 0;
    bool offsetsAreFloat = false;
    quint16 waveUStart = 0;
    quint16 waveIStart = 0;
    qint32 wavePoints = 0;
};

// Read-only catalogue of one meter model's register map. Holds no state of its own:
// each list is built once per process and handed out as a shared copy-on-write copy
// (the poll asks for them every second), so one object may be shared freely.
class DeviceProfile
{
public:
    virtual ~DeviceProfile() = default;

    virtual QString name() const = 0;
    virtual int defaultBaud() const = 0;
    virtual QString exampleModel() const = 0;
    virtual QVector<RegisterDef> infoRegisters() const = 0;
    virtual QVector<RegisterDef> realtimeRegisters() const = 0;
    virtual QVector<RegisterDef> paramRegisters() const = 0;
    virtual QVector<RegisterBlock> units() const;
    virtual QVector<UnitPrefix> unitMetrics() const;
    virtual QVector<HarmonicLayout> harmonicRegisters() const;
    virtual RecordLayout recordLayout() const;
};
