/*
 * Computes the electrical state, energy integrals and waveforms of three simulated units directly
 * from a seed and a time, without stepping a simulation. The constructor derives a wave shape per
 * unit, with its harmonics, power factor and peaks, and the later calls only read it. stateAt()
 * scales that shape by slow sines plus small noise, while integralsBetween() integrates the same
 * sines analytically. For the harmonic analysis, harmonicFactors() yields factors that must be
 * passed to both withHarmonicFactors() and waveforms() to keep the numbers consistent.
 */
#include "livesignal.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kNominalFrequency = 50.0;
constexpr double kFrequencySwing = 0.03;       // Hz
constexpr double kFrequencyPeriod = 53.0;      // s
constexpr double kVoltageSwing = 0.004;        // relative
constexpr double kVoltagePeriod = 37.0;        // s
constexpr double kCurrentSwing = 0.06;
constexpr double kCurrentPeriod = 23.0;
constexpr double kNoise = 0.0002;              // relative, changes every 250 ms
constexpr int kPeakSamplesPerCycle = 1024;
constexpr double kHarmonicSwing = 0.15;        // relative, of each order's ratio
constexpr double kWanderSmooth = 0.7;          // share of the slow part of a wander
constexpr double kWanderPeriodMin = 11.0;      // s
constexpr double kWanderPeriodSpan = 20.0;     // s
constexpr int kVoltageChannelBase = 100;       // wander channels of the voltage orders
constexpr int kCurrentChannelBase = 200;

struct UnitBase
{
    double voltage;
    double current;
    double phaseDegrees;
};
constexpr UnitBase kUnitBases[LiveSignal::kUnits] = {
    {230.0, 2.50, 25.0},
    {229.4, 3.20, 32.0},
    {231.1, 1.85, 18.0},
};

// Ratios of the low odd orders in percent; higher odd orders fall off as 1/k.
constexpr double kVoltageLowOdd[] = {2.1, 1.6, 0.9, 0.5, 0.35, 0.25};   // orders 3..13
constexpr double kCurrentLowOdd[] = {8.5, 5.2, 3.1, 1.6, 1.1, 0.7};
constexpr double kVoltageTail = 2.0;
constexpr double kCurrentTail = 6.0;

// Stateless hash of two numbers, used in place of a sequential generator so that a value for some
// time can be recomputed in any order. It relies on unsigned arithmetic wrapping at 32 bits;
// changing a constant changes the phases, noise and wander for a given seed.
quint32 mix(quint32 a, quint32 b)
{
    quint32 h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

double unitInterval(quint32 h)
{
    // Dividing by 2^32 keeps the result in [0, 1), because the largest hash is one less than the
    // divisor.
    return double(h) / 4294967296.0;
}

// Order 1 must not be passed, as it would index before the table; the constructor handles the
// fundamental itself. Order 5 picks index (5 - 3) / 2 = 1, and order 15 gives tail / 15, about
// 0.13 percent for voltage.
double ratioPercent(const double* lowOdd, double tail, int order)
{
    if (order % 2 == 0)
        return 0.0;
    if (order <= 13)
        return lowOdd[(order - 3) / 2];
    return tail / order;
}

// Antiderivative of (1 + a sin(w1 t + p1)) (1 + b sin(w2 t + p2)).
double productAntiderivative(double t, double a, double w1, double p1, double b, double w2, double p2)
{
    double v = t - a * std::cos(w1 * t + p1) / w1 - b * std::cos(w2 * t + p2) / w2;
    // The product of the two sines is split into a cosine of the difference and one of the sum,
    // each integrated by itself. The division by dm needs the two frequencies to differ, so the
    // voltage and current periods must not be made equal.
    const double dm = w1 - w2;
    const double ds = w1 + w2;
    v += a * b * 0.5 * (std::sin(dm * t + p1 - p2) / dm - std::sin(ds * t + p1 + p2) / ds);
    return v;
}

// Starting angle of the slow swing, different per unit so that the units do not move in step.
// voltageScale() and integralsBetween() both take it from here, which keeps energy in line with
// the displayed power.
double voltagePhase(int unit)
{
    return 0.7 * unit;
}

double currentPhase(int unit)
{
    return 1.9 + 1.3 * unit;
}

} // namespace

