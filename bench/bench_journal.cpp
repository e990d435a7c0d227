// The sampling journal: interval-0 sampling of the 5560 against the meter simulator with
// the journal off and on (target: the same rate within 2 %), and the rows of 84 columns
// per second that the journal commits to SQLite (target: 10 000).
//
//   bench_journal [seconds] [rows]     (default 10 s of sampling each way, 50000 rows)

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

#include <cstdio>

namespace {
constexpr int kDefaultSeconds = 10;
constexpr int kDefaultRows = 50000;
constexpr int kColumns = 84;
constexpr double kRateTolerance = 0.02;
constexpr double kRowsPerSecondTarget = 10000;

void waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Samples per second the main window's table shows over the given time.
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
    startStop->click();
    waitUntil([&] { return rows->rowCount() >= 1; }, 10000);
    const int firstRows = rows->rowCount();
    QElapsedTimer run;
    run.start();
    waitUntil([&] { return run.elapsed() >= seconds * 1000; }, seconds * 1000 + 1000);
    const double rate = (rows->rowCount() - firstRows) / (run.nsecsElapsed() / 1e9);
    startStop->click();
    return rate;
}

double journalRowsPerSecond(const QString& path, int rowCount)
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

    const double without = samplingRate(port, false, seconds);
    const double with = samplingRate(port, true, seconds);
    std::printf("interval-0 sampling of the 5560: %.2f samples/s with the journal, %.2f without\n", with, without);
    std::printf("  target: the same within %.0f %%; ratio %.4f\n", kRateTolerance * 100, without > 0 ? with / without : 0);

    const double perSecond = journalRowsPerSecond(QDir(home.path()).filePath(QStringLiteral("bench.sqlite")), rowCount);
    std::printf("journal on SQLite: %.0f rows of %d columns per second (%d rows)\n", perSecond, kColumns, rowCount);
    std::printf("  target >= %.0f rows/s; ratio %.2f\n", kRowsPerSecondTarget, perSecond / kRowsPerSecondTarget);
    sim.kill();
    sim.waitForFinished();
    return 0;
}
