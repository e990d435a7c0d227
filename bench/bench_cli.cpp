// The command-line tool against the meter simulator on loopback:
//  - start to first value: `lantuo-cli watch --count 1 --interval 0`, process start to exit,
//    against the same with the window's connect waits (`--settle 300,100`) as the baseline;
//  - 900 stored records with harmonics: `lantuo-cli records --harmonics` against the window's
//    read of the same records in the same run (the tool's time less its own connect, which
//    `lantuo-cli info` measures, since the window's read is timed from the click).
//
//   QT_QPA_PLATFORM=offscreen bench_cli [rounds]     (default 3)

#include "userprompt.h"
#include "windowrecordread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRecords = 900;
constexpr int kRunTimeoutMs = 600000;
constexpr double kFirstValueTargetS = 0.2;
constexpr double kRecordsTarget = 1.02;

// Seconds from the start of the tool to its exit; negative when it failed.
double timeTool(quint16 port, const QStringList& command)
{
    QProcess tool;
    QElapsedTimer clock;
    clock.start();
    tool.start(QDir(benchBinDir()).filePath(QStringLiteral("lantuo-cli")),
               QStringList{QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--tcp"),
                           QStringLiteral("127.0.0.1:%1").arg(port)} + command);
    if (!tool.waitForFinished(kRunTimeoutMs) || tool.exitCode() != 0) {
        std::fprintf(stderr, "lantuo-cli %s: %s\n", qPrintable(command.join(QLatin1Char(' '))),
                     tool.readAllStandardError().constData());
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    UserPrompt::setPromptHandler([](QWidget*, const UserPrompt::Prompt&) { return 0; });
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QProcess sim;
    const quint16 port = startRecordSimulator(sim, kRecords);
    if (port == 0) {
        std::fprintf(stderr, "cannot start the simulator in %s\n", qPrintable(benchBinDir()));
        return 1;
    }
    const QString book = QDir(home.path()).filePath(QStringLiteral("records.xlsx"));
    QVector<double> first, windowWaits, connect, tool, window;
    const QStringList watchOne{QStringLiteral("watch"), QStringLiteral("--count"), QStringLiteral("1"),
                               QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--json")};
    for (int r = 0; r < rounds; ++r) {
        first << timeTool(port, watchOne);
        windowWaits << timeTool(port, QStringList{QStringLiteral("--settle"), QStringLiteral("300,100")} + watchOne);
        connect << timeTool(port, {QStringLiteral("info")});
        tool << timeTool(port, {QStringLiteral("records"), QStringLiteral("--harmonics"), QStringLiteral("--out"), book});
        window << runWindowRecordRead(port, true, kRecords);
    }
    const double firstValue = median(first);
    const double firstBaseline = median(windowWaits);
    const double toolRead = median(tool) - median(connect);
    const double windowRead = median(window);
    std::printf("start to first value: %.3f s, baseline with the window's connect waits %.3f s, "
                "ratio %.3f; target <= %.2f s%s\n",
                firstValue, firstBaseline, firstValue / firstBaseline, kFirstValueTargetS,
                firstValue <= kFirstValueTargetS ? "" : "  ABOVE TARGET");
    std::printf("900 records with harmonics: tool %.3f s (%.3f s less its connect %.3f s), window %.3f s, "
                "ratio %.3f (target <= %.2f)%s\n",
                toolRead, median(tool), median(connect), windowRead, toolRead / windowRead, kRecordsTarget,
                toolRead / windowRead <= kRecordsTarget ? "" : "  ABOVE TARGET");
    sim.kill();
    sim.waitForFinished();
    return 0;
}
