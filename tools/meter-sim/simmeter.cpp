/*
 * Answers register reads and writes for one simulated meter, with time handed in through
 * advanceTo. The constructor sets up signal, integrator, settings and an optional record store,
 * then a table of areas in which reads look up addresses. Live values and harmonics are computed
 * from the signal on reading, at the current time or the lock time. A write is either a two-word
 * command, which selects a record page or sets the lock, or a change of settings, whose two
 * switches drive the store and the integrator. A selected record page replaces the whole address
 * space for reads.
 */
#include "simmeter.h"

#include "rtuframe.h"
#include "unitvalues.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Settings closer together than this form one area; the registers between them read 0,
// as the unused registers of a meter's settings area do.
constexpr int kSettingsGap = 16;
// Three registers hold six characters; widthOf has to give ascii entries the same width.
constexpr int kMaxWordsPerText = 3;

// Packs two characters per register, the first in the high byte, cuts longer text and pads shorter
// text with zeros: "V1.00" becomes 0x5631, 0x2E30, 0x3000.
QVector<quint16> textWords(const QString& text)
{
    QByteArray bytes = text.toLatin1().left(2 * kMaxWordsPerText);
    bytes.append(QByteArray(2 * kMaxWordsPerText - bytes.size(), '\0'));
    QVector<quint16> words;
    for (int k = 0; k < kMaxWordsPerText; ++k)
        words.append(quint16(quint8(bytes.at(2 * k)) << 8 | quint8(bytes.at(2 * k + 1))));
    return words;
}

QString infoText(const RegisterDef& def, const QString& model)
{
    if (def.name == QStringLiteral("型号"))
        return model;
    if (def.name.endsWith(QStringLiteral("版本")))
        return QStringLiteral("V1.00");
    static const QRegularExpression extension(QStringLiteral("^扩展功能(\\d)$"));
    const QRegularExpressionMatch m = extension.match(def.name);
    if (!m.hasMatch())
        return QString();   // reserved entries stay blank
    switch (m.captured(1).toInt()) {
    case 1: return QStringLiteral("-G5");   // harmonics fitted, which the simulator serves
    case 2: return QStringLiteral("-C3");
    case 3: return QStringLiteral("-USB");
    case 4: return QStringLiteral("-C7");
    case 8: return QString();
    default: return def.range.isEmpty() ? QString() : QStringLiteral("NO");
    }
}

int widthOf(const QString& type)
{
    if (type == QStringLiteral("int"))
        return 1;
    if (type == QStringLiteral("ascii"))
        return 3;
    return 2;
}

} // namespace

// The integrator and the composer are handed the address of m_signal, so it has to be declared
// before them. The store's callback holds a bare pointer to the composer; m_composer is declared
// before m_store and thus outlives it on destruction.
SimMeter::SimMeter(std::shared_ptr<DeviceProfile> profile, const SimMeterConfig& config)
    : m_profile(std::move(profile))
    , m_config(config)
    , m_signal(config.seed)
    , m_integrator(&m_signal)
    , m_settings(m_profile->paramRegisters(), std::max<quint32>(1, config.logInterval))
    , m_realtime(m_profile->realtimeRegisters())
    , m_harmonics(m_profile->harmonicRegisters())
    , m_recordLayout(m_profile->recordLayout())
{
    // A profile without harmonic layouts still gets one unit, so realtimeWords has at least one
    // state to read.
    m_unitCount = std::clamp(int(m_harmonics.size()), 1, int(LiveSignal::kUnits));
    m_snapshots.resize(m_harmonics.size());
    // NaN equals no time, so the first read of each unit computes its snapshot.
    m_snapshotTimes.fill(std::numeric_limits<double>::quiet_NaN(), m_harmonics.size());

    m_integrationSwitch = m_settings.addressOf(QStringLiteral("积分控制开关"));
    if (m_integrationSwitch < 0)
        m_integrationSwitch = m_settings.addressOf(QStringLiteral("积分"));
    // A meter without an integration setting integrates from time 0, as does one whose switch
    // starts at 1.
    if (m_integrationSwitch < 0 || storedSwitch(m_integrationSwitch) == 1)
        m_integrator.start(0.0);

    if (m_recordLayout.supported && m_recordLayout.capacity() > 0) {
        m_composer = std::make_unique<RecordComposer>(m_recordLayout, &m_signal, config.record.fillUnused);
        RecordComposer* composer = m_composer.get();
        m_store = std::make_unique<RecordStore>(
            m_recordLayout, [composer](double t, bool empty) { return composer->compose(t, empty); },
            config.record);
        m_store->fill(config.records, config.emptyRecords, std::max<quint32>(1, config.logInterval));
        // If the profile has no setting at the switch register, m_logSwitch stays -1 and writes
        // cannot reach the logging control.
        if (m_settings.contains(m_recordLayout.switchRegister))
            m_logSwitch = m_recordLayout.switchRegister;
    }
    m_info = infoWords();
    buildAreas();
}

