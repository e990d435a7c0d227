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
// The number of sheets and the first three rows of the first, by openpyxl; a date-time
// as its text to the nearest millisecond.
const char kHeadReader[] = R"(
import datetime, json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
def text(v):
    if not isinstance(v, datetime.datetime):
        return v
    v += datetime.timedelta(microseconds=500)
    return v.isoformat(" ", "milliseconds")
rows = [[text(v) for v in r] for r in wb.worksheets[0].iter_rows(max_row=3, values_only=True)]
print(json.dumps({"sheets": len(wb.worksheets), "head": rows}))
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

// Row i of a made-up run at 250 ms across midnight: its time, an energy counter past
// 10^7 (exact in a float) and a voltage.
QStringList runRow(qint64 i)
{
    const QDateTime t = QDateTime(QDate(2024, 5, 1), QTime(23, 59, 59, 500)).addMSecs(i * 250 + i % 3);
    return {t.toString(QString::fromLatin1(kSampleTimeFormat)), sampleExactText(float(15000000 + 3 * i)),
            sampleExactText(float(230.1 + 0.01 * double(i)))};
}
} // namespace

void TstSampleWorkbook::valuesAndTimesReadBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.xlsx"));
    const QStringList headers{"时间", "有功电能 (Wh)", "电压 (V)"};
    QVERIFY(writeSampleExport(path, headers, 1000, runRow).ok());
    const QJsonObject book = runPython(kHeadReader, {path});
    QCOMPARE(book.value("sheets").toInt(), 1);
    const QJsonArray head = book.value("head").toArray();
    QCOMPARE(head[0].toArray()[1].toString(), headers[1]);
    for (int r = 0; r < 2; ++r) {
        const QStringList expected = runRow(r);
        const QJsonArray got = head[r + 1].toArray();
        QCOMPARE(got[0].toString(), expected[0]);
        QCOMPARE(got[1].toDouble(), double(15000000 + 3 * r));   // every digit of the counter
        QCOMPARE(float(got[2].toDouble()), expected[2].toFloat());
        // The decimal the row holds, not the float widened: 230.1 reads as 230.1.
        QCOMPARE(got[2].toDouble(), expected[2].toDouble());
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
