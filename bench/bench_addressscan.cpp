// The scan for meters on a pty pair, against meter-sim (meters at 3, 17 and 200):
//   bench_addressscan [first last]     (default 1 247)
// 1. All addresses at 115200 baud, the meters' rate: the cost per silent address against
//    the target of 3 reply frame times + 20 ms (under 10 s for 247 addresses), and
//    against the baseline of an ordinary information read (time-out and retransmissions),
//    which is what trying one address by hand costs.
// 2. All addresses at each of the 7 rates, the meters at 2400 baud (the last rate tried).
// Prints each figure with its baseline, target and ratio. Starts socat, and meter-sim
// from the folder of this program.

#include "addressscan.h"
#include "rtuframe.h"
#include "scanplan.h"
#include "serialtransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kStartWaitMs = 10000;
constexpr int kMeters = 3;

struct Line
{
    QProcess socat;
    QProcess sim;
    QString programEnd;

    bool start(const QString& dir, int baud)
    {
        programEnd = dir + QStringLiteral("/program");
        const QString simEnd = dir + QStringLiteral("/meters");
        socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + programEnd,
                                              QStringLiteral("pty,raw,echo=0,link=") + simEnd});
        QElapsedTimer clock;
        clock.start();
        while (!(QFileInfo::exists(programEnd) && QFileInfo::exists(simEnd)) && clock.elapsed() < kStartWaitMs)
            QThread::msleep(20);
        if (!QFileInfo::exists(simEnd))
            return false;
        sim.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("meter-sim")),
                  {QStringLiteral("--serial"), simEnd, QStringLiteral("--peer"), programEnd, QStringLiteral("--baud"),
                   QString::number(baud), QStringLiteral("--model"), QStringLiteral("5340A"),
                   QStringLiteral("--address"), QStringLiteral("3,17,200")});
        int lines = 0;
        while (lines < kMeters && sim.waitForReadyRead(kStartWaitMs)) {
            while (sim.canReadLine()) {
                if (sim.readLine().startsWith("listening"))
                    ++lines;
            }
        }
        return lines == kMeters;
    }

    ~Line()
    {
        for (QProcess* p : {&sim, &socat}) {
            p->terminate();
            p->waitForFinished(kStartWaitMs);
        }
    }
};

struct Result
{
    double seconds = 0;
    int found = 0;
    int probes = 0;
};

Result runScan(const QString& port, const QVector<int>& rates, const QVector<quint8>& addresses)
{
    SerialTransport link;
    AddressScan scan;
    ScanTarget target;
    target.portName = port;
    target.baudRates = rates;
    target.addresses = addresses;
    QEventLoop loop;
    QObject::connect(&scan, &AddressScan::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    if (!scan.start(target, &link, nullptr))
        return {};
    loop.exec();
    return {clock.nsecsElapsed() / 1e9, int(scan.finds().size()), scan.probesDone()};
}

// One information read to a silent address the way a connect makes it.
double ordinaryReadSeconds(const QString& port)
{
    SerialTransport link;
    if (!link.open(port, 115200))
        return 0;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    link.request(buildReadRequest(99, ScanPlan::kInfoStart, ScanPlan::kInfoCount),
                 [&loop](const QByteArray&) { loop.quit(); }, [&loop](const QString&) { loop.quit(); });
    loop.exec();
    return clock.nsecsElapsed() / 1e9;
}

void print(const char* what, double figure, double baseline, double target, const char* unit)
{
    std::printf("%-44s %10.2f %s   baseline %10.2f %s   target %8.2f %s   ratio %.2f\n", what, figure, unit,
                baseline, unit, target, unit, figure / target);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int first = args.size() > 2 ? args.at(1).toInt() : ScanPlan::kFirstAddress;
    const int last = args.size() > 2 ? args.at(2).toInt() : ScanPlan::kLastAddress;
    const QVector<quint8> addresses = ScanPlan::addressRange(first, last);
    QTemporaryDir dir;

    {
        Line line;
        if (!line.start(dir.path(), 115200)) {
            std::fprintf(stderr, "bench_addressscan: socat or meter-sim did not start\n");
            return 1;
        }
        const Result r = runScan(line.programEnd, {115200}, addresses);
        const int silent = r.probes - r.found;
        const double perSilentMs = silent > 0 ? 1000.0 * r.seconds / r.probes : 0;
        const double targetMs = 3 * ScanPlan::frameTimeMs(ScanPlan::kInfoReplyBytes, 115200) + 20.0;
        const double baselineMs = 1000.0 * ordinaryReadSeconds(line.programEnd);
        std::printf("one rate, 115200 baud: %d addresses, %d found, %.2f s\n", r.probes, r.found, r.seconds);
        print("cost per address (115200)", perSilentMs, baselineMs, targetMs, "ms");
        print("whole scan (115200)", r.seconds, baselineMs * r.probes / 1000.0, targetMs * r.probes / 1000.0, "s ");
    }
    {
        Line line;
        QTemporaryDir dir2;
        if (!line.start(dir2.path(), 2400)) {
            std::fprintf(stderr, "bench_addressscan: socat or meter-sim did not start\n");
            return 1;
        }
        const Result r = runScan(line.programEnd, ScanPlan::baudRates(), addresses);
        double targetS = 0;
        for (int baud : ScanPlan::baudRates())
            targetS += addresses.size() * (3 * ScanPlan::frameTimeMs(ScanPlan::kInfoReplyBytes, baud) + 20.0) / 1000.0;
        std::printf("7 rates, meters at 2400: %d probes, %d found, %.2f s\n", r.probes, r.found, r.seconds);
        // Baseline: the same probes made as ordinary reads at 115200 (the link's 1 s
        // time-out does not depend on the rate).
        const double baselineS = r.probes * ordinaryReadSeconds(line.programEnd);
        print("whole 7-rate scan", r.seconds, baselineS, targetS, "s ");
    }
    return 0;
}