LiveSignal::LiveSignal(quint32 seed)
    : m_seed(seed)
{
    for (int u = 0; u < kUnits; ++u) {
        UnitShape s;
        s.baseVoltage = kUnitBases[u].voltage;
        s.baseCurrent = kUnitBases[u].current;
        s.phase = qDegreesToRadians(kUnitBases[u].phaseDegrees);
        s.ratioU.resize(kHarmonicOrders);
        s.ratioI.resize(kHarmonicOrders);
        s.phaseU.resize(kHarmonicOrders);
        s.phaseI.resize(kHarmonicOrders);
        // Accumulates the mean power relative to the fundamental U times I. It starts with the
        // fundamental's own share, and each harmonic adds only against the same order, since
        // different orders average to zero over a cycle.
        double sumU = 0, sumI = 0, cross = std::cos(s.phase);
        for (int k = 1; k <= kHarmonicOrders; ++k) {
            // The ratio table is in percent and spread by unit: order 3 of unit 1 gives 2.1 * 1.15
            // / 100 = 0.02415. Current ratios shrink with the unit number instead.
            const double ru = k == 1 ? 0.0 : ratioPercent(kVoltageLowOdd, kVoltageTail, k) * (1.0 + 0.15 * u) / 100.0;
            const double ri = k == 1 ? 0.0 : ratioPercent(kCurrentLowOdd, kCurrentTail, k) * (1.0 - 0.1 * u) / 100.0;
            s.ratioU[k - 1] = ru;
            s.ratioI[k - 1] = ri;
            // The key u * 100 + k stays unique because orders end at 50. The altered seed for the
            // current keeps its phases independent of the voltage phases.
            s.phaseU[k - 1] = 2 * M_PI * unitInterval(mix(seed, quint32(u * 100 + k)));
            s.phaseI[k - 1] = 2 * M_PI * unitInterval(mix(seed ^ 0xA5A5A5A5u, quint32(u * 100 + k)));
            sumU += ru * ru;
            sumI += ri * ri;
            cross += ru * ri * std::cos(s.phaseU[k - 1] + k * s.phase - s.phaseI[k - 1]);
        }
        // RMS values of different orders add as squares, so this is total RMS over fundamental
        // RMS.
        s.rmsFactorU = std::sqrt(1.0 + sumU);
        s.rmsFactorI = std::sqrt(1.0 + sumI);
        s.powerFactor = cross / (s.rmsFactorU * s.rmsFactorI);
        s.peakUPos = s.peakIPos = s.peakPPos = -1e9;
        s.peakUNeg = s.peakINeg = s.peakPNeg = 1e9;
        // Peaks have no simple formula once harmonics are mixed, so one cycle is scanned. With
        // 1024 points, order 50 still gets about 20 samples per period.
        for (int n = 0; n < kPeakSamplesPerCycle; ++n) {
            double uu, ii;
            shapeWave(s, 2 * M_PI * n / kPeakSamplesPerCycle, &uu, &ii);
            // shapeWave() is normalised to a fundamental RMS of 1; dividing by the RMS factor
            // makes the peaks relative to total RMS, which is what stateAt() multiplies them by.
            uu /= s.rmsFactorU;
            ii /= s.rmsFactorI;
            s.peakUPos = std::max(s.peakUPos, uu);
            s.peakUNeg = std::min(s.peakUNeg, uu);
            s.peakIPos = std::max(s.peakIPos, ii);
            s.peakINeg = std::min(s.peakINeg, ii);
            s.peakPPos = std::max(s.peakPPos, uu * ii);
            s.peakPNeg = std::min(s.peakPNeg, uu * ii);
        }
        m_shapes.append(s);
    }
}