QVector<quint16> SimMeter::infoWords() const
{
    QVector<quint16> words(kInfoCount, 0);
    for (const RegisterDef& def : m_profile->infoRegisters()) {
        const QVector<quint16> text = textWords(infoText(def, m_profile->exampleModel()));
        for (int k = 0; k < text.size(); ++k) {
            // Information registers count from kInfoStart, so address 2 is index 0 and the last
            // index, 32, is address 34. Words of a text that reach past either end are dropped.
            const int index = def.address - kInfoStart + k;
            if (index >= 0 && index < words.size())
                words[index] = text.at(k);
        }
    }
    return words;
}

// Stores the range half-open, as areaOf expects, and leaves out empty blocks.
void SimMeter::addArea(int start, int count, AreaKind kind, int index)
{
    if (count > 0)
        m_areas.append(Area{start, start + count, kind, index});
}

// areaOf takes the first match, so the order of these calls decides which area wins where two
// overlap: command and information registers come before anything the profile defines.
void SimMeter::buildAreas()
{
    addArea(kCommandRegister, 2, AreaKind::Command, 0);
    addArea(kInfoStart, kInfoCount, AreaKind::Info, 0);
    const QVector<RegisterBlock> blocks = m_profile->units();
    for (int b = 0; b < blocks.size(); ++b)
        addArea(blocks.at(b).start, blocks.at(b).count, AreaKind::Realtime, b);

    QVector<QPair<int, int>> settings;
    for (const RegisterDef& def : m_profile->paramRegisters())
        settings.append({def.address, def.address + widthOf(def.type)});
    // The merge below only compares a setting with the current area's end, which needs them sorted
    // by address.
    std::sort(settings.begin(), settings.end());
    for (int k = 0; k < settings.size();) {
        int start = settings.at(k).first;
        int end = settings.at(k).second;
        // end is one past the last register, so up to 16 unused registers are bridged: after a
        // setting in 100 and 101, end is 102; one at 118 joins the area, one at 119 opens the
        // next.
        for (++k; k < settings.size() && settings.at(k).first <= end + kSettingsGap; ++k)
            end = std::max(end, settings.at(k).second);
        addArea(start, end - start, AreaKind::Settings, 0);
    }

    for (int u = 0; u < m_harmonics.size(); ++u) {
        const HarmonicLayout& h = m_harmonics.at(u);
        // A start of 0 marks a block the layout does not have; address 0 itself belongs to the
        // command register.
        if (h.summaryStart != 0)
            addArea(h.summaryStart, h.summaryCount, AreaKind::Harmonic, u);
        if (h.harmonicUStart != 0)
            addArea(h.harmonicUStart, h.harmonicUCount, AreaKind::Harmonic, u);
        if (h.harmonicIStart != 0)
            addArea(h.harmonicIStart, h.harmonicICount, AreaKind::Harmonic, u);
        if (h.waveCtrlStart != 0)
            addArea(h.waveCtrlStart, h.waveCtrlCount, AreaKind::Harmonic, u);
        if (h.waveUStart != 0)
            addArea(h.waveUStart, h.wavePoints, AreaKind::Harmonic, u);
        if (h.waveIStart != 0)
            addArea(h.waveIStart, h.wavePoints, AreaKind::Harmonic, u);
    }
}

// The pointer goes into m_areas, which is filled only during construction, so readRegisters can
// compare pointers to recognise an area.
const SimMeter::Area* SimMeter::areaOf(int address) const
{
    for (const Area& a : m_areas)
        if (address >= a.start && address < a.end)
            return &a;
    return nullptr;
}

void SimMeter::advanceTo(double now)
{
    // Time never runs backwards: an earlier value leaves the clock where it is.
    m_now = std::max(m_now, now);
    if (m_store && m_store->advanceTo(m_now, m_settings.valueOf(QStringLiteral("数据记录模式")) == 0)
        && m_logSwitch >= 0) {
        // When the store's step returns true, both words of the switch go back to 0, so a master
        // reads logging as off.
        m_settings.setWord(quint16(m_logSwitch), 0);
        m_settings.setWord(quint16(m_logSwitch + 1), 0);
    }
}

