#pragma once

#include <QVector>
#include <vector>

// One channel of a long run with a multi-level min/max summary beside the raw values,
// so that the minimum and maximum of any index range are found in a few dozen steps
// whatever the run's length. Level k holds one min/max pair per Fanout^(k+1) values;
// the summary costs about a fifteenth of the raw values. A wide fan-out keeps the levels
// few: each level a range touches is a wait for memory in a long run, while the steps
// within a level read neighbouring values.
class EnvelopeSummary
{
public:
    static constexpr int Fanout = 32;

    struct Range
    {
        float min = 0;
        float max = 0;
        bool valid = false;
    };

    void append(float value);
    void clear();
    void reserve(int count) { m_raw.reserve(count); }
    int size() const { return int(m_raw.size()); }
    float at(int index) const { return m_raw[index]; }
    const QVector<float>& values() const { return m_raw; }

    // Minimum and maximum of the values from index `from` up to, not including, `to`;
    // not valid for an empty range or one without a finite value. Values that are not
    // finite are left out. The range is clamped to the values held.
    Range range(int from, int to) const;

    // Asks the processor to fetch what range() will read around this index: a paint
    // reads ranges far apart in a long run, each a wait for memory otherwise.
    void prefetch(int index) const;

    // Bytes held, for the memory benchmark.
    qint64 heldBytes() const;

private:
    struct Pair
    {
        float min;
        float max;
    };
    QVector<float> m_raw;
    std::vector<std::vector<Pair>> m_levels;
};
