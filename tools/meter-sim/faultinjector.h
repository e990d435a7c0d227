#pragma once

#include <QByteArray>
#include <QVector>
#include <random>

struct FaultConfig
{
    double drop = 0;            // probability of no reply
    double corrupt = 0;         // probability of a wrong CRC
    double exceptionRate = 0;   // probability of exception 04 instead of handling
    double garbage = 0;         // probability of extra bytes after the reply
    int delayMs = 0;            // before every reply
    int jitterMs = 0;           // up to this much more, evenly spread
    bool split = false;         // reply in several writes a few ms apart
    int disconnectAfter = 0;    // TCP: close after this many replies, 0 = never

    bool any() const
    {
        return drop > 0 || corrupt > 0 || exceptionRate > 0 || garbage > 0 || delayMs > 0 || jitterMs > 0
            || split || disconnectAfter > 0;
    }
};

// One piece of a reply and how long to wait before writing it.
struct ReplyChunk
{
    QByteArray bytes;
    int delayMs = 0;
};

// What becomes of one reply on the wire.
struct ReplyPlan
{
    bool dropped = false;
    bool corrupted = false;
    bool garbage = false;
    QVector<ReplyChunk> chunks;
    QByteArray bytes() const;
};

// The fault decisions, drawn from a generator seeded with --seed so that a run can
// be repeated exactly.
class FaultInjector
{
public:
    static constexpr int kSplitGapMs = 4;
    static constexpr int kMaxSplitParts = 3;
    static constexpr int kMaxGarbageBytes = 8;

    FaultInjector(const FaultConfig& config, quint32 seed);

    const FaultConfig& config() const { return m_config; }
    // Asked before a request is handled: answer it with exception 04 instead.
    bool failRequest();
    ReplyPlan plan(const QByteArray& reply);
    // TCP: whether the connection closes after its `sent`-th reply.
    bool closeAfter(int sent) const;

private:
    bool chance(double p);
    int uniform(int lo, int hi);

    FaultConfig m_config;
    std::mt19937 m_random;
};