UnitState SimMeter::unitState(int unit) const
{
    // Under the harmonic lock the meter holds its measurement, realtime values included.
    const double t = m_locked ? m_lockTime : m_now;
    UnitState s = m_signal.stateAt(unit, t);
    LiveSignal::applyIntegrals(&s, m_integrator.valuesAt(unit, t));
    return s;
}

// Builds the whole area from one set of unit states, so all values in it, the combined ones
// included, belong to the same instant.
QVector<quint16> SimMeter::realtimeWords(const Area& area) const
{
    QVector<quint16> words(area.end - area.start, 0);
    QVector<UnitState> units;
    for (int u = 0; u < m_unitCount; ++u)
        units.append(unitState(u));
    const UnitState sigma = LiveSignal::combine(units);
    for (const RegisterDef& def : m_realtime) {
        // A float needs two registers, and both must lie in the area: with end at 110, address 108
        // fits and 109 is skipped.
        if (def.address < area.start || def.address + 1 >= area.end)
            continue;
        int unit = -1;
        const QString valueName = splitUnitPrefix(def.name, &unit);
        // Apart from the combined unit, a number outside the existing units is clamped to the
        // nearest one; this also covers the start value -1 and keeps the index in range.
        const UnitState& s = unit == kSigmaUnit ? sigma : units.at(std::clamp(unit, 0, m_unitCount - 1));
        double v = 0;
        unitValueByName(s, valueName, &v);
        const RegisterVector regs = floatToRegisters(float(v));
        words[def.address - area.start] = regs.at(0);
        words[def.address - area.start + 1] = regs.at(1);
    }
    return words;
}

const HarmonicSnapshot& SimMeter::snapshot(int unit)
{
    // Unlocked, the analysis is renewed once a second, as the meter's display is.
    const double t = m_locked ? m_lockTime : std::floor(m_now);
    if (!(m_snapshotTimes.at(unit) == t)) {
        const UnitState s = m_signal.stateAt(unit, t);
        const quint32 standard = m_settings.valueOf(QStringLiteral("谐波标准"));
        m_snapshots[unit] = HarmonicSnapshot(m_harmonics.at(unit), unit, s, m_signal, standard, t);
        m_snapshotTimes[unit] = t;
    }
    return m_snapshots.at(unit);
}

ModbusException SimMeter::readRegisters(quint16 start, quint16 count, QVector<quint16>* out)
{
    out->clear();
    // The sum is formed in int, so a range past 0xFFFF is refused instead of wrapping round to
    // register 0.
    if (start + int(count) > 0x10000)
        return IllegalDataAddress;
    // With a record page selected, the store serves every address, 0 and 1 included, and one
    // address it does not know fails the whole read.
    if (m_page != 0) {
        for (int a = start; a < start + count; ++a) {
            quint16 w = 0;
            if (!m_store || !m_store->pageWord(m_page, quint16(a), &w))
                return IllegalDataAddress;
            out->append(w);
        }
        return NoException;
    }
    const Area* cached = nullptr;
    QVector<quint16> realtime;
    for (int a = start; a < start + count; ++a) {
        const Area* area = areaOf(a);
        if (!area) {
            out->clear();
            return IllegalDataAddress;
        }
        quint16 w = 0;
        switch (area->kind) {
        case AreaKind::Command:
            w = a == kCommandRegister + 1 ? quint16(m_page) : 0;
            break;
        case AreaKind::Info:
            w = m_info.value(a - kInfoStart);
            break;
        case AreaKind::Realtime:
            // The area's words are built once and reused for its following registers. Without
            // this, each register would recompute every unit, and the two halves of a float would
            // come from separate calculations.
            if (cached != area) {
                realtime = realtimeWords(*area);
                cached = area;
            }
            w = realtime.at(a - area->start);
            break;
        case AreaKind::Settings:
            w = m_settings.word(quint16(a));
            break;
        case AreaKind::Harmonic:
            snapshot(area->index).wordAt(quint16(a), &w);
            break;
        }
        out->append(w);
    }
    return NoException;
}

