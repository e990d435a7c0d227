// The export of stored records as a spreadsheet program reads it (openpyxl): integer
// fields exact, the status and the meter's place of every record.

#include "lt5560.h"
#include "recordtable.h"
#include "xlsxworkbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Prints one JSON object with the first sheet's title and its rows as lists of cell values, the
// header row included.
const char kSheetScript[] = R"(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps({'title': ws.title, 'rows': [list(r) for r in ws.iter_rows(values_only=True)]}))
)";
} // namespace

class TestRecordTable : public QObject
{
    Q_OBJECT

private slots:
    void exportedAsTheRecordsAre();
};

// Adds four records out of order, writes them to a workbook and reads that back through Python, so
// the file is judged by a reader other than the code that wrote it.
void TestRecordTable::exportedAsTheRecordsAre()
{
    // execute() also returns a nonzero value when the interpreter cannot be started, so a machine
    // without Python skips the test too.
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) != 0)
        QSKIP("python3-openpyxl is not installed");
    const RecordLayout layout = LT5560().recordLayout();
    const int special = layout.fields.size() - 1;   // "本条数据特殊信息", unsigned 32-bit
    QCOMPARE(layout.fields.at(special).type, QStringLiteral("ulong"));
    RecordTable t;
    t.begin(layout.fields);
    // A float that needs nine digits: eight (0.11489362) read back as another one.
    const float sent = 0.114893615f;
    QVector<double> values(layout.fields.size(), double(sent));
    values[special] = 4294967295.0;
    // The arguments are page, sequence, values, status and an index from 0; the index 4 is
    // expected in the sheet as place 5. The values vector is reused, so the table must keep what
    // it held at each call.
    t.add(2, 3, values, RecordChecksumBad, 4);
    values[special] = 123456789.0;
    t.add(2, 1, values, RecordChecksumOk, 2);
    t.add(2, 2, values, RecordNoData, 3);
    t.add(1, 4, values, RecordHasData, 0);
    // Added as 3, 1, 2, 4; the sheet must list 1, 3, 4, as record 2 has no data. It still counts
    // in the status summary.
    QVERIFY(t.sortBySequence());
    QCOMPARE(t.statusCounts(), QStringLiteral("正常 1 条, 未校验 1 条, 校验失败 1 条, 无测量数据 1 条"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.xlsx"));
    QVERIFY(writeXlsxWorkbook(path, {t.workbookTable()}).ok());
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kSheetScript), path});
    QVERIFY(py.waitForFinished(60000));
    QCOMPARE(py.exitCode(), 0);
    const QJsonObject sheet = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    QCOMPARE(sheet.value(QStringLiteral("title")).toString(), QStringLiteral("存储数据"));
    const QJsonArray rows = sheet.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 4);   // the record without data is not a row
    struct Expected
    {
        qint64 special;
        const char* status;
        int sequence, page, place;
    };
    const Expected expected[] = {{123456789, "正常", 1, 2, 3}, {4294967295LL, "校验失败", 3, 2, 5}, {123456789, "未校验", 4, 1, 1}};
    // A row is the running number, the fields, then status, sequence, page and place. Field i
    // therefore sits in cell i + 1, and the status follows the last field.
    const int last = layout.fields.size() + 1;
    for (int r = 0; r < 3; ++r) {
        const QJsonArray cells = rows.at(r + 1).toArray();
        QCOMPARE(cells.size(), last + 4);
        QCOMPARE(cells.at(0).toInt(), r + 1);
        QCOMPARE(float(cells.at(1).toDouble()), sent);   // every digit the meter sent
        QCOMPARE(qint64(cells.at(special + 1).toDouble()), expected[r].special);
        QCOMPARE(cells.at(last).toString(), QString::fromUtf8(expected[r].status));
        QCOMPARE(cells.at(last + 1).toInt(), expected[r].sequence);
        QCOMPARE(cells.at(last + 2).toInt(), expected[r].page);
        QCOMPARE(cells.at(last + 3).toInt(), expected[r].place);
    }
    // The texts the page's own export rows give agree.
    QCOMPARE(t.exportRow(1).at(special + 1), QStringLiteral("4294967295"));
}

QTEST_GUILESS_MAIN(TestRecordTable)
#include "tst_recordtable.moc"
