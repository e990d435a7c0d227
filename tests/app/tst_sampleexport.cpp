/*
 * Drives the sampling page against a simulated meter, exports the rows it took and compares the
 * written files with the page's own table. A save handler stands in for the file dialog: it
 * records what was asked and returns the next queued path. The workbook is read back by openpyxl
 * and, in the Chinese case, by LibreOffice, and the CSV beside it by Python's csv module, so the
 * export is judged by programs that share no code with it. The other tests cover an export with no
 * rows, a cancelled one and one into a missing folder.
 */
#include "tst_sampling_support.h"

#include "childprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTemporaryDir>

using namespace SingleMeter;
using namespace Sampling;

namespace {
const QString kInfoDone = QStringLiteral("设备信息读取完成");

// openpyxl reads the workbook: the sheet's name and every cell with its Python type;
// a date-time as its text to the nearest millisecond.
const char kReader[] = R"(
import datetime, json, sys, openpyxl
def cell(v):
    if isinstance(v, datetime.datetime):
        v = v + datetime.timedelta(microseconds=500)
        return ["datetime", v.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (v.microsecond // 1000)]
    return [type(v).__name__, v]
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
rows = [[cell(c.value) for c in row] for row in ws.iter_rows()]
print(json.dumps({"sheets": len(wb.worksheets), "title": ws.title, "rows": rows}))
)";

// Python's csv module reads the CSV beside the workbook (the BOM taken off by utf-8-sig).
const char kCsvReader[] = R"(
import csv, json, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    print(json.dumps(list(csv.reader(f))))
)";

// A timeout, a non-zero exit or output that is not JSON gives an empty array, which the caller's
// row count check then reports.
QJsonArray readCsvWithPython(const QString& path)
{
    ChildProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kCsvReader), path});
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(py.readAllStandardOutput()).array();
}

// Each cell arrives as a pair of type name and value, so callers index [0] for the type and [1]
// for the value.
QJsonObject readWithOpenpyxl(const QString& path)
{
    ChildProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kReader), path});
    if (!py.waitForFinished(60000) || py.exitCode() != 0) {
        // The caller sees only an empty object, whose sheet count reads as 0; the Python traceback
        // here tells why.
        qWarning() << py.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// LibreOffice opens the workbook and saves its sheet as UTF-8 CSV; the cells as lines
// of fields. Our texts hold no commas or quotes, so a plain split reads them.
QVector<QStringList> readWithLibreOffice(const QString& path, const QString& outDir)
{
    // A profile of its own keeps this run apart from a LibreOffice already open on the desktop. It
    // is declared before the process, so the folder is removed only after the process object is
    // gone.
    QTemporaryDir profile;
    ChildProcess office;
    // The filter numbers are the comma (44) and the double quote (34) as character codes, then
    // LibreOffice's number for UTF-8 (76).
    office.start(QStringLiteral("soffice"),
                 {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(), "--headless",
                  "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", outDir, path});
    if (!office.waitForFinished(180000) || office.exitCode() != 0)
        return {};
    // LibreOffice names its output after the input: samples.xlsx becomes samples.csv in outDir.
    QFile csv(QDir(outDir).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".csv")));
    if (!csv.open(QIODevice::ReadOnly))
        return {};
    QVector<QStringList> lines;
    for (const QString& line : QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << line.trimmed().split(QLatin1Char(','));
    return lines;
}
} // namespace

class TstSampleExport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void exportedRowsEqualTable_data();
    void exportedRowsEqualTable();
    void nothingToExport();
    void cancelledAndFailedExport();

private:
    // Connects to a simulator, samples a few rows and stops.
    void sampleRows(Window& w, Page& page, Simulator& sim, const QString& model);
    // Save requests in the order they came; a refused export must leave this empty.
    QList<UserPrompt::SaveRequest> m_saves;
    // Paths the handler hands out, first in first out. With none queued it returns an empty
    // string, which the export takes as a cancel.
    QStringList m_answers;
};

void TstSampleExport::init()
{
    m_saves.clear();
    m_answers.clear();
    UserPrompt::setSaveHandler([this](QWidget*, const UserPrompt::SaveRequest& r) {
        m_saves.append(r);
        return m_answers.isEmpty() ? QString() : m_answers.takeFirst();
    });
}

// The handler captures this object, so it must not outlive the test. The language is reset here
// because a failed check returns early from an English run.
void TstSampleExport::cleanup()
{
    UserPrompt::setSaveHandler({});
    setEnglish(false);
}

