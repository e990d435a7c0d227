// Start-up to the first painted window: the program's main window against a plain Qt
// window of the same size, each a fresh process timed from its start to the end of its
// first paint, in turn, under Xvfb (started here when no display is set). The median
// of each and the median of the paired ratios count.
//
//   bench_startup [runs]                  (default 9)
//   bench_startup --child program|plain   (one start, exits after its first paint)

#include "mainwindow.h"
#include "startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kDefaultRuns = 9;
constexpr double kTarget = 1.5;
constexpr int kChildTimeoutMs = 60000;
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 820;

// The system-wide monotonic clock, the same in the bench and its children.
long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Quits the application once the watched window's first paint has been handled.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // After this paint event the frame is flushed; the next pass tells when, and
            // quits. What the program does after its first paint is not start-up.
            QTimer::singleShot(0, qApp, [] {
                std::printf("%lld\n", monotonicNs());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

int runChild(int argc, char** argv, const QByteArray& which)
{
    QApplication app(argc, argv);
    FirstPaint watcher;
    if (which == "plain") {
        QWidget w;
        w.resize(kWindowWidth, kWindowHeight);
        w.installEventFilter(&watcher);
        w.show();
        return app.exec();
    }
    prepareApplication(app);
    // As the program starts it.
    MainWindow w(nullptr, MainWindow::PageBuild::AfterFirstPaint);
    w.installEventFilter(&watcher);
    w.show();
    return app.exec();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Seconds from the start of one child to the end of its first paint, or -1.
double timeChild(const QString& which, const QProcessEnvironment& env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const long long started = monotonicNs();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), which});
    if (!child.waitForFinished(kChildTimeoutMs) || child.exitCode() != 0)
        return -1;
    bool ok = false;
    const long long painted = child.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok && painted > started ? double(painted - started) / 1e9 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--child")
        return runChild(argc, argv, QByteArray(argv[2]));

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultRuns;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program's settings and log go to folders of this run.
    QTemporaryDir home;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    QProcess xvfb;
    if (env.value(QStringLiteral("DISPLAY")).isEmpty()) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            std::fprintf(stderr, "no display and no Xvfb\n");
            return 1;
        }
        xvfb.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                             QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                             QStringLiteral("tcp")});
        if (!xvfb.waitForReadyRead(kChildTimeoutMs)) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(xvfb.readLine().trimmed()));
    }

    timeChild(QStringLiteral("plain"), env);   // warm-up: the file cache, the fonts
    timeChild(QStringLiteral("program"), env);
    std::vector<double> plain;
    std::vector<double> program;
    std::vector<double> ratios;
    for (int r = 0; r < runs; ++r) {
        const double b = timeChild(QStringLiteral("plain"), env);
        const double a = timeChild(QStringLiteral("program"), env);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a start failed\n");
            return 1;
        }
        plain.push_back(b);
        program.push_back(a);
        ratios.push_back(a / b);
    }
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished();
    }
    const double ratio = median(ratios);
    std::printf("start-up to the first painted window, %d runs each, in turn, under Xvfb\n", runs);
    std::printf("plain Qt window: %.3f s (median, baseline)\n", median(plain));
    std::printf("program:         %.3f s (median)\n", median(program));
    std::printf("figure: %.2f (program / plain window, median of paired runs), target <= %.1f, ratio to target %.2f %s\n",
                ratio, kTarget, ratio / kTarget, ratio <= kTarget ? "(met)" : "(NOT met)");
    return 0;
}
