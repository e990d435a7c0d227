#include "childprocess.h"
#include "samplerow.h"
#include "sampleworkbook.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// The sample export apart from the window, read back by openpyxl: times with ms and
// the exact values a float keeps. (A run past one sheet takes half a minute with its
// read-back: bench_sampleexport.)
class TstSampleWorkbook : public QObject
{
    Q_OBJECT
private slots:
    void valuesAndTimesReadBack();
    void csvBesideWorkbook_data();
    void csvBesideWorkbook();
};

namespace {
// The sheets' names and row counts, and chosen rows of the last sheet, by openpyxl in
// read-only mode (a million rows are streamed, not loaded).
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
    first = None
    for row in ws.iter_rows(values_only=True):
        if n < 3 and ws is wb.worksheets[-1]:
            out["last"].append([cell(v) for v in row])
        n += 1
    out["sheets"].append([ws.title, n])
print(json.dumps(out))
)";

QJsonObject runPython(const char* script, const QStringList& args)
{
    ChildProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + args);
    if (!py.waitForFinished(300000) || py.exitCode() != 0) {
        qWarning() << py.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// UTC only so that making a million rows costs no local-time lookups; the texts are
// what a local run writes.
const QDateTime kStart(QDate(2024, 5, 1), QTime(23, 59, 0, 0), Qt::UTC);

// Row i of a made-up run at 100 ms: its time, an energy counter past 10^7 (exact in a float) and a voltage.
QStringList runRow(qint64 i)
{
    const QDateTime t = kStart.addMSecs(i * 100 + (i % 7));
    return {t.toString(QString::fromLatin1(kSampleTimeFormat)), sampleExactText(float(15000000 + i)),
            sampleExactText(float(230 + std::sin(double(i) / 1000)))};
}
} // namespace

void TstSampleWorkbook::valuesAndTimesReadBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.xlsx"));
    const QStringList headers{"时间", "有功电能 (Wh)", "电压 (V)"};
    QVERIFY(writeSampleExport(path, headers, 1000, runRow).ok());
    const QJsonObject book = runPython(kSheetsReader, {path});
    QCOMPARE(book.value("sheets").toArray().size(), 1);
    const QJsonArray last = book.value("last").toArray();
    QCOMPARE(last[0].toArray()[1].toString(), headers[1]);
    for (int r = 0; r < 2; ++r) {
        const QStringList expected = runRow(r);
        const QJsonArray got = last[r + 1].toArray();
        QCOMPARE(got[0].toString(), expected[0]);
        QCOMPARE(got[1].toDouble(), double(15000000 + r));   // every digit of the counter
        QCOMPARE(float(got[2].toDouble()), expected[2].toFloat());
    }
}

void TstSampleWorkbook::csvBesideWorkbook_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("csv");
    QTest::newRow("xlsx") << "召测数据_20240501_103000.xlsx" << "召测数据_20240501_103000.csv";
    QTest::newRow("upper case") << "RUN.XLSX" << "RUN.csv";
    QTest::newRow("no suffix") << "run" << "run.csv";
}

void TstSampleWorkbook::csvBesideWorkbook()
{
    QFETCH(QString, name);
    QFETCH(QString, csv);
    QCOMPARE(sampleCsvPath(QStringLiteral("/data/") + name), QStringLiteral("/data/") + csv);
}

QTEST_MAIN(TstSampleWorkbook)
#include "tst_sampleworkbook.moc"