void TstSampleExport::sampleRows(Window& w, Page& page, Simulator& sim, const QString& model)
{
    // Port 0 lets the system pick a free port, which sim.port() then reports.
    QVERIFY(sim.start({"--port", "0", "--model", model}));
    w.connectTcp(model, sim.port());
    // Translated at run time, as the caller may already have switched to English.
    QVERIFY(w.waitForStatus(translate("设备信息读取完成")));
    startSampling(w, page, 0);
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 4, kSequenceTimeoutMs);
    page.startStop->click();
    // Stopping can leave requests on the link. Once none is pending the rows stand still, and the
    // caller can compare them with the files.
    QTRY_COMPARE_WITH_TIMEOUT(w.link()->pendingCount(), 0, kSequenceTimeoutMs);
}

void TstSampleExport::exportedRowsEqualTable_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("model");
    QTest::newRow("Chinese 5560") << false << "5560";
    QTest::newRow("English 5340A") << true << "5340A";
}

void TstSampleExport::exportedRowsEqualTable()
{
    QFETCH(bool, english);
    QFETCH(QString, model);
    // The catalogue must be loaded before the switch, and the switch comes before the window is
    // built.
    if (english) {
        QVERIFY(!loadCatalog(QString()).isEmpty());
        setEnglish(true);
    }
    Simulator sim;
    Window w;
    Page page(w);
    sampleRows(w, page, sim, model);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("samples.xlsx"));
    // Queued before the click, because an empty queue would make the export a cancelled one.
    m_answers << path;
    page.exportBtn->click();

    QCOMPARE(m_saves.size(), 1);
    QCOMPARE(m_saves[0].caption, english ? QStringLiteral("Export") : QStringLiteral("导出 Excel"));
    QCOMPARE(m_saves[0].filter, english ? QStringLiteral("Excel Files (*.xlsx)") : QStringLiteral("Excel 文件 (*.xlsx)"));
    // The suggested name ends in eight digits, an underscore and six digits, as in
    // 召测数据_20240501_103000.xlsx.
    const QString pattern = english ? QStringLiteral("/Logged Data_\\d{8}_\\d{6}\\.xlsx$") : QStringLiteral("/召测数据_\\d{8}_\\d{6}\\.xlsx$");
    QVERIFY2(QRegularExpression(pattern).match(m_saves[0].path).hasMatch(), qPrintable(m_saves[0].path));
    const int rows = page.rowCount();
    const QString done = english ? QStringLiteral("Exported %1 groups to %2") : QStringLiteral("已导出 %1 组到 %2");
    QVERIFY(w.statuses.contains(done.arg(rows).arg(path)));

    const QJsonObject book = readWithOpenpyxl(path);
    QCOMPARE(book.value("sheets").toInt(), 1);
    QCOMPARE(book.value("title").toString(), english ? QStringLiteral("Electrical Data") : QStringLiteral("电能数据"));
    const QJsonArray sheet = book.value("rows").toArray();
    // One header row plus the samples: 4 rows on the page make 5 in the sheet.
    QCOMPARE(sheet.size(), rows + 1);
    const QStringList headers = page.headers();
    QCOMPARE(headers.value(0), english ? QStringLiteral("Time") : QStringLiteral("时间"));
    // The 5560 puts the unit before the quantity; the 5340A has the plain name.
    QVERIFY(english ? headers.contains(QStringLiteral("Voltage (V)"))
                    : headers.contains(QStringLiteral("第1单元电压 (V)")));
    const QJsonArray head = sheet[0].toArray();
    QCOMPARE(head.size(), headers.size());
    for (int c = 0; c < headers.size(); ++c)
        QCOMPARE(head[c].toArray()[1].toString(), headers[c]);
    for (int r = 0; r < rows; ++r) {
        const QStringList table = page.exactRow(r);
        const QJsonArray cells = sheet[r + 1].toArray();
        QCOMPARE(cells.size(), table.size());
        // A real date-time, to the millisecond of the table's time.
        QCOMPARE(cells[0].toArray()[0].toString(), QStringLiteral("datetime"));
        // A workbook keeps a time as a fraction of a day, so it can come back microseconds off.
        // The reader adds 500 µs and cuts: .249999 becomes .250.
        QCOMPARE(cells[0].toArray()[1].toString(), table[0]);
        for (int c = 1; c < table.size(); ++c) {
            const QJsonArray cell = cells[c].toArray();
            const QString type = cell[0].toString();
            // openpyxl gives a whole number such as 50 as int, so both types pass; a number stored
            // as text would be str and fail.
            QVERIFY2(type == QLatin1String("float") || type == QLatin1String("int"), qPrintable(type));
            // Every digit the meter sent: the same float, not six digits of it.
            QCOMPARE(float(cell[1].toDouble()), table[c].toFloat());
        }
    }

    // The CSV beside it: the same headers, ISO times with ms, the same floats.
    const QJsonArray csv = readCsvWithPython(dir.filePath(QStringLiteral("samples.csv")));
    QCOMPARE(csv.size(), rows + 1);
    for (int c = 0; c < headers.size(); ++c)
        QCOMPARE(csv[0].toArray()[c].toString(), headers[c]);
    for (int r = 0; r < rows; ++r) {
        const QStringList table = page.exactRow(r);
        const QJsonArray line = csv[r + 1].toArray();
        QCOMPARE(line.size(), table.size());
        // 2024-05-01 10:30:00.250 is expected as 2024-05-01T10:30:00.250. The copy is needed
        // because replace() edits in place and the table is const.
        QCOMPARE(line[0].toString(), QString(table[0]).replace(QLatin1Char(' '), QLatin1Char('T')));
        for (int c = 1; c < table.size(); ++c)
            QCOMPARE(line[c].toString().toFloat(), table[c].toFloat());
    }

    // A second reader: the same texts and values as the table.
    if (english)
        return;
    // The conversion writes its own samples.csv over the exported one in the same folder, so the
    // CSV checks above have to come first.
    const QVector<QStringList> office = readWithLibreOffice(path, dir.path());
    QCOMPARE(office.size(), rows + 1);
    QCOMPARE(office[0], headers);
    for (int r = 0; r < rows; ++r) {
        const QStringList table = page.exactRow(r);
        QCOMPARE(office[r + 1].size(), table.size());
        QCOMPARE(office[r + 1][0], table[0]);
        for (int c = 1; c < table.size(); ++c)
            QCOMPARE(float(office[r + 1][c].toDouble()), table[c].toFloat());
    }
}

