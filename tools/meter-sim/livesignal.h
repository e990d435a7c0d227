#pragma once

#include <QVector>

// What one measuring unit shows at one moment.
struct UnitState
{
    double voltage = 0;          // RMS, harmonics included
    double current = 0;
    double activePower = 0;
    double reactivePower = 0;
    double apparentPower = 0;
    double powerFactor = 0;
    double angle = 0;            // degrees, current against voltage
    double voltageFrequency = 0;
    double currentFrequency = 0;
    double voltagePeakPos = 0;
    double voltagePeakNeg = 0;
    double currentPeakPos = 0;
    double currentPeakNeg = 0;
    double powerPeakPos = 0;
    double powerPeakNeg = 0;
    double voltageCrest = 0;
    double currentCrest = 0;
    double thdU = 0;             // percent of the fundamental
    double thdI = 0;
    double fundamentalVoltage = 0;
    double fundamentalCurrent = 0;
    QVector<double> voltageRatios;   // percent, index 0 = order 1 (100)
    QVector<double> currentRatios;
    double integrationTime = 0;      // seconds
    double totalActiveEnergy = 0;    // Wh
    double positiveActiveEnergy = 0;
    double negativeActiveEnergy = 0;
    double totalAmpereHours = 0;     // Ah
    double positiveAmpereHours = 0;
    double negativeAmpereHours = 0;
};

// Accumulated quantities of one unit over an interval of time.
struct UnitIntegrals
{
    double seconds = 0;
    double activeEnergy = 0;   // Wh
    double ampereHours = 0;
};

// Signals of a meter on a 50 Hz supply: the amplitudes wander slowly and
// deterministically with time, the wave shapes (harmonic content) stay fixed per
// unit. Everything is a function of time alone, so a stored record of any moment can
// be regenerated on demand.
class LiveSignal
{
public:
    static constexpr int kHarmonicOrders = 50;
    static constexpr int kUnits = 3;

    explicit LiveSignal(quint32 seed = 0);

    // Instantaneous values of unit 0..2 at the time t (seconds); integrated values are 0.
    UnitState stateAt(int unit, double t) const;
    // What the unit accumulates from t0 to t1 while integrating.
    UnitIntegrals integralsBetween(int unit, double t0, double t1) const;
    // Normalised voltage and current waveforms of a unit over `cycles` whole cycles,
    // `points` samples, amplitude in physical units for the given state.
    // `factors` (index k-1 for order k, empty for none) scale the unit's harmonic content.
    void waveforms(int unit, const UnitState& state, int points, int cycles, QVector<double>* voltage,
                   QVector<double>* current, const QVector<double>& factors = {}) const;

    // A slow, deterministic wander in [-1, 1] of one quantity (`channel`) of a unit that
    // also changes from one whole second to the next; what the harmonic analysis and its
    // wave parameters show move by it while unlocked.
    double wander(int unit, int channel, double t) const;
    // Factors by which the harmonic content of orders 2..50 differs from the unit's shape
    // at time t (index k-1, 1 for the fundamental), voltage and current.
    void harmonicFactors(int unit, double t, QVector<double>* voltage, QVector<double>* current) const;
    // The state with its harmonic content scaled: ratios, THD and fundamentals follow,
    // the RMS values stay.
    UnitState withHarmonicFactors(int unit, const UnitState& state, const QVector<double>& voltage,
                                  const QVector<double>& current) const;

    // The three units combined: mean voltage and current, summed powers and energies.
    static UnitState combine(const QVector<UnitState>& units);
    // Fills the integrated fields of a state.
    static void applyIntegrals(UnitState* state, const UnitIntegrals& integrals);

private:
    struct UnitShape
    {
        double baseVoltage = 0;
        double baseCurrent = 0;
        double phase = 0;          // fundamental displacement, radians (current lags)
        QVector<double> ratioU;    // fractions, index k-1 for order k
        QVector<double> ratioI;
        QVector<double> phaseU;
        QVector<double> phaseI;
        double powerFactor = 0;    // P / (U I), fixed by the wave shapes
        double peakUPos = 0, peakUNeg = 0, peakIPos = 0, peakINeg = 0;   // per unit RMS
        double peakPPos = 0, peakPNeg = 0;                                // per unit U·I
        double rmsFactorU = 1, rmsFactorI = 1;   // RMS / fundamental
    };

    double voltageScale(int unit, double t) const;
    double currentScale(int unit, double t) const;
    double frequency(double t) const;
    double noise(int unit, int channel, double t) const;
    void shapeWave(const UnitShape& shape, double theta, double* u, double* i, const QVector<double>& factorsU = {},
                   const QVector<double>& factorsI = {}) const;

    QVector<UnitShape> m_shapes;
    quint32 m_seed = 0;
};
