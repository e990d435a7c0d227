// A long journaled run opened in the sampling page: the memory the process holds for it
// above an empty page, per row, against a page that holds its rows in memory.
//
//   bench_journaledrun [rows]     (default 2000000 rows of the 5560, 100 ms apart)
//
// The rows are written straight into a SQLite journal (not sampled); the page then
// shows them, the table scrolled to both ends and the middle, the chart drawn whole and
// zoomed to 10 s. Memory is the process's resident set (VmRSS) after the heap is
// trimmed. Baseline: the same page holding the rows in memory, measured over fewer rows
// and scaled to the run.

#include "journalfill.h"
#include "journalreader.h"
#include "modelregistry.h"
#include "samplerow.h"
#include "samplingpage.h"
#include "waveformpanel.h"
#include "waveformwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <memory>

namespace {
constexpr qint64 kDefaultRows = 2000000;
constexpr int kBaselineRows = 100000;
constexpr double kTargetMegabytes = 150;
constexpr double kBytesPerRowTarget = 200;
constexpr qint64 kStepMs = 100;

double residentBytes()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() * 1024;
    }
    return 0;
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

struct Page
{
    explicit Page(const std::shared_ptr<DeviceProfile>& profile)
    {
        setUpSamplingPage(page, *profile);
        page.resize(1000, 700);
        page.show();
        settle();
    }
    WaveformPanel page;
};

// The page's usual round: both ends and the middle of the table, the chart whole and at 10 s.
void browse(WaveformPanel& page, qint64 rows)
{
    auto* table = page.findChild<QTableView*>(QStringLiteral("sampleTable"));
    auto* chart = page.findChild<WaveformWidget*>(QStringLiteral("wavePanel"));
    for (qint64 row : {qint64(0), rows / 2, rows - 1}) {
        table->scrollTo(table->model()->index(int(row), 0));
        table->viewport()->repaint();
    }
    chart->showAll();
    chart->repaint();
    const double middle = double(chart->data().timeAt(int(rows / 3)));
    chart->setViewRange({middle, middle + 10000});
    chart->repaint();
    chart->showAll();
    chart->repaint();
    settle();
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 rows = argc > 1 ? std::atoll(argv[1]) : kDefaultRows;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const std::shared_ptr<DeviceProfile> profile = createProfile(QStringLiteral("5560"));
    const QStringList headers = sampleHeaders(profile->realtimeRegisters());

    QElapsedTimer clock;
    clock.start();
    QString error;
    const JournalFill::Run run = JournalFill::fill(path, headers, rows, kStepMs, &error);
    if (run.id < 0) {
        std::fprintf(stderr, "cannot write the run: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("wrote %lld rows of %d columns into the journal in %.1f s (%.0f MB on disk)\n", rows,
                int(headers.size()), clock.elapsed() / 1000.0, QFileInfo(path).size() / 1e6);

    double journaled = 0;
    double openSeconds = 0;
    {
        auto page = std::make_unique<Page>(profile);
        auto reader = std::make_shared<JournalReader>();
        if (!reader->open(path)) {
            std::fprintf(stderr, "cannot read the journal: %s\n", qPrintable(reader->lastError()));
            return 1;
        }
        browse(page->page, 1);
        const double empty = residentBytes();
        clock.restart();
        page->page.showJournalRun(reader, run.id, rows);
        openSeconds = clock.elapsed() / 1000.0;
        browse(page->page, rows);
        journaled = residentBytes() - empty;
    }

    double baselinePerRow = 0;
    {
        auto page = std::make_unique<Page>(profile);
        auto reader = std::make_shared<JournalReader>();
        reader->open(path);
        QVector<JournalRow> stored;
        reader->readRows(run.id, 0, kBaselineRows, &stored);
        const double empty = residentBytes();
        for (const JournalRow& r : std::as_const(stored))
            page->page.addRow(QStringList{r.time} + r.values);
        browse(page->page, kBaselineRows);
        baselinePerRow = (residentBytes() - empty) / kBaselineRows;
    }

    const double megabytes = journaled / 1e6;
    const double perRow = journaled / double(rows);
    std::printf("journaled run of %lld rows opened in the page (%.1f s): %.1f MB above an empty page\n", rows,
                openSeconds, megabytes);
    std::printf("  baseline (rows held in memory, over %d rows): %.0f bytes per row, %.0f MB for the run\n",
                kBaselineRows, baselinePerRow, baselinePerRow * double(rows) / 1e6);
    std::printf("  target <= %.0f MB; ratio %.3f\n", kTargetMegabytes, megabytes / kTargetMegabytes);
    std::printf("held per row: %.1f bytes; target <= %.0f bytes; ratio %.3f\n", perRow, kBytesPerRowTarget,
                perRow / kBytesPerRowTarget);
    return 0;
}