void TstSampleExport::nothingToExport()
{
    Window w;
    Page page(w);
    QVERIFY(!page.exportBtn->isEnabled());
    // click() does nothing on a disabled button, so the request is raised on the panel by name to
    // reach the check behind it.
    QMetaObject::invokeMethod(page.panel, "exportRequested");
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts[0].title, QStringLiteral("提示"));
    QCOMPARE(w.prompts[0].text, QStringLiteral("暂无采集数据"));
    // The refusal comes before a path is asked for.
    QVERIFY(m_saves.isEmpty());

    // After a clear there is nothing to export either.
    Simulator sim;
    sampleRows(w, page, sim, QStringLiteral("5340A"));
    page.clearBtn->click();
    // This click must raise the second prompt, so the button has to stay enabled after a clear.
    page.exportBtn->click();
    QCOMPARE(w.prompts.size(), 2);
    QCOMPARE(w.prompts[1].text, QStringLiteral("暂无采集数据"));
    QVERIFY(m_saves.isEmpty());
}

void TstSampleExport::cancelledAndFailedExport()
{
    Simulator sim;
    Window w;
    Page page(w);
    sampleRows(w, page, sim, QStringLiteral("5340A"));
    QTemporaryDir dir;

    // Cancelled: no file, no message.
    const QStringList before = w.statuses;
    // No answer is queued, so the handler returns an empty path.
    page.exportBtn->click();
    QCOMPARE(m_saves.size(), 1);
    QCOMPARE(w.statuses, before);
    QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // A folder that does not exist cannot take the file.
    const QString bad = dir.filePath(QStringLiteral("missing/samples.xlsx"));
    // Only the parent folder is missing; the export must report that and not create it.
    m_answers << bad;
    page.exportBtn->click();
    QCOMPARE(w.statuses.last(), QStringLiteral("导出失败: %1: 文件夹不存在").arg(bad));
    QVERIFY(!QFile::exists(bad));

    // The rows are still there for a good path.
    const QString good = dir.filePath(QStringLiteral("samples.xlsx"));
    m_answers << good;
    page.exportBtn->click();
    QCOMPARE(w.statuses.last(), QStringLiteral("已导出 %1 组到 %2").arg(page.rowCount()).arg(good));
    QCOMPARE(readWithOpenpyxl(good).value("rows").toArray().size(), page.rowCount() + 1);
}

// The Q_OBJECT class is declared in this .cpp, so its moc output has to be included here.
QTEST_MAIN(TstSampleExport)
#include "tst_sampleexport.moc"
