// The stored-record read and export against the meter simulator: over TCP, and one
// full read over a socat pty pair.

#include "socatptypair.h"
#include "csvreadback.h"
#include "testenv.h"
#include "tst_records_support.h"
#include "recordread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

using namespace SingleMeter;
using namespace Records;

namespace {

// Every held record against the simulator's own words of the same slot, field by field.
void compareWithSimulator(RecordWindow& w, OwnReader& own, const RecordLayout& l, int count)
{
    RecordPanel* p = w.panel();
    // A failed QCOMPARE or QVERIFY2 returns from this helper only. The test is marked as failed,
    // but the caller goes on to its next line, so the call belongs at the end of a test or before
    // checks that do not depend on it.
    QCOMPARE(p->recordCount(), count);
    const QVector<RecordField> fields = p->fields();
    for (int i = 0; i < p->recordCount(); ++i) {
        QCOMPARE(p->heldSequence(i), i + 1);
        const int slot = i;   // not wrapped: sequence = slot + 1
        QCOMPARE(p->heldPage(i), slot / l.recordsPerPage + 1);
        // The words are asked for again over the reader's own connection, so the panel is checked
        // against the meter's registers and not against its own copy. With 75 records to a page,
        // slot 100 gives page 100 / 75 + 1 = 2 and place 100 % 75 = 25.
        const RegisterVector words = own.record(l, p->heldPage(i), slot % l.recordsPerPage);
        QCOMPARE(words.size(), l.registersPerRecord);
        const QVector<double> values = p->heldValues(i);
        QCOMPARE(values.size(), fields.size());
        // The comparison has no tolerance, and a NaN on either side fails it. The message counts
        // from 0: "record 6" is the record with sequence 7.
        for (int f = 0; f < fields.size(); ++f)
            QVERIFY2(values.at(f) == fieldFromWords(fields.at(f), words),
                     qPrintable(QStringLiteral("record %1 %2: %3").arg(i).arg(fields.at(f).name).arg(values.at(f))));
    }
}

// Prints the first sheet's title and rows as one JSON object. Numbers stay numbers and empty cells
// become null, so the test can tell numeric cells from text. json.dumps escapes non-ASCII
// characters by default, which keeps the output independent of the locale's encoding.
const char kSheetScript[] = R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
rows = [[c for c in r] for r in ws.iter_rows(values_only=True)]
print(json.dumps({'title': ws.title, 'rows': rows}))
)";

} // namespace

// Every test starts its own simulator and window, so none depends on records or a page selection
// left by another. The tests over TCP open an OwnReader only after the window's read has ended,
// and use it as a second view of the same registers.
class TstRecords : public QObject
{
    Q_OBJECT

private slots:
    void readNotWrapped_data();
    void readNotWrapped();
    void readWrapped();
    void emptyAndBadRecordsAndExport();
    void faultsThenContinue_data();
    void faultsThenContinue();
    void readOverSerial();
};

void TstRecords::readNotWrapped_data()
{
    QTest::addColumn<bool>("harmonics");
    QTest::newRow("with harmonics") << true;
    QTest::newRow("without harmonics") << false;
}

// Reads a store that has not wrapped, where slot order is also the order of age, and then compares
// every field with the registers.
void TstRecords::readNotWrapped()
{
    QFETCH(bool, harmonics);
    // Without --verbose: thousands of request lines would fill the unread stderr pipe.
    SimProcess sim;
    // Port 0 lets the system pick a free port, which sim.port() reports afterwards. The 200
    // records fill pages 1 and 2 with 75 each and leave 50 on page 3.
    QVERIFY(sim.start({"--port", "0", "--records", "200", "--log-interval", "60"}));
    RecordWindow w;
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitConnected());
    QVERIFY(w.startRead(harmonics));
    QCOMPARE(w.waitReadEnd(), QStringLiteral("读取完成: 共 200 条"));
    // The first 1 is the switch for the header and first-record probe. The planned read then goes
    // from the newest page down: 3, 2, 1. The final return to page 0 is not in this list and is
    // checked separately below.
    QCOMPARE(switchedPagesOf(*w.tcpLog), (QList<int>{1, 3, 2, 1}));
    QCOMPARE(w.panel()->fields().size(), harmonics ? 414 : 114);
    // Only the read with harmonics is expected to end in a checksum verdict. The shorter one, with
    // 114 fields instead of 414, counts its records as merely having data.
    QCOMPARE(w.panel()->countOf(harmonics ? RecordChecksumOk : RecordHasData), 200);
    QCOMPARE(w.table()->rowCount(), 200);

    OwnReader own;
    QVERIFY(own.open(sim.port()));
    QCOMPARE(own.read(0, 2), RegisterVector({0, 0}));   // the read returned the meter to page 0
    compareWithSimulator(w, own, layout5560(), 200);
}

