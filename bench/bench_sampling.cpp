// Interval-0 sampling of the 5560 against the meter simulator on loopback, and the
// memory held per sampled row.
//
//   bench_sampling [seconds] [rows]     (default 20 s of sampling, 100000 rows)
//
// Rate: samples per second of the real main window, against the best the link timing
// allows: a sample of B blocks costs B round trips and (B - 1) gaps of 30 ms, and a new
// sample starts only on a 100 ms tick, so at best one sample every
// ceil(sample time / 100 ms) ticks. The round trip is measured in the same run.
//
// Memory: heap held by the sample store and the page's table after that many rows of
// the 5560 (built from the values the run sampled, each varied a little).

#include "linkrules.h"
#include "mainwindow.h"
#include "samplerow.h"
#include "samplestore.h"
#include "transport.h"
#include "waveformpanel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <memory>

namespace {
constexpr int kDefaultSeconds = 20;
constexpr int kDefaultRows = 100000;
constexpr int kTickMs = 100;
constexpr double kRateTarget = 0.95;
constexpr double kBytesPerRowTarget = 2048;
constexpr double kTrendCpuTarget = 0.03;   // of one core, the trend page shown
constexpr int kTrendPage = 2;
constexpr int kRealtimePage = 0;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : kDefaultSeconds;
    const int rowCount = argc > 2 ? std::atoi(argv[2]) : kDefaultRows;

