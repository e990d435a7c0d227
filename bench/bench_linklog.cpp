// Chained reads against the meter simulator (5560, its four realtime blocks in turn, each
// read issued from the reply of the one before): the program's TCP link with the
// communication log connected, against a minimal client on a raw blocking socket that
// logs nothing, both in this run against the same simulator. Within a round the two take
// turns in short blocks (each going first in every other block), so that both see the
// same machine state even when other work comes and goes; the median of the rounds'
// ratios counts. With strace on the PATH the system calls per exchange of both are
// counted too (strace -f -c on a run of each).
//
//   bench_linklog [exchanges per round] [rounds]    (default 10000 and 5)
//   bench_linklog --only link|unlogged|client PORT N   (one run of one side, for strace)

#include "commlog.h"
#include "rawclient.h"
#include "rtuframe.h"
#include "tcptransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDefaultExchanges = 10000;
constexpr int kDefaultRounds = 5;
constexpr int kBlockExchanges = 500;      // per turn within a round
constexpr double kTarget = 0.95;          // link with log / minimal client
constexpr double kSyscallTarget = 3.0;    // per exchange
constexpr int kStartWaitMs = 20000;
constexpr int kStraceExchanges = 20000;
const quint16 Blocks[][2] = {{0x1000, 48}, {0x1100, 48}, {0x1200, 48}, {0x1800, 48}};

// Seconds for the exchanges through the program's link, or -1 when a read failed. The
// gathered log lines are written at the end when `flush` is set (timed with the rest).
double runLink(TcpTransport& link, int exchanges, bool flush = true)
{
    int done = 0;
    bool failed = false;
    QEventLoop loop;
    std::function<void()> next = [&] {
        if (done == exchanges || failed) {
            loop.quit();
            return;
        }
        const auto& b = Blocks[done % 4];
        link.request(buildReadRequest(1, b[0], b[1]), [&](const QByteArray&) {
            ++done;
            next();
        }, [&](const QString&) {
            failed = true;
            loop.quit();
        });
    };
    QElapsedTimer clock;
    clock.start();
    next();
    loop.exec();
    if (flush)
        flushLog();
    return failed ? -1 : double(clock.nsecsElapsed()) / 1e9;
}

// The protocol floor: RawClient's blocking socket, the four requests made once.
class MinimalClient
{
public:
    bool connectTo(quint16 port)
    {
        for (const auto& b : Blocks)
            m_requests.push_back(RawClient::readRequest(1, b[0], b[1]));
        return m_client.connectTo(port);
    }

    // Seconds for the exchanges, or -1 when one failed.
    double run(int exchanges)
    {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < exchanges; ++i) {
            if (!m_client.exchange(m_requests[size_t(i % 4)], 5 + 2 * Blocks[i % 4][1]))
                return -1;
        }
        return double(clock.nsecsElapsed()) / 1e9;
    }

private:
    RawClient m_client;
    std::vector<RawClient::Frame> m_requests;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

quint16 startSimulator(QProcess& sim)
{
    sim.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("meter-sim")));
    sim.setArguments({QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--port"), QStringLiteral("0")});
    sim.start();
    const QRegularExpression listening(QStringLiteral("^listening 127\\.0\\.0\\.1:(\\d+)"));
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < kStartWaitMs && sim.waitForReadyRead(1000)) {
        while (sim.canReadLine()) {
            const auto m = listening.match(QString::fromUtf8(sim.readLine()));
            if (m.hasMatch())
                return quint16(m.captured(1).toUInt());
        }
    }
    return 0;
}

bool connectLink(TcpTransport& link, quint16 port, QCoreApplication& app, bool logged = true)
{
    if (!link.connectTo(QStringLiteral("127.0.0.1"), port)) {
        std::fprintf(stderr, "%s\n", qPrintable(link.lastError()));
        return false;
    }
    if (logged)
        QObject::connect(&link, &Transport::logMessage, &app, [](const QString& text) { appendLog(text); });
    return true;
}

// One side alone, so that strace counts only it.
int runOnly(const QString& side, quint16 port, int exchanges, QCoreApplication& app)
{
    if (side == QLatin1String("client")) {
        MinimalClient client;
        return client.connectTo(port) && client.run(exchanges) >= 0 ? 0 : 1;
    }
    TcpTransport link;
    if (!connectLink(link, port, app, side == QLatin1String("link")))
        return 1;
    return runLink(link, exchanges) >= 0 ? 0 : 1;
}