// Reads a store that has gone past its capacity: record n lies in slot (n - 1) % 900, so records
// 901 to 1000 have replaced records 1 to 100, and both the oldest and the newest kept record lie
// in the middle of page 2.
void TstRecords::readWrapped()
{
    SimProcess sim;
    QVERIFY(sim.start({"--port", "0", "--records", "1000", "--log-interval", "60"}));
    RecordWindow w;
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitConnected());
    QVERIFY(w.startRead(false));
    QCOMPARE(w.waitReadEnd(), QStringLiteral("读取完成: 共 900 条"));
    QVERIFY(w.pageTexts.contains(QStringLiteral("仪表累计写入 1000 条, 存储区已写满(容量 900 条), 本次读取最近 900 条")));
    QVERIFY(w.pageTexts.contains(QStringLiteral("共 900 条 / 12 页, 需 3612 次请求(含切页)")));
    // After the probe on page 1 the read starts at the page of the newest record: record 1000 is
    // in slot 99, page 2, index 24. It goes down to page 1, wraps to page 12 and ends at page 3.
    // Page 2 also holds the oldest records, from index 25 on, yet is visited only once.
    QCOMPARE(switchedPagesOf(*w.tcpLog), (QList<int>{1, 2, 1, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3}));

    // The simulator's integration time tells which record a slot holds: record n
    // (1 = first ever written) was taken at n * 60 s.
    const RecordLayout l = layout5560();
    RecordPanel* p = w.panel();
    int timeField = -1;
    // heldValues() runs parallel to fields(), so one lookup by name serves all records. If the
    // name is not found the index stays -1, and the check after the loop stops the test before
    // at() is called with it.
    for (int f = 0; f < p->fields().size(); ++f)
        if (p->fields().at(f).name == QStringLiteral("第1单元积分时间"))
            timeField = f;
    QVERIFY(timeField >= 0);
    QCOMPARE(p->heldPage(0), 2);
    // The sequence counts the kept records from the oldest, not the meter's writes: sequence 1 is
    // record 101 and sequence 900 is record 1000.
    QCOMPARE(p->heldSequence(0), 1);
    QCOMPARE(p->heldValues(0).at(timeField), 101.0 * 60);   // page 2 index 25: the oldest kept
    QCOMPARE(p->heldPage(899), 2);
    QCOMPARE(p->heldSequence(899), 900);
    QCOMPARE(p->heldValues(899).at(timeField), 1000.0 * 60);
    OwnReader own;
    QVERIFY(own.open(sim.port()));
    QCOMPARE(fieldFromWords(p->fields().at(timeField), own.record(l, 2, 25)), 101.0 * 60);
    // Covers the seam of the ring as well: i = 799 is record 900, the last on page 12, and i = 800
    // is record 901, the first on page 1. The times must go on rising by 60 across it.
    for (int i = 0; i < 900; ++i)
        QCOMPARE(p->heldValues(i).at(timeField), (101.0 + i) * 60);
}

