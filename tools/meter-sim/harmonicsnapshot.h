#pragma once

#include "deviceprofile.h"
#include "livesignal.h"

#include <QVector>

// The harmonic analysis of one unit at one moment, as register words at the addresses
// of its HarmonicLayout: summary block, ratio tables, wave control block and samples.
class HarmonicSnapshot
{
public:
    // Whole cycles in one waveform record: the sampling follows the fundamental, so the
    // record holds an exact number of periods.
    static constexpr int kWaveCycles = 8;
    static constexpr float kVoltageScale = 0.025f;    // V per count
    static constexpr float kCurrentScale = 0.0005f;   // A per count
    static constexpr int kVoltageOffset = 3;          // counts at zero
    static constexpr int kCurrentOffset = -2;

    HarmonicSnapshot() = default;
    // Wander of the wave parameters while unlocked: scales relative, offsets in counts.
    static constexpr double kScaleSwing = 0.04;
    static constexpr double kOffsetSwing = 2.0;

    // `t` is the moment of the analysis; the ratios, the wave parameters and the samples
    // all belong to it, so a reader that does not lock mixes moments and sees it.
    HarmonicSnapshot(const HarmonicLayout& layout, int unit, const UnitState& state, const LiveSignal& signal,
                     quint32 standard, double t);

    // False when the address belongs to none of the layout's blocks.
    bool wordAt(quint16 address, quint16* word) const;

private:
    struct Area
    {
        quint16 start = 0;
        QVector<quint16> words;
    };
    void addArea(quint16 start, const QVector<quint16>& words);

    QVector<Area> m_areas;
};