// System calls per exchange of one side, from strace's summary; -1 without strace.
double syscallsPerExchange(const QString& side, quint16 port)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        return -1;
    QTemporaryDir dir;
    const QString summary = dir.filePath(QStringLiteral("summary"));
    auto countCalls = [&](int exchanges) -> qint64 {
        QProcess p;
        p.start(strace, {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-o"), summary,
                         QCoreApplication::applicationFilePath(), QStringLiteral("--only"), side,
                         QString::number(port), QString::number(exchanges)});
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            return -1;
        QFile f(summary);
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        // The last line: "100.00 <seconds> <usecs/call> <calls> <errors> total".
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        const QList<QByteArray> fields = lines.last().simplified().split(' ');
        return fields.size() >= 4 ? fields.at(3).toLongLong() : -1;
    };
    // Two lengths, so that start-up and shut-down cancel out.
    const qint64 small = countCalls(kStraceExchanges / 4);
    const qint64 large = countCalls(kStraceExchanges);
    if (small < 0 || large < 0)
        return -1;
    return double(large - small) / double(kStraceExchanges - kStraceExchanges / 4);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--only")
        return runOnly(QString::fromLatin1(argv[2]), quint16(atoi(argv[3])), std::max(1, atoi(argv[4])), app);
    const int exchanges = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultExchanges;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : kDefaultRounds;

    QProcess sim;
    const quint16 port = startSimulator(sim);
    if (port == 0) {
        std::fprintf(stderr, "meter-sim did not start\n");
        return 1;
    }
    TcpTransport link;
    MinimalClient client;
    if (!connectLink(link, port, app) || !client.connectTo(port)) {
        std::fprintf(stderr, "could not connect\n");
        return 1;
    }
    clearLog();
    runLink(link, exchanges / 10);   // warm-up
    client.run(exchanges / 10);

    std::vector<double> linkRates;
    std::vector<double> clientRates;
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        double linkSeconds = 0;
        double clientSeconds = 0;
        bool failed = false;
        for (int done = 0, block = 0; done < exchanges && !failed; ++block) {
            const int n = std::min(kBlockExchanges, exchanges - done);
            const bool last = done + n == exchanges;
            const bool linkFirst = block % 2 == 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool isLink = (turn == 0) == linkFirst;
                const double t = isLink ? runLink(link, n, last) : client.run(n);
                failed = failed || t < 0;
                (isLink ? linkSeconds : clientSeconds) += t;
            }
            done += n;
        }
        clearLog();
        if (failed) {
            std::fprintf(stderr, "a read failed\n");
            return 1;
        }
        const double a = exchanges / linkSeconds;
        const double b = exchanges / clientSeconds;
        linkRates.push_back(a);
        clientRates.push_back(b);
        ratios.push_back(a / b);
    }
    link.close();
    const double linkCalls = syscallsPerExchange(QStringLiteral("link"), port);
    const double unloggedCalls = syscallsPerExchange(QStringLiteral("unlogged"), port);
    const double clientCalls = syscallsPerExchange(QStringLiteral("client"), port);
    sim.kill();
    sim.waitForFinished();

    const double ratio = median(ratios);
    std::printf("chained reads, 5560 blocks of 48 registers, %d exchanges x %d rounds\n", exchanges, rounds);
    std::printf("minimal client (raw socket, no log): %.0f exchanges/s (median)\n", median(clientRates));
    std::printf("link with the communication log:     %.0f exchanges/s (median)\n", median(linkRates));
    std::printf("figure: %.3f (link / minimal client, median of paired rounds), baseline 1.0, target >= %.2f, "
                "ratio to target %.2f %s\n",
                ratio, kTarget, ratio / kTarget, ratio >= kTarget ? "(met)" : "(NOT met)");
    std::printf("rounds (link / minimal client):");
    for (double r : ratios)
        std::printf(" %.3f", r);
    std::printf("\n");
    if (linkCalls >= 0 && clientCalls >= 0) {
        // Judged as counted. The log file's few calls come twice a second, not per
        // exchange, so the exchanges' own count (the link without the log) is given beside.
        std::printf("system calls per exchange: link %.3f (%.3f of them the log file's), minimal client %.3f "
                    "(baseline); target <= %.1f, ratio to target %.3f %s; without the log file %.3f %s\n",
                    linkCalls, linkCalls - unloggedCalls, clientCalls, kSyscallTarget, linkCalls / kSyscallTarget,
                    linkCalls <= kSyscallTarget ? "(met)" : "(NOT met)", unloggedCalls,
                    unloggedCalls <= kSyscallTarget ? "(met)" : "(NOT met)");
    } else {
        std::printf("system calls per exchange: not counted (strace missing or failed)\n");
    }
    return 0;
}