void TstRecords::emptyAndBadRecordsAndExport()
{
    // Asked before anything is started. QProcess::execute gives a negative result when the
    // interpreter cannot be run and a non-zero exit code when the import fails, so both cases lead
    // to the skip.
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl")}) != 0)
        LANTUO_SKIP_MISSING_PEER("python3-openpyxl");
    SimProcess sim;
    // Records 8, 15, 23 and 30 hold no data; record 7 has a wrong checksum.
    QVERIFY(sim.start({"--port", "0", "--records", "30", "--empty-records", "4", "--bad-checksum", "7"}));
    RecordWindow w;
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitConnected());
    QVERIFY(w.startRead(true));
    QCOMPARE(w.waitReadEnd(), QStringLiteral("读取完成: 共 30 条"));
    RecordPanel* p = w.panel();
    QCOMPARE(p->countOf(RecordNoData), 4);
    QCOMPARE(p->countOf(RecordChecksumBad), 1);
    QCOMPARE(p->countOf(RecordChecksumOk), 25);
    // The panel's held index counts all 30 records, those without data included, so record n is at
    // n - 1.
    QCOMPARE(int(p->heldStatus(6)), int(RecordChecksumBad));
    for (int seq : {8, 15, 23, 30})
        QCOMPARE(int(p->heldStatus(seq - 1)), int(RecordNoData));
    // The table leaves out the four records without data. Its first column numbers the rows shown,
    // so the last row says 26 although it is the meter's record 29.
    QCOMPARE(w.table()->rowCount(), 26);
    QCOMPARE(w.table()->item(25, 0)->text(), QStringLiteral("26"));
    auto* notice = p->findChild<QLabel*>(QStringLiteral("recNoticeLabel"));
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false
    // whenever a parent is not shown.
    QVERIFY(!notice->isHidden());
    QVERIFY(notice->text().contains(QStringLiteral("另有 4 条记录里没有测量数据")));
    QVERIFY(p->findChild<QLabel*>(QStringLiteral("recSummaryLabel"))->text().contains(QStringLiteral("共读取 30 条记录")));
    // Row 7 is record 7: marked, in words and in colour; the meter's sequence number,
    // page and place beside it.
    QCOMPARE(w.table()->item(6, 1)->text(), QStringLiteral("校验失败"));
    QVERIFY(w.table()->item(6, 1)->background().style() != Qt::NoBrush);
    QCOMPARE(w.table()->item(5, 1)->text(), QStringLiteral("正常"));
    QCOMPARE(w.table()->item(5, 1)->background().style(), Qt::NoBrush);
    QCOMPARE(w.table()->item(7, 2)->text(), QStringLiteral("9"));   // record 8 has no data: a gap
    QCOMPARE(w.table()->item(7, 3)->text(), QStringLiteral("1"));
    QCOMPARE(w.table()->item(7, 4)->text(), QStringLiteral("9"));
    QVERIFY(notice->text().contains(QStringLiteral("1 条记录校验失败")));
    QVERIFY(p->findChild<QLabel*>(QStringLiteral("recSummaryLabel"))->text().contains(QStringLiteral("校验失败 1 条")));
    QVERIFY(p->findChild<QLabel*>(QStringLiteral("recSummaryLabel"))->text().contains(QStringLiteral("正常 25 条")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.xlsx"));
    // A request with another caption or suffix gets an empty path, so the status with the expected
    // path would not appear and the check below would fail.
    UserPrompt::setSaveHandler([&](QWidget*, const UserPrompt::SaveRequest& r) {
        return r.caption == QStringLiteral("导出存储数据") && r.path.endsWith(QStringLiteral(".xlsx")) ? path : QString();
    });
    w.panelButton("recExportBtn")->click();
    // The handler refers to locals of this test, so it is removed before the next check, which may
    // return early.
    UserPrompt::setSaveHandler({});
    QVERIFY(w.statuses.contains(QStringLiteral("已导出 26 条到 %1").arg(path)));
    // A target below that file cannot be written: the path and the reason are said.
    const QString below = path + QStringLiteral("/inner.xlsx");
    UserPrompt::setSaveHandler([&](QWidget*, const UserPrompt::SaveRequest&) { return below; });
    w.panelButton("recExportBtn")->click();
    UserPrompt::setSaveHandler({});
    QCOMPARE(w.statuses.last(), QStringLiteral("导出失败: %1: 路径中的文件夹是一个文件").arg(below));

    QProcess py;
    // With -c, Python puts "-c" in sys.argv[0], which makes the workbook path argv[1].
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kSheetScript), path});
    QVERIFY(py.waitForFinished(120000));
    QCOMPARE(py.exitCode(), 0);
    const QJsonObject sheet = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    QCOMPARE(sheet.value(QStringLiteral("title")).toString(), QStringLiteral("存储数据"));
    const QJsonArray rows = sheet.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 27);
    const QJsonArray header = rows.at(0).toArray();
    // 1 running number + 414 fields + 4 closing columns = 419. Field f is therefore in column f +
    // 1, and status, meter sequence, page and place are in columns 415 to 418.
    QCOMPARE(header.size(), 419);
    QCOMPARE(header.at(0).toString(), QStringLiteral("序号"));
    QCOMPARE(header.at(1).toString(), QStringLiteral("第1单元电压 (V)"));
    QCOMPARE(header.at(414).toString(), QStringLiteral("本条数据特殊信息"));
    QCOMPARE(header.at(415).toString(), QStringLiteral("状态"));
    QCOMPARE(header.at(416).toString(), QStringLiteral("仪表序号"));
    QCOMPARE(header.at(417).toString(), QStringLiteral("页"));
    QCOMPARE(header.at(418).toString(), QStringLiteral("页内条号"));

    // Row k is the k-th record with data; its values, to 8 significant digits, are the
    // simulator's.
    OwnReader own;
    QVERIFY(own.open(sim.port()));
    const RecordLayout l = layout5560();
    // Counts sheet rows apart from slots, starting after the header. Slot 7 (record 8) is skipped
    // without advancing it, so slot 8 (record 9) is found in row 8.
    int row = 1;
    for (int slot = 0; slot < 30; ++slot) {
        if (slot + 1 == 8 || slot + 1 == 15 || slot + 1 == 23 || slot + 1 == 30)
            continue;
        const QJsonArray cells = rows.at(row).toArray();
        QCOMPARE(cells.at(0).toInt(), row);
        QCOMPARE(cells.at(415).toString(), slot + 1 == 7 ? QStringLiteral("校验失败") : QStringLiteral("正常"));
        QCOMPARE(cells.at(416).toInt(), slot + 1);
        QCOMPARE(cells.at(417).toInt(), 1);
        QCOMPARE(cells.at(418).toInt(), slot + 1);
        const RegisterVector words = own.record(l, 1, slot);
        // Takes fields 0, 7, 14 and so on; with 414 fields the last step lands on 413, the final
        // one.
        for (int f = 0; f < l.fields.size(); f += 7) {
            // Every digit: the cell reads back as the float the meter sent.
            QCOMPARE(float(cells.at(f + 1).toDouble()), float(fieldFromWords(l.fields.at(f), words)));
        }
        ++row;
    }

    // The CSV beside it holds the same table, as Python's csv reads it.
    const CsvReadBack csv = readCsvWithPython(dir.filePath(QStringLiteral("records.csv")));
    QVERIFY(csv.read);
    QVERIFY(csv.bom);
    QCOMPARE(csv.rows.size(), rows.size());
    QCOMPARE(csv.rows.at(0).toArray(), header);
    for (int r = 1; r < rows.size(); ++r) {
        const QJsonArray fields = csv.rows.at(r).toArray();
        const QJsonArray cells = rows.at(r).toArray();
        QCOMPARE(fields.size(), cells.size());
        for (int c = 0; c < cells.size(); ++c) {
            // CSV has only text, so numeric cells are compared as numbers, whatever their
            // spelling. An empty sheet cell arrives as null, whose toString() is empty and matches
            // an empty CSV field.
            if (cells.at(c).isDouble())
                QCOMPARE(fields.at(c).toString().toDouble(), cells.at(c).toDouble());
            else
                QCOMPARE(fields.at(c).toString(), cells.at(c).toString());
        }
    }
}