    QProcess sim;
    sim.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("meter-sim")),
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--model"), QStringLiteral("5560")});
    quint16 port = 0;
    const QRegularExpression listening(QStringLiteral("^listening \\S+:(\\d+) model"));
    while (!port && sim.waitForReadyRead(10000)) {
        while (sim.canReadLine()) {
            const QRegularExpressionMatch m = listening.match(QString::fromUtf8(sim.readLine()).trimmed());
            if (m.hasMatch())
                port = quint16(m.captured(1).toUInt());
        }
    }
    if (!port) {
        std::fprintf(stderr, "meter-sim did not start\n");
        return 1;
    }

    MainWindow window;
    QStringList statuses;
    QObject::connect(window.statusBar(), &QStatusBar::messageChanged, &window,
                     [&statuses](const QString& text) { statuses << text; });
    window.findChild<QComboBox*>(QStringLiteral("modelCombo"))->setCurrentText(QStringLiteral("5560"));
    window.findChild<QComboBox*>(QStringLiteral("linkModeCombo"))->setCurrentIndex(1);
    window.findChild<QLineEdit*>(QStringLiteral("ipEdit"))->setText(QStringLiteral("127.0.0.1"));
    window.findChild<QSpinBox*>(QStringLiteral("netPortSpin"))->setValue(port);
    window.show();
    auto* panel = window.findChild<WaveformPanel*>();
    QPushButton* startStop = panel->findChild<QPushButton*>(QStringLiteral("primaryBtn"));
    // Only the top bar's connect button: the pages have "primaryBtn"s of their own, and
    // one of them answers a click without a link with a message box.
    window.findChild<QWidget*>(QStringLiteral("appBar"))->findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
    waitUntil([&] { return statuses.contains(QStringLiteral("设备信息读取完成")); }, 20000);
    Transport* link = window.currentLink();

    // Round trips: from each write to its reply.
    QElapsedTimer clock;
    clock.start();
    qint64 sentAt = -1;
    double rttSum = 0;
    int rttCount = 0;
    QObject::connect(link, &Transport::logMessage, &window, [&](const QString& line) {
        if (line.startsWith(QStringLiteral("[发]"))) {
            sentAt = clock.nsecsElapsed();
        } else if (line.startsWith(QStringLiteral("[收]")) && sentAt >= 0) {
            rttSum += (clock.nsecsElapsed() - sentAt) / 1e6;
            ++rttCount;
            sentAt = -1;
        }
    });

    panel->findChild<QSpinBox*>(QStringLiteral("intervalSpin"))->setValue(0);
    QAbstractItemModel* rows = panel->findChild<QTableView*>(QStringLiteral("sampleTable"))->model();
    startStop->click();
    waitUntil([&] { return rows->rowCount() >= 1; }, 10000);
    const int firstRows = rows->rowCount();
    // The first half with the trend page shown, the second with the realtime page: the
    // process's CPU in each, and the difference, which is what the trend costs.
    auto* nav = window.findChild<QListWidget*>(QStringLiteral("navList"));
    QElapsedTimer run;
    run.start();
    double cpu[2] = {0, 0};
    double wall[2] = {0, 0};
    for (int half = 0; half < 2; ++half) {
        nav->setCurrentRow(half == 0 ? kTrendPage : kRealtimePage);
        const double c0 = cpuSeconds();
        const qint64 w0 = run.nsecsElapsed();
        // A real event loop: the polling wait above spins and would count as CPU.
        QEventLoop loop;
        QTimer::singleShot(seconds * 500, &loop, &QEventLoop::quit);
        loop.exec();
        cpu[half] = cpuSeconds() - c0;
        wall[half] = double(run.nsecsElapsed() - w0) / 1e9;
    }
    const int sampled = rows->rowCount() - firstRows;
    const double elapsed = run.nsecsElapsed() / 1e9;
    startStop->click();
    const double withTrend = cpu[0] / wall[0];
    const double without = cpu[1] / wall[1];
    std::printf("CPU of the process while sampling at interval 0: %.2f %% of a core with the trend shown, "
                "%.2f %% with the realtime page\n",
                100 * withTrend, 100 * without);
    std::printf("  the trend's share %.2f %% of a core; target <= %.0f %%; ratio %.3f\n", 100 * (withTrend - without),
                100 * kTrendCpuTarget, (withTrend - without) / kTrendCpuTarget);

    const int blocks = 4;
    const double rtt = rttCount ? rttSum / rttCount : 0;
    const double sampleMs = blocks * rtt + (blocks - 1) * kRequestGapMs;
    const double best = 1000.0 / (kTickMs * std::ceil(sampleMs / kTickMs));
    const double rate = sampled / elapsed;
    std::printf("interval-0 sampling of the 5560: %.2f samples/s over %.1f s (round trip %.2f ms, sample %.1f ms)\n",
                rate, elapsed, rtt, sampleMs);
    std::printf("  best the timing allows %.2f samples/s; target ratio >= %.2f; ratio %.3f\n", best, kRateTarget,
                rate / best);

    // Memory per row: a store like the main window's and a page table of its own.
    const QStringList headers = [&] {
        QStringList h;
        for (int c = 0; c < rows->columnCount(); ++c)
            h << rows->headerData(c, Qt::Horizontal).toString();
        return h;
    }();
    QVector<float> level;
    for (int c = 1; c < rows->columnCount(); ++c)
        level << rows->index(rows->rowCount() - 1, c).data().toString().toFloat();
    quint32 seed = 12345;
    {
        const size_t before = heapInUse();
        SampleStore store;
        auto page = std::make_unique<WaveformPanel>();
        page->setHeaders(headers);
        const QDateTime start = QDateTime::currentDateTime();
        for (int r = 0; r < rowCount; ++r) {
            QStringList row;
            row.reserve(level.size() + 1);
            row << start.addSecs(r).toString(QString::fromLatin1(kSampleTimeFormat));
            for (float v : level) {
                seed = seed * 1664525u + 1013904223u;
                row << sampleValueText(v * (1.0f + ((seed >> 8) / float(1u << 24) - 0.5f) * 0.01f));
            }
            store.append(row);
            page->addRow(row);
        }
        const size_t after = heapInUse();
        const double perRow = double(after - before) / rowCount;
        std::printf("memory held per row after %d rows of %d columns (store and table): %.0f bytes\n", rowCount,
                    int(headers.size()), perRow);
        std::printf("  target <= %.0f bytes; ratio %.3f\n", kBytesPerRowTarget, perRow / kBytesPerRowTarget);
    }

    window.close();
    sim.kill();
    sim.waitForFinished();
    return 0;
}
