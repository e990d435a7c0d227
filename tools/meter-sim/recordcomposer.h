#pragma once

#include "livesignal.h"
#include "recordlayout.h"

#include <QVector>

// Builds the register words of one stored record from the meter's signals at the
// moment the record was taken, with every field of the layout filled and the checksum
// set.
class RecordComposer
{
public:
    // fillUnused: the registers that carry no field (and those after the checksum) get
    // non-zero words, so that a checksum summed over the wrong range shows.
    RecordComposer(const RecordLayout& layout, const LiveSignal* signal, bool fillUnused = false);

    // t: seconds since logging began; the record's integration time. An empty record is
    // what the meter logs without input signal: all zero but the integration time.
    QVector<quint16> compose(double t, bool empty) const;

    // Sum of the low and high bytes of the first `count` registers.
    static quint32 checksum(const QVector<quint16>& words, int count);

private:
    RecordLayout m_layout;
    const LiveSignal* m_signal = nullptr;
    bool m_fillUnused = false;
};
