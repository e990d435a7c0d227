// Writes one large table with writeXlsx (deflated, and stored) and with
// libxlsxwriter (default and constant_memory modes) and compares wall time, peak
// memory and file size. Each writer runs in a child process of
// its own so that its peak resident size is not mixed with the other's. Then
// openpyxl reads every cell of each file in read-only mode, timed as a whole
// process, which shows whether a reader can size the sheet without a scan.
//
//   bench_xlsxwriter [rows] [reads]   (default 100000 rows of 1 + 83 columns; 3 reads
//                                      of each file, ours and theirs in turn, medians)
//
// Targets (deflated workbook against libxlsxwriter's default mode, in one run):
// file size <= 1.0 x, time <= 0.25 x, writer memory beyond the table <= 64 MiB,
// openpyxl's read of our file <= 1.0 x its read of theirs.

#include "xlsxwriter.h"

#include <QSettings>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QVector>

// The library's umbrella header has the same name as ours.
#include <xlsxwriter/workbook.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kDefaultRows = 100000;
constexpr int kDefaultReads = 3;
constexpr int kNumericColumns = 83;
constexpr int kTimeColumnWidth = 20;
constexpr int kValueColumnWidth = 12;
const char kSheetName[] = "电能数据";
constexpr double kWriterMemoryTargetMiB = 64;
constexpr double kTimeTargetRatio = 0.25;
constexpr double kSizeTargetRatio = 1.0;
constexpr double kReadTargetRatio = 1.0;
constexpr int kReaderTimeoutMs = 20 * 60 * 1000;

const char kReadScript[] = R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]
cells = sum(1 for row in ws.iter_rows(values_only=True) for v in row if v is not None)
print(ws.max_row, ws.max_column, cells)
)";

struct Table
{
    QStringList headers;
    QList<int> widths;
    QList<QStringList> rows;
};

// Meter-like readings: a time stamp a second apart, then values with a few
// decimals around a per-column level.
Table makeTable(int rowCount)
{
    Table t;
    t.headers << QStringLiteral("时间");
    t.widths << kTimeColumnWidth;
    for (int c = 0; c < kNumericColumns; ++c) {
        t.headers << QStringLiteral("参数%1").arg(c + 1);
        t.widths << kValueColumnWidth;
    }
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0, 0));
    quint32 seed = 12345;
    t.rows.reserve(rowCount);
    for (int r = 0; r < rowCount; ++r) {
        QStringList row;
        row.reserve(kNumericColumns + 1);
        row << start.addSecs(r).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        for (int c = 0; c < kNumericColumns; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double level = 1.0 + 37.0 * c;
            row << QString::number(level + (seed >> 8) * (1.0 / (1u << 24)), 'f', 3);
        }
        t.rows << row;
    }
    return t;
}

bool writeOurs(const Table &t, const QString &path, bool stored)
{
    // The writer's own settings key chooses a stored workbook; the bench keeps its
    // settings apart from the user's.
    QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).setValue(QStringLiteral("xlsxStored"), stored);
    return writeXlsx(path, QString::fromUtf8(kSheetName), t.headers, t.widths, int(t.rows.size()),
                     [&t](int i) { return t.rows.at(i); });
}

// Seconds that openpyxl takes to read every cell, and what it saw.
double timeOpenpyxl(const QString &path, QByteArray *seen)
{
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kReadScript), path});
    if (!p.waitForFinished(kReaderTimeoutMs) || p.exitCode() != 0)
        return -1;
    *seen = p.readAllStandardOutput().trimmed();
    return timer.nsecsElapsed() / 1e9;
}

bool writeLibxlsxwriter(const Table &t, const QString &path, bool constantMemory)
{
    lxw_workbook_options options = {};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *wb = workbook_new_opt(path.toUtf8().constData(), &options);
    if (!wb)
        return false;
    lxw_worksheet *ws = workbook_add_worksheet(wb, kSheetName);
    for (int c = 0; c < t.widths.size(); ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), t.widths[c], nullptr);
    for (int c = 0; c < t.headers.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), t.headers[c].toUtf8().constData(), nullptr);
    for (int r = 0; r < t.rows.size(); ++r) {
        const QStringList &row = t.rows[r];
        for (int c = 0; c < row.size(); ++c) {
            bool ok = false;
            const double v = row[c].toDouble(&ok);
            if (ok && std::isfinite(v))
                worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c), v, nullptr);
            else
                worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c), row[c].toUtf8().constData(), nullptr);
        }
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

long maxRssKiB()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

struct Result
{
    bool ok = false;
    double seconds = 0;
    long tableKiB = 0;   // peak resident size once the table is built
    long peakKiB = 0;    // peak resident size of the whole child
    qint64 fileBytes = 0;
};