// Evaluates both waves at one angle of the fundamental. Factors missing from the vectors count as
// 1, so the constructor can call it without any and get the plain shape.
void LiveSignal::shapeWave(const UnitShape& shape, double theta, double* u, double* i, const QVector<double>& factorsU,
                           const QVector<double>& factorsI) const
{
    double uu = std::sin(theta);
    double ii = std::sin(theta - shape.phase);
    for (int k = 2; k <= kHarmonicOrders; ++k) {
        const double ru = shape.ratioU[k - 1] * factorsU.value(k - 1, 1.0);
        const double ri = shape.ratioI[k - 1] * factorsI.value(k - 1, 1.0);
        if (ru != 0.0)
            uu += ru * std::sin(k * theta + shape.phaseU[k - 1]);
        // The displacement is multiplied by the order, which shifts the whole current wave in time
        // without deforming it. The cross term in the constructor uses the same angles and must
        // change together with this line.
        if (ri != 0.0)
            ii += ri * std::sin(k * (theta - shape.phase) + shape.phaseI[k - 1]);
    }
    *u = M_SQRT2 * uu;
    *i = M_SQRT2 * ii;
}

double LiveSignal::voltageScale(int unit, double t) const
{
    return 1.0 + kVoltageSwing * std::sin(2 * M_PI * t / kVoltagePeriod + voltagePhase(unit));
}

double LiveSignal::currentScale(int unit, double t) const
{
    return 1.0 + kCurrentSwing * std::sin(2 * M_PI * t / kCurrentPeriod + currentPhase(unit));
}

double LiveSignal::frequency(double t) const
{
    // Dividing by kNoise brings the noise back to -1 to 1, giving a jitter of at most 0.002 Hz.
    // Unit 0 is used on purpose of a common supply: frequency has no unit argument, so all units
    // share it.
    return kNominalFrequency + kFrequencySwing * std::sin(2 * M_PI * t / kFrequencyPeriod)
        + 0.002 * (noise(0, 2, t) / kNoise);
}

double LiveSignal::noise(int unit, int channel, double t) const
{
    // Quarter-second tick: t = 1.3 gives floor(5.2) = 5, and the noise holds until t = 1.5. Going
    // through qint64 keeps negative times defined, as a negative double cannot be converted
    // directly to an unsigned type.
    const quint32 tick = quint32(qint64(std::floor(t * 4.0)));
    // Channels must stay below 8, or one unit's noise would coincide with the next unit's.
    return kNoise * (2.0 * unitInterval(mix(m_seed + quint32(unit * 8 + channel), tick)) - 1.0);
}

UnitState LiveSignal::stateAt(int unit, double t) const
{
    const UnitShape& s = m_shapes.at(std::clamp(unit, 0, kUnits - 1));
    UnitState st;
    st.voltage = s.baseVoltage * (voltageScale(unit, t) + noise(unit, 0, t));
    st.current = s.baseCurrent * (currentScale(unit, t) + noise(unit, 1, t));
    st.apparentPower = st.voltage * st.current;
    st.powerFactor = s.powerFactor;
    st.activePower = st.voltage * st.current * st.powerFactor;
    // Rounding could push the difference slightly below zero at a power factor near 1, and the
    // square root would then be NaN. The result is unsigned and includes the distortion share.
    st.reactivePower = std::sqrt(std::max(0.0, st.apparentPower * st.apparentPower - st.activePower * st.activePower));
    st.angle = qRadiansToDegrees(s.phase);
    st.voltageFrequency = frequency(t);
    st.currentFrequency = st.voltageFrequency;
    st.voltagePeakPos = st.voltage * s.peakUPos;
    st.voltagePeakNeg = st.voltage * s.peakUNeg;
    st.currentPeakPos = st.current * s.peakIPos;
    st.currentPeakNeg = st.current * s.peakINeg;
    st.powerPeakPos = st.apparentPower * s.peakPPos;
    st.powerPeakNeg = st.apparentPower * s.peakPNeg;
    // The peaks are already per unit RMS, so the larger magnitude of the two is the crest factor
    // itself.
    st.voltageCrest = std::max(s.peakUPos, -s.peakUNeg);
    st.currentCrest = std::max(s.peakIPos, -s.peakINeg);
    st.fundamentalVoltage = st.voltage / s.rmsFactorU;
    st.fundamentalCurrent = st.current / s.rmsFactorI;
    // The squared RMS factor is 1 plus the sum of squared ratios, so removing the 1 leaves the
    // harmonics alone.
    st.thdU = 100.0 * std::sqrt(s.rmsFactorU * s.rmsFactorU - 1.0);
    st.thdI = 100.0 * std::sqrt(s.rmsFactorI * s.rmsFactorI - 1.0);
    st.voltageRatios.resize(kHarmonicOrders);
    st.currentRatios.resize(kHarmonicOrders);
    for (int k = 0; k < kHarmonicOrders; ++k) {
        st.voltageRatios[k] = k == 0 ? 100.0 : 100.0 * s.ratioU[k];
        st.currentRatios[k] = k == 0 ? 100.0 : 100.0 * s.ratioI[k];
    }
    return st;
}

