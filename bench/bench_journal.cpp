// The sampling journal: interval-0 sampling of the 5560 against the meter simulator with
// the journal off and on (target: the same rate within 2 %), and the rows of 84 columns
// per second that the journal commits to SQLite (target: 10 000).
//
//   bench_journal [seconds] [rows] [pairs]   (default 5 pairs of 10 s runs, 50000 rows)
//
// The rate sits on a knife's edge: a sample of the 5560 takes four round trips and three
// 30 ms gaps, about 95 ms of the 100 ms tick, so a few milliseconds of delay anywhere
// (the simulator, the machine's load) cost a whole tick. One run each way says little;
// the pairs do.

#include "mainwindow.h"
#include "samplejournal.h"
#include "waveformpanel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kDefaultSeconds = 10;
constexpr int kDefaultRows = 50000;
constexpr int kColumns = 84;
constexpr double kRateTolerance = 0.02;
constexpr double kRowsPerSecondTarget = 10000;
constexpr int kDefaultPairs = 5;
constexpr int kSettleMs = 500;

void waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Samples per second the main window takes over the given time: the rows between the
// clicks on start and stop, counted once the journal has committed and shown the last.
double samplingRate(quint16 port, bool journal, int seconds)
{
    {
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        s.setValue(QStringLiteral("journal/enabled"), journal);
    }
    QStringList statuses;   // outlives the window, which reports while it closes
    MainWindow window;
    QObject::connect(window.statusBar(), &QStatusBar::messageChanged, &window,
                     [&statuses](const QString& text) { statuses << text; });
    window.findChild<QComboBox*>(QStringLiteral("modelCombo"))->setCurrentText(QStringLiteral("5560"));
    window.findChild<QComboBox*>(QStringLiteral("linkModeCombo"))->setCurrentIndex(1);
    window.findChild<QLineEdit*>(QStringLiteral("ipEdit"))->setText(QStringLiteral("127.0.0.1"));
    window.findChild<QSpinBox*>(QStringLiteral("netPortSpin"))->setValue(port);
    window.show();
    auto* panel = window.findChild<WaveformPanel*>();
    QPushButton* startStop = panel->findChild<QPushButton*>(QStringLiteral("primaryBtn"));
    window.findChild<QWidget*>(QStringLiteral("appBar"))->findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
    waitUntil([&] { return statuses.contains(QStringLiteral("设备信息读取完成")); }, 20000);
    panel->findChild<QSpinBox*>(QStringLiteral("intervalSpin"))->setValue(0);
    QAbstractItemModel* rows = panel->findChild<QTableView*>(QStringLiteral("sampleTable"))->model();
    QElapsedTimer run;
    startStop->click();
    run.start();
    waitUntil([&] { return run.elapsed() >= seconds * 1000; }, seconds * 1000 + 1000);
    startStop->click();
    const double elapsed = run.nsecsElapsed() / 1e9;
    // The last rows appear once committed: wait until the count holds still.
    int count = -1;
    while (count != rows->rowCount()) {
        count = rows->rowCount();
        QElapsedTimer settle;
        settle.start();
        waitUntil([&] { return settle.elapsed() >= kSettleMs; }, kSettleMs + 100);
    }
    return count / elapsed;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Rows per second committed, and the microseconds the window's thread spends handing
// one row over.
double journalRowsPerSecond(const QString& path, int rowCount, double* handOverUs)
{
    JournalConfig config;
    config.sqlitePath = path;
    SampleJournal journal;
    journal.start(config);
    JournalRun run;
    run.model = QStringLiteral("5560");
    run.started = QDateTime::currentDateTime();
    JournalRow row;
    row.time = QStringLiteral("2024-01-02 03:04:05");
    for (int c = 1; c < kColumns; ++c)
        row.values << QStringLiteral("%1.%2").arg(230 + c).arg(c * 37 % 1000, 3, 10, QLatin1Char('0'));
    const int token = journal.beginRun(run);
    waitUntil([&] { return journal.isHealthy() && !journal.runs().isEmpty(); }, 10000);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rowCount; ++i)
        journal.appendRow(token, row);
    *handOverUs = clock.nsecsElapsed() / 1e3 / rowCount;
    waitUntil([&] { return journal.committedRows(token) >= rowCount; }, 600000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    journal.endRun(token);
    return journal.committedRows(token) / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : kDefaultSeconds;
    const int rowCount = argc > 2 ? std::atoi(argv[2]) : kDefaultRows;
    const int pairs = argc > 3 ? std::max(1, std::atoi(argv[3])) : kDefaultPairs;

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

    // Pairs of runs, the order alternating, so that a drift of the machine's load
    // weighs on both sides alike; the median of the pairs' ratios is the figure.
    QVector<double> ratios;
    QVector<double> withRates;
    QVector<double> withoutRates;
    for (int p = 0; p < pairs; ++p) {
        double with = 0;
        double without = 0;
        if (p % 2 == 0) {
            without = samplingRate(port, false, seconds);
            with = samplingRate(port, true, seconds);
        } else {
            with = samplingRate(port, true, seconds);
            without = samplingRate(port, false, seconds);
        }
        withRates << with;
        withoutRates << without;
        ratios << (without > 0 ? with / without : 0);
        std::printf("  pair %d: %.3f samples/s with the journal, %.3f without, ratio %.4f\n", p + 1, with, without,
                    ratios.last());
    }
    std::printf("interval-0 sampling of the 5560, %d pairs of %d s: median %.3f samples/s with the journal, %.3f without\n",
                pairs, seconds, median(withRates), median(withoutRates));
    std::printf("  target: the same within %.0f %%; median ratio %.4f (lowest %.4f, highest %.4f)\n", kRateTolerance * 100,
                median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));

    double handOverUs = 0;
    const double perSecond =
        journalRowsPerSecond(QDir(home.path()).filePath(QStringLiteral("bench.sqlite")), rowCount, &handOverUs);
    std::printf("journal on SQLite: %.0f rows of %d columns per second (%d rows)\n", perSecond, kColumns, rowCount);
    std::printf("  target >= %.0f rows/s; ratio %.2f\n", kRowsPerSecondTarget, perSecond / kRowsPerSecondTarget);
    std::printf("  handing a row to the journal costs the window's thread %.2f us\n", handOverUs);
    sim.kill();
    sim.waitForFinished();
    return 0;
}
