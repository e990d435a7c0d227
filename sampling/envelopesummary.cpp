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
        const size_t index = size_t((n - 1) / block);
        if (index == level.size()) {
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
    qint64 a = std::max(0, from);
    const qint64 b = std::min(int(m_raw.size()), to);
    while (a < b) {
        // The largest complete summary block that starts at a and ends by b.
        int level = -1;
        qint64 block = 1;
        while (level + 1 < int(m_levels.size()) && a % (block * Fanout) == 0 && a + block * Fanout <= b) {
            ++level;
            block *= Fanout;
        }
        float lo, hi;
        if (level < 0) {
            lo = hi = m_raw[int(a)];
        } else {
            const Pair& p = m_levels[size_t(level)][size_t(a / block)];
            lo = p.min;
            hi = p.max;
        }
        a += block;
        if (!(lo <= hi) || !std::isfinite(lo))
            continue;
        if (!r.valid) {
            r = {lo, hi, true};
        } else {
            r.min = std::min(r.min, lo);
            r.max = std::max(r.max, hi);
        }
    }
    return r;
}

qint64 EnvelopeSummary::heldBytes() const
{
    qint64 bytes = qint64(m_raw.capacity()) * qint64(sizeof(float));
    for (const std::vector<Pair>& level : m_levels)
        bytes += qint64(level.capacity()) * qint64(sizeof(Pair));
    return bytes;
}
