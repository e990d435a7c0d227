// CPU cost of realtime polling: the program's main window, offscreen, connected to the
// meter simulator with the 5560 realtime page shown, against a minimal client that does
// the same four block reads a second over a raw socket, both in this one run.
//
//   bench_polling [seconds per phase, default 120]
// Run from the build's bin folder (meter-sim is found beside this program).

#include "mainwindow.h"
#include "modelregistry.h"
#include "rawclient.h"
#include "rtuframe.h"
#include "startup.h"
#include "tcptransport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <functional>
#include <vector>

namespace {
constexpr int kDefaultSeconds = 120;
constexpr int kPollIntervalMs = 1000;
constexpr int kWarmUpMs = 3000;
// The goal: at most this many times the minimal client's CPU, both measured in this run.
constexpr double kTargetRatio = 3.0;
constexpr int kStartTimeoutMs = 20000;

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// User and system CPU of the process, apart: the kernel's share is most of a cycle's cost
// on a quiet link.
struct CpuSplit
{
    double user = 0;
    double system = 0;
};

CpuSplit cpuSplit()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(ru.ru_utime), seconds(ru.ru_stime)};
}

// Runs the event loop for ms milliseconds.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// The same reads as the program's poll, one 0x03 read per block, one after the other,
// once a second, on RawClient's blocking socket; replies only counted. It sleeps between
// cycles, as the program's event loop does.
class MinimalClient
{
public:
    MinimalClient(quint16 port, const QVector<RegisterBlock>& blocks)
    {
        m_connected = m_client.connectTo(port);
        for (const RegisterBlock& b : blocks) {
            m_requests.push_back(RawClient::readRequest(1, b.start, b.count));
            m_replyBytes.push_back(5 + 2 * b.count);
        }
    }
    bool connected() const { return m_connected; }
    int cycles() const { return m_cycles; }

    // Cycles until ms milliseconds have passed; false when a read failed.
    bool runFor(int ms)
    {
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            for (size_t i = 0; i < m_requests.size(); ++i) {
                if (!m_client.exchange(m_requests[i], m_replyBytes[i]))
                    return false;
            }
            ++m_cycles;
            next.tv_sec += kPollIntervalMs / 1000;
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        return true;
    }

private:
    RawClient m_client;
    std::vector<RawClient::Frame> m_requests;
    std::vector<int> m_replyBytes;
    bool m_connected = false;
    int m_cycles = 0;
};

struct Phase
{
    double cpu = 0;
    double user = 0;
    double system = 0;
    double wall = 0;
    int cycles = 0;
    double percent() const { return wall > 0 ? 100.0 * cpu / wall : 0; }
    double msPerCycle() const { return cycles > 0 ? 1000.0 * cpu / cycles : 0; }
};

Phase measure(int seconds, const std::function<int()>& cycles)
{
    const int c0 = cycles();
    const CpuSplit split0 = cpuSplit();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    Phase p;
    p.cpu = cpuSeconds() - cpu0;
    const CpuSplit split1 = cpuSplit();
    p.user = split1.user - split0.user;
    p.system = split1.system - split0.system;
    p.wall = double(wall.nsecsElapsed()) / 1e9;
    p.cycles = cycles() - c0;
    return p;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's settings go to a folder of this run, never the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : kDefaultSeconds;
    prepareApplication(app);

    QProcess sim;
    sim.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("meter-sim")));
    sim.setArguments({QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--port"),
                      QStringLiteral("0"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1")});
    sim.start();
    quint16 port = 0;
    if (!waitUntil([&] {
            while (sim.canReadLine()) {
                const QString line = QString::fromUtf8(sim.readLine());
                if (line.startsWith(QLatin1String("listening")))
                    port = quint16(line.section(QLatin1Char(':'), 1).section(QLatin1Char(' '), 0, 0).toUInt());
            }
            return port != 0;
        }, kStartTimeoutMs)) {
        std::fprintf(stderr, "meter-sim did not start\n");
        return 1;
    }
    const QVector<RegisterBlock> blocks = createProfile(QStringLiteral("5560"))->units();

    std::printf("polling cost, 5560 (%d block reads per cycle, one cycle a second), %d s per phase\n",
                int(blocks.size()), seconds);
    Phase minimal;
    {
        MinimalClient client(port, blocks);
        if (!client.connected()) {
            std::fprintf(stderr, "minimal client could not connect\n");
            return 1;
        }
        client.runFor(kWarmUpMs);
        const int c0 = client.cycles();
        const CpuSplit split0 = cpuSplit();
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        if (!client.runFor(seconds * 1000)) {
            std::fprintf(stderr, "a read of the minimal client failed\n");
            return 1;
        }
        minimal.cpu = cpuSeconds() - cpu0;
        const CpuSplit split1 = cpuSplit();
        minimal.user = split1.user - split0.user;
        minimal.system = split1.system - split0.system;
        minimal.wall = double(wall.nsecsElapsed()) / 1e9;
        minimal.cycles = client.cycles() - c0;
    }

    Phase program;
    {
        MainWindow w;
        w.show();
        w.findChild<QComboBox*>(QStringLiteral("modelCombo"))->setCurrentText(QStringLiteral("5560"));
        w.findChild<QComboBox*>(QStringLiteral("linkModeCombo"))->setCurrentIndex(1);
        w.findChild<QLineEdit*>(QStringLiteral("ipEdit"))->setText(QStringLiteral("127.0.0.1"));
        w.findChild<QSpinBox*>(QStringLiteral("netPortSpin"))->setValue(port);
        int replies = 0;
        QObject::connect(w.findChild<TcpTransport*>(), &Transport::logMessage, &w, [&](const QString& text) {
            if (text.startsWith(QStringLiteral("[收]")))
                ++replies;
        });
        w.findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
        if (!waitUntil([&] { return replies >= 2 + int(blocks.size()); }, kStartTimeoutMs)) {
            std::fprintf(stderr, "the program did not start polling\n");
            return 1;
        }
        runFor(kWarmUpMs);
        program = measure(seconds, [&] { return replies / int(blocks.size()); });
        w.close();
    }
    sim.kill();
    sim.waitForFinished();

    auto row = [](const char* name, const Phase& p) {
        std::printf("%-16s %6.3f s CPU (user %.3f, system %.3f) in %6.1f s, %4d cycles: %6.3f %% of one core, "
                    "%6.2f ms per cycle\n",
                    name, p.cpu, p.user, p.system, p.wall, p.cycles, p.percent(), p.msPerCycle());
    };
    row("minimal client", minimal);
    row("program", program);
    const double baseline = minimal.percent();
    const double ratio = baseline > 0 ? program.percent() / baseline : 0.0;
    std::printf("figure %.3f %% of one core, baseline (minimal client) %.3f %%, target <= %.1fx the baseline "
                "(%.3f %%), ratio %.2fx\n",
                program.percent(), baseline, kTargetRatio, kTargetRatio * baseline, ratio);
    return baseline > 0 && ratio <= kTargetRatio ? 0 : 2;
}