UnitIntegrals LiveSignal::integralsBetween(int unit, double t0, double t1) const
{
    const UnitShape& s = m_shapes.at(std::clamp(unit, 0, kUnits - 1));
    const double w1 = 2 * M_PI / kVoltagePeriod;
    const double w2 = 2 * M_PI / kCurrentPeriod;
    const double p1 = voltagePhase(unit);
    const double p2 = currentPhase(unit);
    // Integrates the product of both slow swings, not the product of their averages. The noise of
    // stateAt() is left out, so energy differs minutely from a sum over displayed power.
    auto power = [&](double t) {
        return productAntiderivative(t, kVoltageSwing, w1, p1, kCurrentSwing, w2, p2);
    };
    auto charge = [&](double t) { return t - kCurrentSwing * std::cos(w2 * t + p2) / w2; };
    UnitIntegrals r;
    r.seconds = t1 - t0;
    // Watt-seconds divided by 3600 give Wh. As a difference of antiderivatives, adjoining
    // intervals add up to the whole, which lets Integrator sum separate runs.
    r.activeEnergy = s.baseVoltage * s.baseCurrent * s.powerFactor * (power(t1) - power(t0)) / 3600.0;
    r.ampereHours = s.baseCurrent * (charge(t1) - charge(t0)) / 3600.0;
    return r;
}

void LiveSignal::waveforms(int unit, const UnitState& state, int points, int cycles, QVector<double>* voltage,
                           QVector<double>* current, const QVector<double>& factors) const
{
    const UnitShape& s = m_shapes.at(std::clamp(unit, 0, kUnits - 1));
    voltage->resize(points);
    current->resize(points);
    // The factors are given as voltage orders then current orders, as harmonicFactors
    // returns them side by side.
    const QVector<double> factorsU = factors.mid(0, kHarmonicOrders);
    // With no factors given, both halves are empty and shapeWave() falls back to 1 for each order.
    const QVector<double> factorsI = factors.mid(kHarmonicOrders, kHarmonicOrders);
    for (int n = 0; n < points; ++n) {
        double uu, ii;
        // Sample number `points` would repeat sample 0 and is left out, so the record joins
        // seamlessly to itself. With 1024 points and 8 cycles, each cycle has 128 samples.
        shapeWave(s, 2 * M_PI * cycles * n / points, &uu, &ii, factorsU, factorsI);
        (*voltage)[n] = uu * state.fundamentalVoltage;
        (*current)[n] = ii * state.fundamentalCurrent;
    }
}

UnitState LiveSignal::combine(const QVector<UnitState>& units)
{
    UnitState sum;
    if (units.isEmpty())
        return sum;
    for (const UnitState& u : units) {
        sum.voltage += u.voltage;
        sum.current += u.current;
        sum.activePower += u.activePower;
        sum.reactivePower += u.reactivePower;
        sum.apparentPower += u.apparentPower;
        sum.voltageFrequency += u.voltageFrequency;
        sum.currentFrequency += u.currentFrequency;
        sum.totalActiveEnergy += u.totalActiveEnergy;
        sum.positiveActiveEnergy += u.positiveActiveEnergy;
        sum.negativeActiveEnergy += u.negativeActiveEnergy;
        sum.totalAmpereHours += u.totalAmpereHours;
        sum.positiveAmpereHours += u.positiveAmpereHours;
        sum.negativeAmpereHours += u.negativeAmpereHours;
    }
    // Voltage, current and frequencies become means, while powers and energies stay sums. Peaks,
    // crests, THD and ratios are not combined and keep their defaults.
    const double n = units.size();
    sum.voltage /= n;
    sum.current /= n;
    sum.voltageFrequency /= n;
    sum.currentFrequency /= n;
    // Derived from the summed powers rather than averaged, so larger loads weigh more; zero
    // apparent power yields 0 instead of a division by zero.
    sum.powerFactor = sum.apparentPower > 0 ? sum.activePower / sum.apparentPower : 0.0;
    sum.angle = qRadiansToDegrees(std::atan2(sum.reactivePower, sum.activePower));
    // Not summed: Integrator starts and stops the units together, so their times are equal.
    sum.integrationTime = units.first().integrationTime;
    return sum;
}

