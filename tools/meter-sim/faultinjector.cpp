/*
 * Turns a finished reply into a plan for the wire: nothing, or one or more chunks with waits,
 * possibly with altered or extra bytes. The random decisions share one seeded generator, so the
 * configuration and the order of calls both shape the run a seed gives. Writing the chunks and
 * waiting between them is left to the caller.
 */
#include "faultinjector.h"

#include <algorithm>

QByteArray ReplyPlan::bytes() const
{
    QByteArray all;
    for (const ReplyChunk& c : chunks)
        all.append(c.bytes);
    return all;
}

FaultInjector::FaultInjector(const FaultConfig& config, quint32 seed)
    : m_config(config)
    , m_random(seed)
{
}

bool FaultInjector::chance(double p)
{
    // A disabled fault returns before drawing, so it does not shift the sequence the other faults
    // see.
    if (p <= 0)
        return false;
    // Drawn from the raw generator so that a seed gives the same run everywhere.
    return double(m_random()) / 4294967296.0 < p;
}

int FaultInjector::uniform(int lo, int hi)
{
    if (hi <= lo)
        return lo;
    return lo + int(m_random() % quint32(hi - lo + 1));
}

bool FaultInjector::failRequest()
{
    return chance(m_config.exceptionRate);
}

ReplyPlan FaultInjector::plan(const QByteArray& reply)
{
    ReplyPlan p;
    if (chance(m_config.drop)) {
        p.dropped = true;
        return p;
    }
    QByteArray bytes = reply;
    if (chance(m_config.corrupt) && bytes.size() >= 2) {
        // The XOR operand is 1 to 255, never zero, so the last byte is sure to change.
        bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) ^ char(uniform(1, 255)));
        p.corrupted = true;
    }
    if (chance(m_config.garbage)) {
        const int n = uniform(1, kMaxGarbageBytes);
        for (int k = 0; k < n; ++k)
            bytes.append(char(uniform(0, 255)));
        p.garbage = true;
    }
    const int delay = m_config.delayMs + (m_config.jitterMs > 0 ? uniform(0, m_config.jitterMs) : 0);
    if (m_config.split && bytes.size() >= 2) {
        const int parts = std::min(uniform(2, kMaxSplitParts), int(bytes.size()));
        int from = 0;
        for (int k = 0; k < parts; ++k) {
            // Ten bytes in three parts become 3, 3 and 4; parts never exceeds the size, so no
            // chunk is empty.
            const int to = k == parts - 1 ? int(bytes.size())
                                          : from + std::max(1, int(bytes.size() - from) / (parts - k));
            p.chunks.append(ReplyChunk{bytes.mid(from, to - from), k == 0 ? delay : kSplitGapMs});
            from = to;
        }
    } else {
        p.chunks.append(ReplyChunk{bytes, delay});
    }
    return p;
}

bool FaultInjector::closeAfter(int sent) const
{
    return m_config.disconnectAfter > 0 && sent >= m_config.disconnectAfter;
}
