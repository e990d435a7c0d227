/*
 * Builds the register image of one harmonic analysis up front, then answers single-register reads
 * from it. The constructor first fixes the harmonic factors, scales and offsets for the moment t,
 * and then derives the blocks from those same numbers, so ratios, wave parameters and samples
 * agree with each other. A block whose start address or size is zero is left out, and its
 * addresses then read as not found.
 */
#include "harmonicsnapshot.h"

#include "rtuframe.h"
#include "unitvalues.h"

#include <algorithm>
#include <cmath>

namespace {

// Words that fall outside the block are dropped one by one, so a layout entry at the edge or
// beyond it cannot write past the vector.
void putWords(QVector<quint16>* words, int index, const RegisterVector& values)
{
    for (int k = 0; k < values.size(); ++k)
        if (index + k >= 0 && index + k < words->size())
            (*words)[index + k] = values.at(k);
}

QVector<quint16> ratioWords(const QVector<double>& ratios, int count)
{
    QVector<quint16> words(std::max(0, count), 0);
    // Each ratio takes two registers, and the condition demands room for both: a count of 5 holds
    // two ratios and leaves the last word zero. Entries beyond the available ratios also stay
    // zero.
    for (int k = 0; 2 * k + 1 < count && k < ratios.size(); ++k)
        putWords(&words, 2 * k, floatToRegisters(float(ratios.at(k))));
    return words;
}

QVector<quint16> sampleWords(const QVector<double>& values, float scale, int offset)
{
    QVector<quint16> words(values.size());
    for (int n = 0; n < values.size(); ++n) {
        // Inverse of what a reader computes, value = (count - offset) * scale. With scale 0.025
        // and offset 3, 325 V becomes 13000 + 3 = 13003. Clamping makes an oversized sample
        // saturate instead of wrapping to the opposite sign.
        const long counts = std::lround(values.at(n) / double(scale)) + offset;
        words[n] = quint16(qint16(std::clamp(counts, -32768L, 32767L)));
    }
    return words;
}

} // namespace

namespace {
constexpr int kScaleUChannel = 300;   // wander channels of the wave parameters
constexpr int kScaleIChannel = 301;
constexpr int kOffsetUChannel = 302;
constexpr int kOffsetIChannel = 303;
} // namespace

HarmonicSnapshot::HarmonicSnapshot(const HarmonicLayout& layout, int unit, const UnitState& unitState,
                                   const LiveSignal& signal, quint32 standard, double t)
{
    QVector<double> factorsU, factorsI;
    signal.harmonicFactors(unit, t, &factorsU, &factorsI);
    // Ratios, THD and fundamentals now follow the factors; the same factors must go to waveforms()
    // below, or samples and tables would disagree.
    const UnitState state = signal.withHarmonicFactors(unit, unitState, factorsU, factorsI);
    const float scaleU = float(kVoltageScale * (1.0 + kScaleSwing * signal.wander(unit, kScaleUChannel, t)));
    const float scaleI = float(kCurrentScale * (1.0 + kScaleSwing * signal.wander(unit, kScaleIChannel, t)));
    const int offsetU = kVoltageOffset + int(std::lround(kOffsetSwing * signal.wander(unit, kOffsetUChannel, t)));
    const int offsetI = kCurrentOffset + int(std::lround(kOffsetSwing * signal.wander(unit, kOffsetIChannel, t)));

    if (layout.summaryStart != 0 && layout.summaryCount > 0) {
        QVector<quint16> words(layout.summaryCount, 0);
        for (const HarmonicItem& item : layout.summaryItems) {
            // Items of this type carry the standard number whatever their name; the others are
            // looked up by name, and an unknown name leaves zeros.
            if (item.type == QStringLiteral("ulong")) {
                putWords(&words, item.offset, uint32ToRegisters(standard));
                continue;
            }
            double v = 0;
            if (unitValueByName(state, item.name, &v))
                putWords(&words, item.offset, floatToRegisters(float(v)));
        }
        addArea(layout.summaryStart, words);
    }
    if (layout.harmonicUStart != 0 && layout.harmonicUCount > 0)
        addArea(layout.harmonicUStart, ratioWords(state.voltageRatios, layout.harmonicUCount));
    if (layout.harmonicIStart != 0 && layout.harmonicICount > 0)
        addArea(layout.harmonicIStart, ratioWords(state.currentRatios, layout.harmonicICount));
    if (layout.waveCtrlStart != 0 && layout.waveCtrlCount > 0) {
        QVector<quint16> words(layout.waveCtrlCount, 0);
        // The layout gives these registers as absolute addresses, while putWords() wants an index
        // into the block.
        const int base = layout.waveCtrlStart;
        putWords(&words, layout.waveScaleUReg - base, floatToRegisters(scaleU));
        putWords(&words, layout.waveScaleIReg - base, floatToRegisters(scaleI));
        if (layout.offsetsAreFloat) {
            putWords(&words, layout.waveOffsetUReg - base, floatToRegisters(float(offsetU)));
            putWords(&words, layout.waveOffsetIReg - base, floatToRegisters(float(offsetI)));
        } else {
            // Negative offsets go out as two's complement, so -2 is sent as 65534.
            putWords(&words, layout.waveOffsetUReg - base, wordToRegisters(quint16(qint16(offsetU))));
            putWords(&words, layout.waveOffsetIReg - base, wordToRegisters(quint16(qint16(offsetI))));
        }
        addArea(layout.waveCtrlStart, words);
    }
    if (layout.wavePoints > 0) {
        QVector<double> voltage, current;
        // The sum of two vectors is concatenation: voltage factors first, then current factors,
        // which is the order waveforms() splits them in.
        signal.waveforms(unit, state, layout.wavePoints, kWaveCycles, &voltage, &current, factorsU + factorsI);
        if (layout.waveUStart != 0)
            addArea(layout.waveUStart, sampleWords(voltage, scaleU, offsetU));
        if (layout.waveIStart != 0)
            addArea(layout.waveIStart, sampleWords(current, scaleI, offsetI));
    }
}

void HarmonicSnapshot::addArea(quint16 start, const QVector<quint16>& words)
{
    Area a;
    a.start = start;
    a.words = words;
    m_areas.append(a);
}

bool HarmonicSnapshot::wordAt(quint16 address, quint16* word) const
{
    // The first block containing the address wins. A block of 4 words at 100 covers 100 to 103,
    // and *word is left untouched when nothing matches.
    for (const Area& a : m_areas) {
        if (address >= a.start && address - a.start < a.words.size()) {
            *word = a.words.at(address - a.start);
            return true;
        }
    }
    return false;
}
