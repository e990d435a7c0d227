// How long the simulator's request framer takes to find a request behind 1 MiB of
// noise, fed as a TCP connection delivers it (64 KiB reads). Target: 100 ms.
//
//   bench_simframer [repetitions]      (default 5, the best run counts)

#include "rtuframe.h"
#include "rturequestframer.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kGarbageBytes = 1 << 20;
constexpr int kReadSize = 64 * 1024;
constexpr double kTargetMs = 100.0;

QByteArray randomNoise()
{
    QByteArray bytes;
    bytes.reserve(kGarbageBytes);
    quint32 state = 7;
    while (bytes.size() < kGarbageBytes) {
        state = state * 1664525u + 1013904223u;
        bytes.append(char(state >> 24));
    }
    return bytes;
}

// Each offset a write request claiming the longest frame: the worst case for a framer
// that checks every candidate's CRC byte by byte.
QByteArray longCandidates()
{
    const QByteArray pattern = QByteArray::fromHex("011000000080ff");
    QByteArray bytes;
    while (bytes.size() < kGarbageBytes)
        bytes += pattern;
    bytes.truncate(kGarbageBytes);
    return bytes;
}

double runOnce(const QByteArray& stream, bool* found)
{
    RtuRequestFramer framer;
    QElapsedTimer timer;
    timer.start();
    int frames = 0;
    for (int at = 0; at < stream.size(); at += kReadSize)
        frames += framer.feed(stream.mid(at, kReadSize)).size();
    frames += framer.flush().size();
    const double ms = timer.nsecsElapsed() / 1e6;
    *found = frames >= 1;
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QByteArray request = buildReadRequest(1, 0x0002, 33);
    const struct
    {
        const char* name;
        QByteArray noise;
    } cases[] = {{"random noise", randomNoise()}, {"long candidates", longCandidates()}};
    int failures = 0;
    for (const auto& c : cases) {
        double best = 1e300;
        bool found = false;
        for (int r = 0; r < repetitions; ++r)
            best = std::min(best, runOnce(c.noise + request, &found));
        std::printf("%-16s 1 MiB + request: %8.2f ms  target %.0f ms  ratio %.3f  %s\n", c.name, best, kTargetMs,
                    best / kTargetMs, found ? "request found" : "REQUEST LOST");
        if (!found || best > kTargetMs)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
