// Chained reads through the TCP link against the meter simulator (5560, its four
// realtime blocks in turn, each read issued from the handler of the one before), once
// with the program's communication log connected to the link and once without.
// Rounds alternate so that both see the same machine state; the best round counts.
//
//   bench_linklog [exchanges per round] [rounds]    (default 10000 and 5)

#include "commlog.h"
#include "rtuframe.h"
#include "tcptransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kDefaultExchanges = 10000;
constexpr int kDefaultRounds = 5;
constexpr double kTarget = 0.9;
constexpr int kStartWaitMs = 20000;
const quint16 Blocks[][2] = {{0x1000, 48}, {0x1100, 48}, {0x1200, 48}, {0x1800, 48}};

// Exchanges per second, or 0 when a read failed.
double runRound(TcpTransport& link, int exchanges)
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
    flushLog();
    return failed ? 0 : exchanges * 1000.0 / double(std::max<qint64>(1, clock.elapsed()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int exchanges = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultExchanges;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : kDefaultRounds;

    QProcess sim;
    sim.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("meter-sim")));
    sim.setArguments({QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--port"), QStringLiteral("0")});
    sim.start();
    quint16 port = 0;
    const QRegularExpression listening(QStringLiteral("^listening 127\\.0\\.0\\.1:(\\d+)"));
    QElapsedTimer wait;
    wait.start();
    while (port == 0 && wait.elapsed() < kStartWaitMs && sim.waitForReadyRead(1000)) {
        while (sim.canReadLine()) {
            const auto m = listening.match(QString::fromUtf8(sim.readLine()));
            if (m.hasMatch())
                port = quint16(m.captured(1).toUInt());
        }
    }
    if (port == 0) {
        std::fprintf(stderr, "meter-sim did not start\n");
        return 1;
    }

    TcpTransport link;
    if (!link.connectTo(QStringLiteral("127.0.0.1"), port)) {
        std::fprintf(stderr, "%s\n", qPrintable(link.lastError()));
        return 1;
    }
    clearLog();
    runRound(link, exchanges / 10);   // warm-up

    double bestOn = 0;
    double bestOff = 0;
    for (int r = 0; r < rounds; ++r) {
        const QMetaObject::Connection logging =
            QObject::connect(&link, &Transport::logMessage, &app, [](const QString& text) { appendLog(text); });
        bestOn = std::max(bestOn, runRound(link, exchanges));
        QObject::disconnect(logging);
        bestOff = std::max(bestOff, runRound(link, exchanges));
        clearLog();
    }
    link.close();
    sim.kill();
    sim.waitForFinished();

    if (bestOn <= 0 || bestOff <= 0) {
        std::fprintf(stderr, "a read failed\n");
        return 1;
    }
    const double ratio = bestOn / bestOff;
    std::printf("chained reads, 5560 blocks of 48 registers, %d exchanges x %d rounds\n", exchanges, rounds);
    std::printf("log off: %.0f exchanges/s\n", bestOff);
    std::printf("log on:  %.0f exchanges/s\n", bestOn);
    std::printf("figure: %.3f (log on / log off), target >= %.2f, ratio to target %.2f %s\n", ratio, kTarget,
                ratio / kTarget, ratio >= kTarget ? "(met)" : "(NOT met)");
    return 0;
}
