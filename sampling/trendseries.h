#pragma once

#include "envelopesummary.h"

#include <QVector>

// The plotted channels of a run: one time per sample (milliseconds since the epoch)
// and one summarised value series per channel, with the places where samples are
// missing. Times are kept non-decreasing for the axis: a clock set back makes later
// samples share the last time instead of folding the curve over itself.
class TrendSeries
{
public:
    // A step longer than this many nominal intervals, and at least a second more than
    // one, is a gap: a link outage, or sampling that stopped and started again.
    static constexpr int GapFactor = 3;
    static constexpr qint64 GapSlackMs = 1000;

    void setChannelCount(int channels);
    int channelCount() const { return int(m_channels.size()); }
    // The interval the run samples at; 0 or less is the fastest tick.
    void setNominalIntervalMs(qint64 ms);
    qint64 nominalIntervalMs() const { return m_nominalMs; }

    // Appends a sample; values beyond the channel count are ignored, missing ones are 0.
    void append(qint64 timeMs, const float* values, int count);
    // The next sample starts a new stretch of the curve whatever its time.
    void markBreak() { m_breakPending = true; }
    void clear();
    void reserve(int samples);

    int size() const { return int(m_times.size()); }
    bool isEmpty() const { return m_times.isEmpty(); }
    qint64 timeAt(int index) const { return m_times[index]; }
    const QVector<qint64>& times() const { return m_times; }
    const EnvelopeSummary& channel(int c) const { return m_channels[c]; }
    // Indices i such that a gap lies between samples i - 1 and i, ascending.
    const QVector<int>& gaps() const { return m_gaps; }

    // Index of the first sample at or after the time; size() when there is none.
    int lowerIndex(double timeMs) const;
    // Index of the sample nearest to the time; -1 when empty.
    int nearestIndex(double timeMs) const;

    qint64 heldBytes() const;

private:
    QVector<qint64> m_times;
    QVector<EnvelopeSummary> m_channels;
    QVector<int> m_gaps;
    qint64 m_nominalMs = 0;
    bool m_breakPending = false;
};

// Whether the step from one sample time to the next is a gap at this nominal interval.
bool isTrendGap(qint64 previousMs, qint64 timeMs, qint64 nominalMs);
