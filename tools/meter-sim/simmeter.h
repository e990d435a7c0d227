#pragma once

#include "deviceprofile.h"
#include "harmonicsnapshot.h"
#include "integrator.h"
#include "livesignal.h"
#include "recordcomposer.h"
#include "recordstore.h"
#include "settingstore.h"

#include <QVector>
#include <memory>

enum ModbusException : quint8 {
    NoException = 0,
    IllegalFunction = 0x01,
    IllegalDataAddress = 0x02,
    IllegalDataValue = 0x03,
    SlaveDeviceFailure = 0x04,
};

struct SimMeterConfig
{
    quint32 seed = 0;
    qint64 records = 0;         // stored at start (5560)
    qint64 emptyRecords = 0;    // of those, without measurement data
    quint32 logInterval = 1;    // seconds, start value of the logging interval setting
    RecordOptions record;       // record faults and the erase behaviour
};

// One meter's register space: device information, live values, settings, harmonics
// and waveforms, the command and page register and the record store. Time is given
// from outside (seconds since start), so it runs without sockets or timers.
class SimMeter
{
public:
    static constexpr quint16 kCommandRegister = 0;
    static constexpr quint16 kInfoStart = 0x0002;
    static constexpr int kInfoCount = 33;
    static constexpr quint16 kLockCommand = 0x8000;
    static constexpr quint16 kReleaseCommand = 0x4000;

    SimMeter(std::shared_ptr<DeviceProfile> profile, const SimMeterConfig& config);

    const DeviceProfile& profile() const { return *m_profile; }
    void advanceTo(double now);
    double now() const { return m_now; }

    ModbusException readRegisters(quint16 start, quint16 count, QVector<quint16>* out);
    ModbusException writeRegisters(quint16 start, const QVector<quint16>& values);

    int selectedPage() const { return m_page; }
    bool isLocked() const { return m_locked; }
    RecordStore* recordStore() { return m_store.get(); }
    // What unit 0..2 shows now, integrated values included.
    UnitState unitState(int unit) const;

private:
    enum class AreaKind { Command, Info, Realtime, Settings, Harmonic };
    struct Area
    {
        int start = 0;
        int end = 0;   // one past the last register
        AreaKind kind = AreaKind::Info;
        int index = 0;
    };

    void buildAreas();
    void addArea(int start, int count, AreaKind kind, int index);
    const Area* areaOf(int address) const;
    QVector<quint16> infoWords() const;
    QVector<quint16> realtimeWords(const Area& area) const;
    const HarmonicSnapshot& snapshot(int unit);
    ModbusException writeCommand(quint16 high, quint16 low);
    ModbusException applySwitches(const QVector<quint16>& before);
    quint32 storedSwitch(int address) const;

    std::shared_ptr<DeviceProfile> m_profile;
    SimMeterConfig m_config;
    LiveSignal m_signal;
    Integrator m_integrator;
    SettingStore m_settings;
    QVector<RegisterDef> m_realtime;
    QVector<HarmonicLayout> m_harmonics;
    RecordLayout m_recordLayout;
    std::unique_ptr<RecordComposer> m_composer;
    std::unique_ptr<RecordStore> m_store;
    QVector<Area> m_areas;
    QVector<quint16> m_info;
    QVector<HarmonicSnapshot> m_snapshots;
    QVector<double> m_snapshotTimes;
    int m_unitCount = 1;
    int m_integrationSwitch = -1;   // address of the integration setting, -1 without
    int m_logSwitch = -1;
    double m_now = 0;
    int m_page = 0;
    bool m_locked = false;
    double m_lockTime = 0;
};
