/*
 * Maps the Chinese names of registers and record fields to numbers taken from a unit's simulated
 * state. A full name is first cut by splitUnitPrefix into a unit index and a bare value name; the
 * caller picks the matching UnitState, and unitValueByName looks the bare name up in it. Fixed
 * names come from a table, while harmonic ratios and reserved fields are recognised by pattern.
 */
#include "unitvalues.h"

#include <QHash>
#include <QRegularExpression>
#include <functional>

namespace {

using Getter = std::function<double(const UnitState&)>;

// The table is built on the first call and shared afterwards. Several spellings may lead to the
// same field, as THD-U, THDu and 电压总谐波畸变率 do, so a new synonym needs only another row. Keys must
// match exactly, including case, and carry no unit prefix.
const QHash<QString, Getter>& getters()
{
    static const QHash<QString, Getter> table = {
        {QStringLiteral("电压"), [](const UnitState& s) { return s.voltage; }},
        {QStringLiteral("电压有效值"), [](const UnitState& s) { return s.voltage; }},
        {QStringLiteral("电流"), [](const UnitState& s) { return s.current; }},
        {QStringLiteral("电流有效值"), [](const UnitState& s) { return s.current; }},
        {QStringLiteral("有功功率"), [](const UnitState& s) { return s.activePower; }},
        {QStringLiteral("无功功率"), [](const UnitState& s) { return s.reactivePower; }},
        {QStringLiteral("视在功率"), [](const UnitState& s) { return s.apparentPower; }},
        {QStringLiteral("功率因数"), [](const UnitState& s) { return s.powerFactor; }},
        {QStringLiteral("角度"), [](const UnitState& s) { return s.angle; }},
        {QStringLiteral("电流相位角"), [](const UnitState& s) { return s.angle; }},
        {QStringLiteral("电流相对电压的角度"), [](const UnitState& s) { return s.angle; }},
        {QStringLiteral("电压频率"), [](const UnitState& s) { return s.voltageFrequency; }},
        {QStringLiteral("电流频率"), [](const UnitState& s) { return s.currentFrequency; }},
        {QStringLiteral("电压峰值+"), [](const UnitState& s) { return s.voltagePeakPos; }},
        {QStringLiteral("电压峰值-"), [](const UnitState& s) { return s.voltagePeakNeg; }},
        {QStringLiteral("电流峰值+"), [](const UnitState& s) { return s.currentPeakPos; }},
        {QStringLiteral("电流峰值-"), [](const UnitState& s) { return s.currentPeakNeg; }},
        {QStringLiteral("功率峰值+"), [](const UnitState& s) { return s.powerPeakPos; }},
        {QStringLiteral("功率峰值-"), [](const UnitState& s) { return s.powerPeakNeg; }},
        {QStringLiteral("电压波峰系数"), [](const UnitState& s) { return s.voltageCrest; }},
        {QStringLiteral("电流波峰系数"), [](const UnitState& s) { return s.currentCrest; }},
        {QStringLiteral("THD-U"), [](const UnitState& s) { return s.thdU; }},
        {QStringLiteral("THDu"), [](const UnitState& s) { return s.thdU; }},
        {QStringLiteral("电压总谐波畸变率"), [](const UnitState& s) { return s.thdU; }},
        {QStringLiteral("THD-I"), [](const UnitState& s) { return s.thdI; }},
        {QStringLiteral("THDi"), [](const UnitState& s) { return s.thdI; }},
        {QStringLiteral("电流总谐波畸变率"), [](const UnitState& s) { return s.thdI; }},
        {QStringLiteral("基波电压"), [](const UnitState& s) { return s.fundamentalVoltage; }},
        {QStringLiteral("基波电压有效值"), [](const UnitState& s) { return s.fundamentalVoltage; }},
        {QStringLiteral("基波电流"), [](const UnitState& s) { return s.fundamentalCurrent; }},
        {QStringLiteral("基波电流有效值"), [](const UnitState& s) { return s.fundamentalCurrent; }},
        {QStringLiteral("积分时间"), [](const UnitState& s) { return s.integrationTime; }},
        {QStringLiteral("总有功电能"), [](const UnitState& s) { return s.totalActiveEnergy; }},
        {QStringLiteral("正有功电能"), [](const UnitState& s) { return s.positiveActiveEnergy; }},
        {QStringLiteral("负有功电能"), [](const UnitState& s) { return s.negativeActiveEnergy; }},
        {QStringLiteral("总安时"), [](const UnitState& s) { return s.totalAmpereHours; }},
        {QStringLiteral("正安时"), [](const UnitState& s) { return s.positiveAmpereHours; }},
        {QStringLiteral("负安时"), [](const UnitState& s) { return s.negativeAmpereHours; }},
    };
    return table;
}

} // namespace

// Writes to unit in every case, so the pointer must be valid. For 第2单元电压 it stores 1 and returns
// 电压.
QString splitUnitPrefix(const QString& name, int* unit)
{
    // Only digits 1 to 3 match, so a name starting with 第4单元 counts as having no prefix and comes
    // back whole with unit -1. The captured digit less one gives 0 to 2, which keeps clear of
    // kSigmaUnit.
    static const QRegularExpression unitPrefix(QStringLiteral("^第([1-3])单元"));
    const QRegularExpressionMatch m = unitPrefix.match(name);
    if (m.hasMatch()) {
        *unit = m.captured(1).toInt() - 1;
        return name.mid(m.capturedLength());
    }
    const QString sigma = QStringLiteral("Σ单元");
    if (name.startsWith(sigma)) {
        *unit = kSigmaUnit;
        return name.mid(sigma.size());
    }
    *unit = -1;
    return name;
}

// Tries the table, then the harmonic pattern, then the reserved prefix. When it returns false,
// value is left untouched, so callers must check the result or set a default beforehand.
bool unitValueByName(const UnitState& state, const QString& valueName, double* value)
{
    const auto it = getters().constFind(valueName);
    if (it != getters().constEnd()) {
        *value = (*it)(state);
        return true;
    }
    // The anchors make the whole name fit the pattern, so extra text before or after it, such as a
    // unit prefix, prevents a match.
    static const QRegularExpression ratio(QStringLiteral("^(\\d+)次(电压|电流)谐波比率$"));
    const QRegularExpressionMatch m = ratio.match(valueName);
    if (m.hasMatch()) {
        const int order = m.captured(1).toInt();
        // Orders count from 1 and the vector from 0: 3次电流谐波比率 reads currentRatios at index 2.
        // Order 0, an order past the end of the vector, or a number too large for int (toInt then
        // gives 0) yields 0.0 and still returns true, since the name itself is known.
        const QVector<double>& ratios = m.captured(2) == QStringLiteral("电压") ? state.voltageRatios
                                                                                : state.currentRatios;
        *value = order >= 1 && order <= ratios.size() ? ratios.at(order - 1) : 0.0;
        return true;
    }
    // Any name that begins with 保留 counts as known and reads as zero, whatever follows, so
    // reserved fields are not reported as unknown names.
    if (valueName.startsWith(QStringLiteral("保留"))) {
        *value = 0.0;
        return true;
    }
    return false;
}
