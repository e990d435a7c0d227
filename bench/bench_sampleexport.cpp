// The sample export of a run longer than a sheet: 1 100 000 rows of a time and two
// values are written as workbook and CSV, then openpyxl (read-only) counts the rows of
// each sheet and reads the first rows of the second one back.
//
//   bench_sampleexport [rows]      (default 1100000)
//
// Checks: two sheets, 1 048 576 and rows − 1 048 575 + 1 lines, the header repeated,
// the second sheet's first row is run row 1 048 575 with its time to the millisecond
// and its counter exact. Prints the write time (no target: the writer's own
// benchmark holds its targets).

#include "samplerow.h"
#include "sampleworkbook.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {
constexpr qint64 kDefaultRows = 1100000;
constexpr qint64 kSheetRows = 1048575;
constexpr int kReaderTimeoutMs = 10 * 60 * 1000;
constexpr qint64 kCounterBase = 15000000;   // exact in a float

const char kSheetsReader[] = R"(
import datetime, json, sys, openpyxl
def cell(v):
    if isinstance(v, datetime.datetime):
        v = v + datetime.timedelta(microseconds=500)
        return v.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (v.microsecond // 1000)
    return v
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
out = {"sheets": [], "last": []}
for ws in wb.worksheets:
    n = 0
    for row in ws.iter_rows(values_only=True):
        if n < 3 and ws is wb.worksheets[-1]:
            out["last"].append([cell(v) for v in row])
        n += 1
    out["sheets"].append([ws.title, n])
print(json.dumps(out))
)";

const QDateTime kStart(QDate(2024, 5, 1), QTime(23, 59, 0, 0), Qt::UTC);

QStringList runRow(qint64 i)
{
    const QDateTime t = kStart.addMSecs(i * 100 + (i % 7));
    return {t.toString(QString::fromLatin1(kSampleTimeFormat)), sampleExactText(float(kCounterBase + i)),
            sampleExactText(float(230 + std::sin(double(i) / 1000)))};
}

bool check(bool ok, const char* what)
{
    std::printf("%-60s %s\n", what, ok ? "ok" : "FAILED");
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QByteArray(argv[1]).toLongLong() : kDefaultRows;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.xlsx"));
    const QStringList headers{"时间", "有功电能 (Wh)", "电压 (V)"};
    QElapsedTimer timer;
    timer.start();
    const ExportError written = writeSampleExport(path, headers, rows, runRow);
    const qint64 ms = timer.elapsed();
    std::printf("sample export of %lld rows (workbook and CSV): %lld ms, %.2f us per row\n", rows, ms,
                1000.0 * double(ms) / double(rows));
    if (!written.ok()) {
        std::printf("export failed: %s\n", qPrintable(written.message()));
        return 1;
    }
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kSheetsReader), path});
    if (!py.waitForFinished(kReaderTimeoutMs) || py.exitCode() != 0) {
        std::printf("openpyxl failed: %s\n", py.readAllStandardError().constData());
        return 1;
    }
    const QJsonObject book = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    const QJsonArray sheets = book.value("sheets").toArray();
    const QJsonArray last = book.value("last").toArray();
    const QStringList expected = runRow(kSheetRows);
    bool ok = check(sheets.size() == 2, "two sheets");
    ok &= check(sheets[0].toArray()[1].toInt() == int(kSheetRows + 1), "first sheet full");
    ok &= check(sheets[1].toArray()[1].toInt() == int(rows - kSheetRows + 1), "the rest on the second");
    ok &= check(last[0].toArray()[2].toString() == headers[2], "header repeated");
    ok &= check(last[1].toArray()[0].toString() == expected[0], "time to the ms");
    ok &= check(last[1].toArray()[1].toDouble() == double(kCounterBase + kSheetRows), "counter exact");
    return ok ? 0 : 1;
}