// Runs one writer in a forked child; the child reports through a pipe and the
// parent takes the child's own peak from wait4.
Result runChild(int writer, int rowCount, const QString &path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Table table = makeTable(rowCount);
        const long tableKiB = maxRssKiB();
        QElapsedTimer timer;
        timer.start();
        const bool ok = writer == 0 || writer == 3 ? writeOurs(table, path, writer == 3)
                                                   : writeLibxlsxwriter(table, path, writer == 2);
        const double seconds = timer.nsecsElapsed() / 1e9;
        char line[128];
        const int n = std::snprintf(line, sizeof line, "%d %.6f %ld\n", ok ? 1 : 0, seconds, tableKiB);
        if (write(fds[1], line, size_t(n)) != n)
            _exit(2);
        _exit(0);
    }
    close(fds[1]);
    Result res;
    char line[128] = {};
    const ssize_t n = read(fds[0], line, sizeof line - 1);
    close(fds[0]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    int ok = 0;
    if (n > 0 && std::sscanf(line, "%d %lf %ld", &ok, &res.seconds, &res.tableKiB) == 3)
        res.ok = ok == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    res.peakKiB = ru.ru_maxrss;
    res.fileBytes = QFileInfo(path).size();
    return res;
}

double mib(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    const int rowCount = argc > 1 ? std::atoi(argv[1]) : kDefaultRows;
    const int reads = argc > 2 ? qMax(1, std::atoi(argv[2])) : kDefaultReads;
    QTemporaryDir dir;
    if (rowCount <= 0 || !dir.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());

    const char *names[] = {"writeXlsx", "libxlsxwriter", "libxlsxwriter constant_memory", "writeXlsx stored"};
    constexpr int kWriters = 4;
    Result results[kWriters];
    std::printf("table: %d rows x %d columns (1 time stamp + %d numbers)\n\n", rowCount,
                kNumericColumns + 1, kNumericColumns);
    std::printf("%-30s %9s %11s %11s %11s %11s %9s\n", "writer", "time s", "peak MiB", "table MiB",
                "writer MiB", "file MiB", "mem/file");
    for (int w = 0; w < kWriters; ++w) {
        const QString path = dir.filePath(QStringLiteral("bench-%1.xlsx").arg(w));
        const Result &r = results[w] = runChild(w, rowCount, path);
        const double writerBytes = (r.peakKiB - r.tableKiB) * 1024.0;
        std::printf("%-30s %9.3f %11.1f %11.1f %11.1f %11.1f %9.2f%s\n", names[w], r.seconds,
                    r.peakKiB / 1024.0, r.tableKiB / 1024.0, mib(writerBytes), mib(double(r.fileBytes)),
                    r.fileBytes > 0 ? writerBytes / double(r.fileBytes) : 0.0, r.ok ? "" : "  FAILED");
    }

    const Result &ours = results[0];
    std::printf("\n(writer MiB = peak minus the resident size once the input table is built)\n");
    for (int w = 1; w < kWriters; ++w) {
        const Result &other = results[w];
        if (!ours.ok || !other.ok || ours.seconds <= 0)
            continue;
        std::printf("%s / writeXlsx: time %.2fx, writer memory %.2fx, file size %.3fx\n", names[w],
                    other.seconds / ours.seconds,
                    double(other.peakKiB - other.tableKiB) / double(qMax(1L, ours.peakKiB - ours.tableKiB)),
                    double(other.fileBytes) / double(ours.fileBytes));
    }
    if (ours.ok && results[1].ok) {
        const double memory = mib((ours.peakKiB - ours.tableKiB) * 1024.0);
        const double timeRatio = ours.seconds / results[1].seconds;
        std::printf("\nwriteXlsx memory beyond the table: %.1f MiB, target <= %.0f MiB, ratio %.2f\n", memory,
                    kWriterMemoryTargetMiB, memory / kWriterMemoryTargetMiB);
        std::printf("writeXlsx time / libxlsxwriter time: %.3f (%.3f s / %.3f s), target <= %.2f, ratio %.2f\n",
                    timeRatio, ours.seconds, results[1].seconds, kTimeTargetRatio, timeRatio / kTimeTargetRatio);
        const double sizeRatio = double(ours.fileBytes) / double(results[1].fileBytes);
        std::printf("writeXlsx file / libxlsxwriter file: %.3f (%.1f MiB / %.1f MiB), target <= %.1f, ratio %.2f\n",
                    sizeRatio, mib(double(ours.fileBytes)), mib(double(results[1].fileBytes)), kSizeTargetRatio,
                    sizeRatio / kSizeTargetRatio);

        // In turn, so that a shared machine's drift falls on both alike; the median of
        // the pairs' ratios is the figure.
        QByteArray seenOurs, seenTheirs;
        QVector<double> ratios;
        for (int k = 0; k < reads; ++k) {
            const double readOurs = timeOpenpyxl(dir.filePath(QStringLiteral("bench-0.xlsx")), &seenOurs);
            const double readTheirs = timeOpenpyxl(dir.filePath(QStringLiteral("bench-1.xlsx")), &seenTheirs);
            std::printf("\nopenpyxl read-only, every cell: ours %.2f s (%s), libxlsxwriter's %.2f s (%s)", readOurs,
                        seenOurs.constData(), readTheirs, seenTheirs.constData());
            if (readOurs > 0 && readTheirs > 0)
                ratios << readOurs / readTheirs;
        }
        std::sort(ratios.begin(), ratios.end());
        if (!ratios.isEmpty()) {
            const double median = ratios[ratios.size() / 2];
            std::printf("\nopenpyxl time ours / theirs, median of %d pairs: %.3f (%.3f to %.3f), target <= %.1f, "
                        "ratio %.2f\n", int(ratios.size()), median, ratios.first(), ratios.last(), kReadTargetRatio,
                        median / kReadTargetRatio);
        }
    }
    return ours.ok && results[1].ok && results[2].ok && results[3].ok ? 0 : 1;
}