void TstRecords::faultsThenContinue_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("cancelAt");   // progress step at which the operator cancels, 0: never
    // Every row must name a seed, because the test takes the word after "--seed" for its reference
    // simulator. Without it indexOf gives -1, and the first option of the row would be passed as
    // the seed.
    QTest::newRow("exceptions, seed 5") << QStringList{"--exception-rate", "0.08", "--seed", "5"} << 0;
    QTest::newRow("exceptions, seed 11") << QStringList{"--exception-rate", "0.08", "--seed", "11"} << 0;
    QTest::newRow("connection closed") << QStringList{"--disconnect-after", "90", "--seed", "5"} << 0;
    QTest::newRow("cancelled at step 37") << QStringList{"--seed", "5"} << 37;
}

// However often the read stops (exceptions after the second try, a closed connection, the
// operator's cancel), continuing it ends with every record once, equal to what a
// simulator of the same seed without faults holds.
void TstRecords::faultsThenContinue()
{
    QFETCH(QStringList, faults);
    QFETCH(int, cancelAt);
    const int records = 20;
    const QStringList store{"--records", QString::number(records), "--bad-checksum", "6"};
    SimProcess sim;
    QVERIFY(sim.start(QStringList{"--port", "0"} + store + faults));
    SimProcess reference;
    // Same seed and same store, but none of the fault options: the final comparison needs a meter
    // whose replies are not themselves cut off by exceptions or a closed connection.
    QVERIFY(reference.start(QStringList{"--port", "0", "--seed", faults.value(faults.indexOf(QStringLiteral("--seed")) + 1)} + store));
    RecordWindow w;
    w.window->session()->recordRead()->setRetryPause(20);
    w.connectTcp(QStringLiteral("5560"), sim.port());
    MeterSession* s = w.window->session();
    // The device information may meet an exception too: the sequence's end is enough.
    QTRY_VERIFY_WITH_TIMEOUT(s->isOpen() && !s->isInitialising() && !s->exclusive(), kReadTimeoutMs);
    bool cancelled = false;
    QObject::connect(w.window->session()->recordRead(), &RecordRead::progress, w.window.get(), [&](int done, int) {
        // The flag limits this to one cancel; continued reads report progress too and would
        // otherwise be cancelled again. The test uses >= so that a step count that jumps past the
        // mark still triggers it.
        if (cancelAt > 0 && !cancelled && done >= cancelAt) {
            cancelled = true;
            w.panelButton("recCancelBtn")->click();
        }
    });
    QVERIFY(w.startRead(true));
    int continued = 0;
    const QStringList ends{QStringLiteral("读取完成"), QStringLiteral("读取中止"), QStringLiteral("连接已断开")};
    QString end = w.waitPageText(ends);
    // The limit of 40 keeps a read that never completes from looping forever; the text comparison
    // after the loop then fails.
    while (!end.startsWith(QStringLiteral("读取完成")) && continued < 40) {
        QVERIFY2(!end.isEmpty(), "the read did not end");
        // Whatever is shown so far is whole and the meter's: no record without data, none twice.
        QCOMPARE(w.panel()->countOf(RecordNoData), 0);
        // Nothing in this test reconnects. After a closed connection the window does so by itself,
        // and the read may go on only once the link is open and the start-up sequence is over.
        QTRY_VERIFY_WITH_TIMEOUT(s->isOpen() && !s->isInitialising() && !s->exclusive(), kReadTimeoutMs);
        QVERIFY(w.waitIdle());
        QPushButton* more = w.panelButton("recContinueBtn");
        if (!more->isEnabled()) {
            // Stopped before the first page: nothing to go on from, read again.
            QVERIFY(w.panel()->recordCount() == 0);
            w.pageTexts.clear();
            QVERIFY(w.startRead(true));
        } else {
            // Cleared before the click, so that the list holds only texts of the continued read.
            w.pageTexts.clear();
            more->click();
        }
        ++continued;
        end = w.waitPageText(ends);
    }
    // The number here comes from the panel itself, so this only ties the text to what is held.
    // That it is 20 follows from the checks below: 19 good records, one bad, and the count given
    // to compareWithSimulator.
    QCOMPARE(end, QStringLiteral("读取完成: 共 %1 条").arg(w.panel()->recordCount()));
    // Proves that the cancel really interrupted the read; otherwise the row could pass without
    // testing a continuation.
    if (cancelAt > 0)
        QVERIFY(continued >= 1);
    RecordPanel* p = w.panel();
    QCOMPARE(p->countOf(RecordChecksumOk), records - 1);
    QCOMPARE(int(p->heldStatus(5)), int(RecordChecksumBad));
    OwnReader own;
    QVERIFY(own.open(reference.port()));
    compareWithSimulator(w, own, layout5560(), records);
}

