/*
 * Keeps a series of floats together with levels of min/max pairs, so that the extremes of an index
 * range come from a few blocks instead of a full scan. Appending brings one pair per level up to
 * date, lowest level first, and starts a further level once a complete block of it exists. A range
 * query climbs the same levels from the raw values upward. Appending and clearing change raw
 * values and levels together, since pair positions are worked out from value indices alone.
 */
#include "envelopesummary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// A value that is not finite (a meter's NaN) is held but left out of every envelope:
// a block of nothing but such values is empty, min above max.
constexpr float kNone = std::numeric_limits<float>::infinity();
}

void EnvelopeSummary::append(float value)
{
    m_raw.append(value);
    const bool counted = std::isfinite(value);
    const float lowest = counted ? value : kNone;
    const float highest = counted ? value : -kNone;
    const qint64 n = m_raw.size();
    qint64 block = Fanout;
    for (size_t k = 0;; ++k, block *= Fanout) {
        // A level is started once it would hold a complete block.
        if (k == m_levels.size()) {
            // The first level starts at 32 values, the second at 1024. Until then the level below
            // is the top one and holds at most 32 pairs.
            if (n < block)
                break;
            std::vector<Pair> level;
            const qint64 blocks = (n + block - 1) / block;
            level.reserve(size_t(blocks));
            const std::vector<Pair>& below = m_levels.empty() ? level : m_levels.back();
            for (qint64 b = 0; b < blocks; ++b) {
                Pair p{kNone, -kNone};
                if (k == 0) {
                    for (qint64 i = b * block; i < std::min(n, (b + 1) * block); ++i) {
                        if (std::isfinite(m_raw[int(i)])) {
                            p.min = std::min(p.min, m_raw[int(i)]);
                            p.max = std::max(p.max, m_raw[int(i)]);
                        }
                    }
                } else {
                    // Block b covers pairs 32b to 32b + 31 of the level below. That level already
                    // counts the new value, because the loop runs upward.
                    const size_t from = size_t(b * Fanout);
                    const size_t to = std::min(below.size(), size_t((b + 1) * Fanout));
                    p = below[from];
                    for (size_t i = from + 1; i < to; ++i) {
                        p.min = std::min(p.min, below[i].min);
                        p.max = std::max(p.max, below[i].max);
                    }
                }
                level.push_back(p);
            }
            m_levels.push_back(std::move(level));
            continue;
        }
        std::vector<Pair>& level = m_levels[k];
        // The newest value lies in the last block: with 33 values, (33 - 1) / 32 is 1, one past
        // the first level's only pair.
        const size_t index = size_t((n - 1) / block);
        if (index == level.size()) {
            // A value that is not finite still opens its block, as an empty pair, so that pair
            // indices keep matching value positions.
            level.push_back({lowest, highest});
        } else if (counted) {
            Pair& p = level[index];
            p.min = std::min(p.min, value);
            p.max = std::max(p.max, value);
        }
    }
}

void EnvelopeSummary::clear()
{
    m_raw = QVector<float>();
    m_levels.clear();
}

EnvelopeSummary::Range EnvelopeSummary::range(int from, int to) const
{
    Range r;
    const auto take = [&r](float lo, float hi) {
        // An empty block (nothing finite in it) has min above max.
        if (!(lo <= hi) || !std::isfinite(lo))
            return;
        // The first extremes replace the zeros of a new Range, which would otherwise count as
        // values.
        if (!r.valid) {
            r = {lo, hi, true};
        } else {
            r.min = std::min(r.min, lo);
            r.max = std::max(r.max, hi);
        }
    };
    qint64 a = std::max(0, from);
    qint64 b = std::min(int(m_raw.size()), to);
    if (a >= b)
        return r;
    // Level by level, the ragged ends are taken at that level and the aligned middle is
    // left to the level above: at most 2 (Fanout - 1) steps a level, a few dozen in all.
    const auto aligned = [](qint64 i) { return i % Fanout == 0; };
    if (m_levels.empty()) {
        for (qint64 i = a; i < b; ++i)
            take(m_raw[int(i)], m_raw[int(i)]);
        return r;
    }
    // Of range(30, 100), values 30, 31 and 96 to 99 are read singly; the division then leaves
    // blocks 1 and 2 as a = 1, b = 3. A range inside one block is used up here.
    while (a < b && !aligned(a)) {
        take(m_raw[int(a)], m_raw[int(a)]);
        ++a;
    }
    while (b > a && !aligned(b)) {
        --b;
        take(m_raw[int(b)], m_raw[int(b)]);
    }
    a /= Fanout;
    b /= Fanout;
    for (size_t k = 0; k < m_levels.size() && a < b; ++k) {
        const std::vector<Pair>& level = m_levels[k];
        // No level above can take the aligned middle, so the top one reads all that is left.
        if (k + 1 == m_levels.size()) {
            for (qint64 i = a; i < b; ++i)
                take(level[size_t(i)].min, level[size_t(i)].max);
            break;
        }
        while (a < b && !aligned(a)) {
            take(level[size_t(a)].min, level[size_t(a)].max);
            ++a;
        }
        while (b > a && !aligned(b)) {
            --b;
            take(level[size_t(b)].min, level[size_t(b)].max);
        }
        a /= Fanout;
        b /= Fanout;
    }
    return r;
}

void EnvelopeSummary::prefetch(int index) const
{
    if (index < 0 || index >= m_raw.size())
        return;
    __builtin_prefetch(m_raw.constData() + index);
    qint64 i = index;
    // For index 5000 these are pair 156 of the first level and pair 4 of the second.
    for (const std::vector<Pair>& level : m_levels) {
        i /= Fanout;
        if (size_t(i) < level.size())
            __builtin_prefetch(level.data() + i);
    }
}

qint64 EnvelopeSummary::heldBytes() const
{
    // Capacity, not size: room reserved or grown ahead is held too.
    qint64 bytes = qint64(m_raw.capacity()) * qint64(sizeof(float));
    for (const std::vector<Pair>& level : m_levels)
        bytes += qint64(level.capacity()) * qint64(sizeof(Pair));
    return bytes;
}
