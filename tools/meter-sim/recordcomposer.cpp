/*
 * Computes the state of each unit at the time of the record, combines the units into a sum state,
 * and writes the layout's fields from them into a vector of registers. The steps build on each
 * other: fill words first, fields over them, the checksum last, because it sums what the earlier
 * steps left.
 */
#include "recordcomposer.h"

#include "rtuframe.h"
#include "unitvalues.h"

#include <cmath>

namespace {
constexpr quint16 kFillWord = 0xA500;
}

RecordComposer::RecordComposer(const RecordLayout& layout, const LiveSignal* signal, bool fillUnused)
    : m_layout(layout)
    , m_signal(signal)
    , m_fillUnused(fillUnused)
{
}

// Adds bytes, not words: 0x1234 and 0x0001 give 0x12 + 0x34 + 0x01 = 71. A count beyond the vector
// stops at its end.
quint32 RecordComposer::checksum(const QVector<quint16>& words, int count)
{
    quint32 sum = 0;
    for (int k = 0; k < count && k < words.size(); ++k)
        sum += (words.at(k) & 0xFF) + (words.at(k) >> 8);
    return sum;
}

QVector<quint16> RecordComposer::compose(double t, bool empty) const
{
    const int size = m_layout.registersPerRecord;
    QVector<quint16> words(std::max(0, size), 0);
    // The low byte carries the register index, so register 3 holds 0xA503. Empty records keep
    // zeros.
    if (m_fillUnused && !empty)
        for (int k = 0; k < size; ++k)
            words[k] = quint16(kFillWord | (k & 0xFF));
    QVector<UnitState> units;
    for (int u = 0; u < LiveSignal::kUnits; ++u) {
        UnitState s = m_signal->stateAt(u, t);
        LiveSignal::applyIntegrals(&s, m_signal->integralsBetween(u, 0.0, t));
        // Only the integration time survives in an empty record; the same is done to sigma after
        // combining.
        if (empty) {
            UnitState blank;
            blank.integrationTime = s.integrationTime;
            s = blank;
        }
        units.append(s);
    }
    UnitState sigma = LiveSignal::combine(units);
    if (empty) {
        UnitState blank;
        blank.integrationTime = sigma.integrationTime;
        sigma = blank;
    }
    // A field whose unit is neither in range nor sigma is still written, as zero, over any fill
    // word.
    for (const RecordField& field : m_layout.fields) {
        int unit = -1;
        const QString valueName = splitUnitPrefix(field.name, &unit);
        double v = 0;
        if (unit >= 0 && unit < LiveSignal::kUnits)
            unitValueByName(units.at(unit), valueName, &v);
        else if (unit == kSigmaUnit)
            unitValueByName(sigma, valueName, &v);
        RegisterVector regs;
        // For ulong, negative values become 0 before rounding; int keeps the sign in two's
        // complement, so -2 becomes 0xFFFE.
        if (field.type == QStringLiteral("ulong"))
            regs = uint32ToRegisters(quint32(std::lround(std::max(0.0, v))));
        else if (field.type == QStringLiteral("int"))
            regs = wordToRegisters(quint16(qint16(std::lround(v))));
        else
            regs = floatToRegisters(float(v));
        for (int k = 0; k < regs.size(); ++k)
            if (field.offset + k >= 0 && field.offset + k < size)
                words[field.offset + k] = regs.at(k);
    }
    const int c = m_layout.checksumOffset;
    // The sum covers only the registers before its own position, and is left out when its two
    // registers do not fit the record.
    if (c >= 0 && c + 1 < size) {
        const RegisterVector sum = uint32ToRegisters(checksum(words, c));
        words[c] = sum.at(0);
        words[c + 1] = sum.at(1);
    }
    return words;
}
