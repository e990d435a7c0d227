/*
 * Collects the samples of a run as one time list and one summarised series per channel, all
 * sharing the same index, and records where the curve must be broken. Index lookups by time are
 * binary searches, which rely on the times never decreasing.
 */
#include "trendseries.h"

#include <algorithm>

namespace {
constexpr qint64 kFastTickMs = 100;
}

bool isTrendGap(qint64 previousMs, qint64 timeMs, qint64 nominalMs)
{
    const qint64 nominal = nominalMs > 0 ? nominalMs : kFastTickMs;
    // At 100 ms the slack decides, with a limit of 1100 ms; at 1000 ms the factor does, with 3000
    // ms. They meet at 500 ms.
    const qint64 limit = std::max(TrendSeries::GapFactor * nominal, nominal + TrendSeries::GapSlackMs);
    return timeMs - previousMs > limit;
}

void TrendSeries::setChannelCount(int channels)
{
    clear();
    m_channels = QVector<EnvelopeSummary>(std::max(0, channels));
}

void TrendSeries::setNominalIntervalMs(qint64 ms)
{
    m_nominalMs = ms;
}

void TrendSeries::append(qint64 timeMs, const float* values, int count)
{
    if (!m_times.isEmpty()) {
        const qint64 previous = m_times.last();
        // Done before the gap test, so a clock set back gives a step of 0 and no gap.
        timeMs = std::max(timeMs, previous);
        // The size before the append is the new sample's index. The first sample has none before
        // it and records no gap.
        if (m_breakPending || isTrendGap(previous, timeMs, m_nominalMs))
            m_gaps.append(int(m_times.size()));
    }
    m_breakPending = false;
    m_times.append(timeMs);
    // Every channel takes one value per sample, or its indices would drift from the times.
    for (int c = 0; c < m_channels.size(); ++c)
        m_channels[c].append(c < count ? values[c] : 0.0f);
}

void TrendSeries::clear()
{
    m_times = QVector<qint64>();
    for (EnvelopeSummary& s : m_channels)
        s.clear();
    m_gaps = QVector<int>();
    m_breakPending = false;
}

void TrendSeries::reserve(int samples)
{
    m_times.reserve(samples);
    for (EnvelopeSummary& s : m_channels)
        s.reserve(samples);
}

int TrendSeries::lowerIndex(double timeMs) const
{
    const auto it = std::lower_bound(m_times.cbegin(), m_times.cend(), timeMs,
                                     [](qint64 t, double v) { return double(t) < v; });
    return int(it - m_times.cbegin());
}

int TrendSeries::nearestIndex(double timeMs) const
{
    if (m_times.isEmpty())
        return -1;
    const int i = lowerIndex(timeMs);
    if (i >= m_times.size())
        return int(m_times.size()) - 1;
    // A tie goes to the earlier sample: 1500 between 1000 and 2000 gives the one at 1000.
    if (i > 0 && timeMs - double(m_times[i - 1]) <= double(m_times[i]) - timeMs)
        return i - 1;
    return i;
}

qint64 TrendSeries::heldBytes() const
{
    qint64 bytes = qint64(m_times.capacity()) * qint64(sizeof(qint64)) + qint64(m_gaps.capacity()) * qint64(sizeof(int));
    for (const EnvelopeSummary& s : m_channels)
        bytes += s.heldBytes();
    return bytes;
}