void LiveSignal::applyIntegrals(UnitState* state, const UnitIntegrals& integrals)
{
    state->integrationTime = integrals.seconds;
    // The simulated loads only draw power, so nothing flows back.
    state->positiveActiveEnergy = integrals.activeEnergy;
    state->negativeActiveEnergy = 0.0;
    state->totalActiveEnergy = integrals.activeEnergy;
    state->positiveAmpereHours = integrals.ampereHours;
    state->negativeAmpereHours = 0.0;
    state->totalAmpereHours = integrals.ampereHours;
}

double LiveSignal::wander(int unit, int channel, double t) const
{
    // The channel must stay below 1000 to keep units apart. Period, phase and jumps all derive
    // from this key, so each quantity moves in its own rhythm, with a period between 11 and 31 s.
    const quint32 key = mix(m_seed ^ 0x5EEDu, quint32(unit * 1000 + channel));
    const double period = kWanderPeriodMin + kWanderPeriodSpan * unitInterval(key);
    const double phase = 2 * M_PI * unitInterval(mix(key, 1));
    const quint32 second = quint32(qint64(std::floor(t)));
    const double jump = 2.0 * unitInterval(mix(key, second)) - 1.0;
    // The two shares add up to 1, which bounds the result to -1 to 1. The jump changes at each
    // whole second, so even two close reads can differ.
    return kWanderSmooth * std::sin(2 * M_PI * t / period + phase) + (1.0 - kWanderSmooth) * jump;
}

void LiveSignal::harmonicFactors(int unit, double t, QVector<double>* voltage, QVector<double>* current) const
{
    voltage->fill(1.0, kHarmonicOrders);
    current->fill(1.0, kHarmonicOrders);
    // Starts at order 2 so the fundamental keeps its factor of 1. The other factors stay within
    // 0.85 to 1.15.
    for (int k = 2; k <= kHarmonicOrders; ++k) {
        (*voltage)[k - 1] = 1.0 + kHarmonicSwing * wander(unit, kVoltageChannelBase + k, t);
        (*current)[k - 1] = 1.0 + kHarmonicSwing * wander(unit, kCurrentChannelBase + k, t);
    }
}

UnitState LiveSignal::withHarmonicFactors(int unit, const UnitState& state, const QVector<double>& voltage,
                                          const QVector<double>& current) const
{
    const UnitShape& s = m_shapes.at(std::clamp(unit, 0, kUnits - 1));
    UnitState moved = state;
    moved.voltageRatios.resize(kHarmonicOrders);
    moved.currentRatios.resize(kHarmonicOrders);
    moved.voltageRatios[0] = moved.currentRatios[0] = 100.0;
    double sumU = 0, sumI = 0;
    for (int k = 2; k <= kHarmonicOrders; ++k) {
        // Starts from the unit's fixed ratios, not those in the given state, so applying factors
        // repeatedly does not compound them.
        const double ru = s.ratioU[k - 1] * voltage.value(k - 1, 1.0);
        const double ri = s.ratioI[k - 1] * current.value(k - 1, 1.0);
        moved.voltageRatios[k - 1] = 100.0 * ru;
        moved.currentRatios[k - 1] = 100.0 * ri;
        sumU += ru * ru;
        sumI += ri * ri;
    }
    moved.thdU = 100.0 * std::sqrt(sumU);
    moved.thdI = 100.0 * std::sqrt(sumI);
    // Total RMS is held, so more harmonic content means a smaller fundamental: with sumU = 0.21,
    // 230 V gives 230 / 1.1, about 209.1 V. waveforms() scales by this value, which brings the
    // samples back to the stated RMS.
    moved.fundamentalVoltage = state.voltage / std::sqrt(1.0 + sumU);
    moved.fundamentalCurrent = state.current / std::sqrt(1.0 + sumI);
    return moved;
}