// A high word of 0 selects the record page in the low word, with page 0 leading back to the normal
// registers. Otherwise the high word must be the lock or release command and the low word 0.
ModbusException SimMeter::writeCommand(quint16 high, quint16 low)
{
    if (high == 0) {
        const int pages = m_store ? m_recordLayout.pageCount : 0;
        if (low > pages)
            return IllegalDataValue;
        // Without a store, pages is 0 and every low above 0 has been refused, so m_store is not
        // null when it is used here. Page 0 skips the store, so returning to the normal registers
        // always works.
        const RecordStore::Switch outcome = low == 0 ? RecordStore::Switch::Apply : m_store->pageSwitch(low);
        if (outcome == RecordStore::Switch::Fail)
            return SlaveDeviceFailure;
        // An outcome that is neither Fail nor Apply is acknowledged but keeps the old page.
        if (outcome == RecordStore::Switch::Apply)
            m_page = low;
        return NoException;
    }
    if (low != 0)
        return IllegalDataValue;
    if (high == kLockCommand) {
        // A second lock command while locked moves the held instant to the current time.
        m_locked = true;
        m_lockTime = m_now;
        return NoException;
    }
    if (high == kReleaseCommand) {
        m_locked = false;
        return NoException;
    }
    return IllegalDataValue;
}

quint32 SimMeter::storedSwitch(int address) const
{
    return quint32(m_settings.word(quint16(address))) << 16 | m_settings.word(quint16(address + 1));
}

// Works in stages: check the addresses, store the words, check the resulting switch values, then
// act on the switches. The actions come last because a refused switch value has to undo the whole
// write.
ModbusException SimMeter::writeRegisters(quint16 start, const QVector<quint16>& values)
{
    const int n = values.size();
    if (n == 0)
        return IllegalDataValue;
    if (start + n > 0x10000)
        return IllegalDataAddress;
    if (start == kCommandRegister && n == 2)
        return writeCommand(values.at(0), values.at(1));
    // The command pair can only be written whole and alone. With a record page selected it is the
    // only write accepted, which is how a master gets back to page 0.
    if (start <= kCommandRegister + 1 || m_page != 0)
        return IllegalDataAddress;
    // All addresses are checked before the first word changes, so a refusal leaves the settings as
    // they were. Unused registers between settings can be read but not written.
    for (int k = 0; k < n; ++k)
        if (!m_settings.contains(quint16(start + k)))
            return IllegalDataAddress;

    QVector<quint16> before;
    for (int k = 0; k < n; ++k) {
        before.append(m_settings.word(quint16(start + k)));
        m_settings.setWord(quint16(start + k), values.at(k));
    }
    // A switch takes two registers, and writing either one counts: for address 200, a write to 201
    // alone touches it. The test for address >= 0 rules out a switch the meter lacks.
    auto touches = [&](int address) { return address >= 0 && start <= address + 1 && address < start + n; };
    auto revert = [&]() {
        for (int k = 0; k < n; ++k)
            m_settings.setWord(quint16(start + k), before.at(k));
        return IllegalDataValue;
    };
    auto setSwitch = [&](int address, quint32 v) {
        m_settings.setWord(quint16(address), quint16(v >> 16));
        m_settings.setWord(quint16(address + 1), quint16(v));
    };

    const bool logTouched = m_store && touches(m_logSwitch);
    const bool integrationTouched = touches(m_integrationSwitch);
    // Looks at the value after the write, joined from both words even if only one was sent.
    // Anything above 2 restores every word of the request, not just the switch.
    if ((logTouched && storedSwitch(m_logSwitch) > 2)
        || (integrationTouched && storedSwitch(m_integrationSwitch) > 2))
        return revert();

    if (logTouched) {
        switch (storedSwitch(m_logSwitch)) {
        case 0:
            m_store->stopLogging(m_now);
            break;
        case 1: {
            // Read after the new words are stored, so one request that sets both interval and
            // switch starts with the new interval. An interval of 0 counts as 1 second.
            const quint32 interval = m_settings.valueOf(QStringLiteral("数据记录间隔时间"));
            m_store->startLogging(m_now, std::max<quint32>(1, interval));
            // Runs the store's step at the unchanged time, so that if it returns true the switch
            // is cleared before the reply.
            advanceTo(m_now);
            break;
        }
        default:
            // The meter's register description says only that 2 erases the store; a
            // firmware that also stops logging is an option of the simulator.
            if (m_store->options().eraseStopsLogging)
                m_store->stopLogging(m_now);
            m_store->eraseAt(m_now);
            // The 2 is a command and does not stay in the register: it reads back as 1 if logging
            // goes on and 0 if not.
            setSwitch(m_logSwitch, m_store->isLogging() ? 1 : 0);
            break;
        }
    }
    if (integrationTouched) {
        switch (storedSwitch(m_integrationSwitch)) {
        case 0:
            m_integrator.stop(m_now);
            break;
        case 1:
            m_integrator.start(m_now);
            break;
        default:
            m_integrator.clear(m_now);
            // Here too the 2 is replaced, and the switch reads 0 after a clear.
            setSwitch(m_integrationSwitch, 0);
            break;
        }
    }
    return NoException;
}