// The same read over a serial line: the simulator has one end of the pty pair and the window the
// other. The pair must be up first, since both are given its device names.
void TstRecords::readOverSerial()
{
    SocatPtyPair pty;
    if (!pty.start())
        LANTUO_SKIP_MISSING_PEER(qPrintable(pty.errorString()));
    SimProcess sim;
    QVERIFY(sim.start({"--serial", pty.secondDevice(), "--baud", "115200", "--records", "100", "--bad-checksum", "90"}));
    RecordWindow w;
    w.connectSerial(QStringLiteral("5560"), pty.firstDevice());
    QVERIFY(w.waitConnected());
    QVERIFY(w.startRead(true));
    QCOMPARE(w.waitReadEnd(), QStringLiteral("读取完成: 共 100 条"));
    // 75 records are on page 1 and 25 on page 2. After the probe on page 1, page 2 is read first.
    QCOMPARE(switchedPagesOf(*w.serialLog), (QList<int>{1, 2, 1}));
    QCOMPARE(w.panel()->countOf(RecordChecksumOk), 99);
    // Record 90 is in slot 89, on page 2 at index 14.
    QCOMPARE(int(w.panel()->heldStatus(89)), int(RecordChecksumBad));
    // Records 76 to 100 are read before 1 to 75, yet the panel must hold them in ascending order.
    for (int i = 0; i < 100; ++i)
        QCOMPARE(w.panel()->heldSequence(i), i + 1);
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_MAIN(TstRecords)
#include "tst_records.moc"
