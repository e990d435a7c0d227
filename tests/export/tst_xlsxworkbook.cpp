// Typed cells, several sheets and CSV, read back by readers other than ours:
// openpyxl, LibreOffice (converted to flat ODF) and Python's csv module.

#include "csvwriter.h"
#include "testenv.h"
#include "xlsxworkbook.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Three minutes, since the same limit covers the LibreOffice conversion of the long workbook.
constexpr int kProcessTimeoutMs = 180000;
// A multiple of 3, so the last row has index 14999, and 14999 % 3 = 2 makes it a copy of the third
// row. libreOfficeTypedCells counts on that for its last three values.
constexpr int kLongRows = 15000;

// Every sheet as [title, rows]; a cell as [type, text]: floats as repr (the shortest
// round trip), datetimes as ISO 8601 with milliseconds.
const char kOpenpyxlScript[] = R"(
import sys, json, datetime, openpyxl
def cell(v):
    if v is None: return None
    if isinstance(v, datetime.datetime): return ['datetime', v.isoformat(timespec='milliseconds')]
    if isinstance(v, (int, float)): return ['number', repr(float(v))]
    return [type(v).__name__, v]
wb = openpyxl.load_workbook(sys.argv[1])
print(json.dumps([[ws.title, [[cell(v) for v in row] for row in ws.iter_rows(values_only=True)]]
                  for ws in wb.worksheets]))
)";

// Decoding with utf-8-sig drops the byte order mark, which is therefore tested on the raw bytes.
// splitlines(True) keeps the line ends, so the csv reader can put a quoted text with a line feed
// in it back together.
const char kCsvScript[] = R"(
import sys, json, csv
raw = open(sys.argv[1], 'rb').read()
text = raw.decode('utf-8-sig')
print(json.dumps({'bom': raw.startswith(b'\xef\xbb\xbf'), 'crlf': raw.count(b'\r\n'),
                  'rows': list(csv.reader(text.splitlines(True)))}))
)";

// On a timeout or a non-zero exit code this warns and returns an empty array. That parses to an
// empty JSON document, so the caller's first comparison of size or content fails.
QByteArray runPython(const char *script, const QString &file)
{
    QProcess p;
    p.start(TestEnv::debianPython(), {QStringLiteral("-c"), QString::fromLatin1(script), file});
    if (!p.waitForFinished(kProcessTimeoutMs) || p.exitCode() != 0) {
        qWarning("python failed: %s", p.readAllStandardError().constData());
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

// The 250 ms show whether fractions of a second survive the export.
const QDateTime kStart(QDate(2024, 5, 1), QTime(10, 0, 0, 250));

// Row 0 holds one cell of every kind; row 1 has gaps, so that the cells after them
// must land in their own columns. Rows after the third repeat the three.
XlsxTable typedTable(qint64 rowCount = 3)
{
    XlsxTable t;
    t.sheetName = QStringLiteral("采样");
    t.headers = QStringList{QStringLiteral("时间"), QStringLiteral("123"), QStringLiteral("电压 (V)"),
                            QStringLiteral("1e3"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    t.columnWidths = {24};
    t.rowCount = rowCount;
    // A row's content depends on its index alone, so exports of the same table can be compared and
    // rows can be asked for repeatedly.
    t.rowAt = [](qint64 i, XlsxRow &row) {
        i %= 3;
        if (i == 0) {
            row.addDateTime(kStart);
            // The sum is 0.30000000000000004 as a double; it takes 17 digits to read back the
            // same, and a shorter form would give 0.3.
            row.addNumber(0.1 + 0.2);
            row.addNumber(1234567.891234567);
            row.addText(QStringLiteral("001"));
            row.addText(QStringLiteral("=1+1"));
            // A workbook has no number for NaN, so the readers are expected to find the text
            // "NaN".
            row.addNumber(qQNaN());
            // The sign of the zero is expected to be lost: openpyxl reads 0.0 and the CSV holds 0.
            row.addNumber(-0.0);
        } else if (i == 1) {
            row.addDateTime(kStart.addMSecs(1));
            row.addEmpty();
            // The smallest positive double; rounding it down would leave 0.
            row.addNumber(5e-324);
            row.addEmpty();
            row.addEmpty();
            row.addText(QStringLiteral("a,\"b\"\nc"));
            // The formats differ here: the workbook turns the text into the number 230.5, the CSV
            // keeps it as 0230.50.
            row.addAuto(QStringLiteral("0230.50"));
        } else {
            // The last millisecond of the year. A date cell is a count of days with a fraction, so
            // careless rounding would carry this into the next day.
            row.addDateTime(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999)));
            row.addNumber(4294967295.0);
            // The row ends after three of the seven columns, which covers rows shorter than the
            // header.
            row.addNumber(-1.5e300);
        }
        return true;
    };
    return t;
}

// Builds an expected cell in the same [type, text] shape that the openpyxl script prints.
QJsonArray cell(const char *type, const QString &text)
{
    return QJsonArray{QString::fromLatin1(type), text};
}

} // namespace

class TestXlsxWorkbook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void openpyxlTypedCells();
    void libreOfficeTypedCells();
    void sheets();
    void sheetName_data();
    void sheetName();
    void storedEqualsDeflated();
    void csvReadBack();
    void replacedFileKeepsLinkAndMode();

private:
    QTemporaryDir m_dir;
    // Written in initTestCase with three rows and read by openpyxlTypedCells.
    QString m_typed;
    // The same kinds of row, kLongRows of them, converted by libreOfficeTypedCells.
    QString m_long;
};

void TestXlsxWorkbook::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_typed = m_dir.filePath(QStringLiteral("typed.xlsx"));
    QVERIFY(writeXlsxWorkbook(m_typed, {typedTable()}).ok());
    // Long enough for a sheet of several deflated pieces.
    m_long = m_dir.filePath(QStringLiteral("long.xlsx"));
    QVERIFY(writeXlsxWorkbook(m_long, {typedTable(kLongRows)}).ok());
}

void TestXlsxWorkbook::openpyxlTypedCells()
{
    const QJsonArray book = QJsonDocument::fromJson(runPython(kOpenpyxlScript, m_typed)).array();
    QCOMPARE(book.size(), 1);
    QCOMPARE(book[0].toArray()[0].toString(), QStringLiteral("采样"));
    const QJsonArray rows = book[0].toArray()[1].toArray();
    // The header and three data rows.
    QCOMPARE(rows.size(), 4);
    const QJsonArray header = rows[0].toArray();
    QCOMPARE(header[1].toArray(), cell("str", "123"));   // a header stays text
    QCOMPARE(header[3].toArray(), cell("str", "1e3"));
    const QJsonArray first = rows[1].toArray();
    // The script prints datetimes to the millisecond, so an error of 1 ms shows up here or in the
    // next row, which is stamped 1 ms later.
    QCOMPARE(first[0].toArray(), cell("datetime", "2024-05-01T10:00:00.250"));
    QCOMPARE(first[1].toArray(), cell("number", "0.30000000000000004"));
    QCOMPARE(first[2].toArray(), cell("number", "1234567.891234567"));
    QCOMPARE(first[3].toArray(), cell("str", "001"));
    QCOMPARE(first[4].toArray(), cell("str", "=1+1"));   // text, never a formula
    QCOMPARE(first[5].toArray(), cell("str", "NaN"));
    QCOMPARE(first[6].toArray(), cell("number", "0.0"));
    const QJsonArray second = rows[2].toArray();
    QCOMPARE(second[0].toArray(), cell("datetime", "2024-05-01T10:00:00.251"));
    // A gap reaches openpyxl as None and the JSON as null, unlike an empty text, which would be a
    // pair.
    QVERIFY(second[1].isNull());
    QCOMPARE(second[2].toArray(), cell("number", "5e-324"));
    QVERIFY(second[3].isNull() && second[4].isNull());
    QCOMPARE(second[5].toArray(), cell("str", "a,\"b\"\nc"));
    QCOMPARE(second[6].toArray(), cell("number", "230.5"));
    const QJsonArray third = rows[3].toArray();
    QCOMPARE(third[0].toArray(), cell("datetime", "2024-12-31T23:59:59.999"));
    QCOMPARE(third[1].toArray(), cell("number", "4294967295.0"));
    QCOMPARE(third[2].toArray(), cell("number", "-1.5e+300"));
}

// LibreOffice reads each cell's type and place: dates as dates, numbers as numbers,
// the gaps as gaps, the texts (NaN, "001", the formula-like text) as texts.
void TestXlsxWorkbook::libreOfficeTypedCells()
{
    // A profile of its own keeps the conversion apart from a LibreOffice that is already running,
    // which would otherwise take over the command, and from the user's settings.
    QTemporaryDir profile(QDir::temp().filePath(QStringLiteral("lantuo-lo-XXXXXX")));
    QVERIFY(profile.isValid());
    const QString outDir = m_dir.filePath(QStringLiteral("converted"));
    QProcess lo;
    lo.start(QStringLiteral("soffice"), {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(),
                                         "--headless", "--convert-to", "fods", "--outdir", outDir, m_long});
    QVERIFY(lo.waitForFinished(kProcessTimeoutMs) && lo.exitCode() == 0);
    QFile fods(QDir(outDir).filePath(QStringLiteral("long.fods")));
    QVERIFY(fods.open(QIODevice::ReadOnly));
    QXmlStreamReader r(fods.readAll());
    QStringList seen;   // "row/column type value" of the first table's typed cells
    // Starts before the header, so that the header becomes row 0 and the data rows count from 1.
    int row = -1;
    int column = 0;
    int tables = 0;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = r.attributes();
        if (r.qualifiedName() == QLatin1String("table:table"))
            ++tables;
        // Elements of later tables are passed over; the counter rises at each table's start tag.
        if (tables != 1)
            continue;
        if (r.qualifiedName() == QLatin1String("table:table-row")) {
            // Equal neighbouring rows may be stored once with a repeat count, and the index then
            // stands for the last of them: after row 4, a group of 3 gives 7. A missing attribute
            // converts to 0, which qMax raises to 1.
            row += row < 0 ? 1 : qMax(1, a.value(QLatin1String("table:number-rows-repeated")).toInt());
            column = 0;
        } else if (r.qualifiedName() == QLatin1String("table:table-cell")) {
            const QString type = a.value(QLatin1String("office:value-type")).toString();
            if ((row >= 1 && row <= 3) || row == kLongRows) {
                // Text cells are left out of the list, and that still tests them: if "001" or NaN
                // were read as a number, an extra entry would break the comparison.
                if (type == QLatin1String("float") || type == QLatin1String("date"))
                seen << QStringLiteral("%1/%2 %3 %4").arg(row).arg(column).arg(type,
                           a.value(type == QLatin1String("date") ? "office:date-value" : "office:value").toString());
            }
            // Neighbouring gaps may also be stored as one cell with a repeat count. In row 2 the
            // gap at column 3 with a count of 2 moves on to column 5, so the number after the text
            // still lands at 2/6.
            column += qMax(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
        }
    }
    // Its flat ODF keeps 15 digits and centiseconds, so values are compared to that.
    const QStringList expected = {"1/0 date 2024-05-01T10:00:00.25", "1/1 float 0.3", "1/2 float 1234567.89123457",
                                  "1/6 float 0", "2/0 date 2024-05-01T10:00:00.25", "2/2 float 5E-324",
                                  "2/6 float 230.5", "3/0 date 2024-12-31T23:59:59.99", "3/1 float 4294967295",
                                  "3/2 float -1.5E+300",
                                  // the last row, a copy of the third, from the last deflated piece
                                  QStringLiteral("%1/0 date 2024-12-31T23:59:59.99").arg(kLongRows),
                                  QStringLiteral("%1/1 float 4294967295").arg(kLongRows),
                                  QStringLiteral("%1/2 float -1.5E+300").arg(kLongRows)};
    QCOMPARE(seen, expected);
}

// Several tables, each on its sheet, in order; a long one continues on the next sheet.
void TestXlsxWorkbook::sheets()
{
    // The name is copied into the row callback, because the callback is called after this lambda
    // has returned.
    auto numbers = [](const QString &name, int rows) {
        XlsxTable t;
        t.sheetName = name;
        t.headers = QStringList{QStringLiteral("次数"), QStringLiteral("值")};
        t.rowCount = rows;
        t.rowAt = [name](qint64 i, XlsxRow &row) {
            row.addNumber(double(i + 1));
            row.addText(name);
            return true;
        };
        return t;
    };
    const QString file = m_dir.filePath(QStringLiteral("sheets.xlsx"));
    QVERIFY(writeXlsxWorkbook(file, {numbers(QStringLiteral("谐波"), 2), numbers(QStringLiteral("汇总"), 0),
                                     numbers(QStringLiteral("谐波"), 1), numbers(QStringLiteral("a/b:c?"), 3)})
                .ok());
    const QJsonArray book = QJsonDocument::fromJson(runPython(kOpenpyxlScript, file)).array();
    QStringList titles;
    QList<int> rowCounts;
    for (const QJsonValue &s : book) {
        titles << s.toArray()[0].toString();
        rowCounts << s.toArray()[1].toArray().size();
    }
    // The second 谐波 gets a number because two sheets may not share a name, and the characters / :
    // ? each become an underscore.
    QCOMPARE(titles, (QStringList{"谐波", "汇总", "谐波 (2)", "a_b_c_"}));
    // The header row is counted too, so the table without data still gives 1.
    QCOMPARE(rowCounts, (QList<int>{3, 1, 2, 4}));
    // The replacement concerns the sheet's name alone: the cell in the third data row keeps the
    // text as given.
    QCOMPARE(book[3].toArray()[1].toArray()[3].toArray()[1].toArray(), cell("str", "a/b:c?"));

    // No table at all still gives a workbook a spreadsheet opens: one empty sheet.
    const QString none = m_dir.filePath(QStringLiteral("none.xlsx"));
    QVERIFY(writeXlsxWorkbook(none, {}).ok());
    QJsonArray oneEmptySheet;   // appended: a braced single array would be copied, not nested
    oneEmptySheet.append(QJsonArray{QStringLiteral("电能数据"), QJsonArray()});
    QCOMPARE(QJsonDocument::fromJson(runPython(kOpenpyxlScript, none)).array(), oneEmptySheet);
}

void TestXlsxWorkbook::sheetName_data()
{
    QTest::addColumn<QString>("wanted");
    // Which piece of a continued table the sheet holds, counted from 1; from 2 on the number goes
    // into the name.
    QTest::addColumn<int>("part");
    // Names already used in the workbook, which the result must avoid.
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "" << 1 << QStringList() << "电能数据";
    QTest::newRow("forbidden characters") << "[a]:*?/\\" << 1 << QStringList() << "_a______";
    // An apostrophe is refused at either end of a sheet name but allowed inside, so the middle one
    // stays.
    QTest::newRow("apostrophes at the ends") << "'x'y'" << 1 << QStringList() << "_x'y_";
    QTest::newRow("continuation") << "电能数据" << 2 << QStringList{"电能数据"} << "电能数据 (2)";
    // Sheet names that differ only in case count as the same.
    QTest::newRow("taken, any case") << "Data" << 1 << QStringList{"DATA"} << "Data (2)";
    QTest::newRow("reserved") << "history" << 1 << QStringList() << "history (2)";
    QTest::newRow("cut to 31") << QString(40, 'x') << 1 << QStringList() << QString(31, 'x');
    // The suffix " (3)" takes 4 of the 31 characters, which leaves 27 for the name.
    QTest::newRow("cut before the suffix") << QString(40, 'x') << 3 << QStringList() << QString(27, 'x') + " (3)";
    // The emoji takes two UTF-16 units, 32 in all. A plain cut at 31 would keep half of it, so the
    // whole character goes and 30 remain.
    QTest::newRow("no half surrogate") << QString(30, 'x') + QStringLiteral("\U0001F600") << 1 << QStringList()
                                       << QString(30, 'x');
}

void TestXlsxWorkbook::sheetName()
{
    QFETCH(QString, wanted);
    QFETCH(int, part);
    QFETCH(QStringList, taken);
    QFETCH(QString, name);
    QCOMPARE(xlsxSheetName(wanted, part, taken), name);
}

// The two containers hold the same parts, byte for byte, as Python's zipfile reads them.
void TestXlsxWorkbook::storedEqualsDeflated()
{
    XlsxTable t = typedTable();
    t.rowCount = 40000;
    const XlsxRowSource typed = typedTable().rowAt;
    t.rowAt = [typed](qint64 i, XlsxRow &row) { return typed(i % 3, row); };
    const QString deflated = m_dir.filePath(QStringLiteral("same-deflated.xlsx"));
    const QString stored = m_dir.filePath(QStringLiteral("same-stored.xlsx"));
    XlsxOptions options;
    // The stored workbook below reuses these options, so the two exports differ in compression
    // alone.
    options.threads = 3;
    QVERIFY(writeXlsxWorkbook(deflated, {t}, options).ok());
    options.compressed = false;
    QVERIFY(writeXlsxWorkbook(stored, {t}, options).ok());
    // The content repeats every three rows and deflates well; a ratio below 4 would suggest that
    // compression was not applied.
    QVERIFY(QFileInfo(stored).size() > 4 * QFileInfo(deflated).size());
    QProcess p;
    // testzip returns None when the checksums of the entries hold. The two lists are the
    // compression methods in use, 8 for deflate and 0 for stored.
    p.start(TestEnv::debianPython(), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, zipfile
a, b = (zipfile.ZipFile(p) for p in sys.argv[1:])
print(a.testzip(), b.testzip(), a.namelist() == b.namelist(),
      all(a.read(n) == b.read(n) for n in a.namelist()),
      sorted({i.compress_type for i in a.infolist()}), sorted({i.compress_type for i in b.infolist()}))
)"), deflated, stored});
    QVERIFY(p.waitForFinished(kProcessTimeoutMs));
    // The exit code is not looked at, since a script that fails before printing gives an empty
    // output and does not match.
    QCOMPARE(p.readAllStandardOutput(), QByteArray("None None True True [8] [0]\n"));
}

void TestXlsxWorkbook::csvReadBack()
{
    const QString file = m_dir.filePath(QStringLiteral("typed.csv"));
    QVERIFY(writeCsv(file, typedTable()).ok());
    const QJsonObject seen = QJsonDocument::fromJson(runPython(kCsvScript, file)).object();
    QVERIFY(seen.value("bom").toBool());
    QCOMPARE(seen.value("crlf").toInt(), 4);   // the line feed inside the quoted text is no line end
    const QJsonArray rows = seen.value("rows").toArray();
    QCOMPARE(rows.size(), 4);
    auto texts = [](const QJsonValue &v) {
        QStringList out;
        for (const QJsonValue &c : v.toArray())
            out << c.toString();
        return out;
    };
    QCOMPARE(texts(rows[0]), (QStringList{"时间", "123", "电压 (V)", "1e3", "x", "y", "z"}));
    // The formula-like text gains a leading apostrophe, so that a spreadsheet opening the CSV does
    // not calculate it. "001" is left as it is.
    QCOMPARE(texts(rows[1]), (QStringList{"2024-05-01T10:00:00.250", "0.30000000000000004", "1234567.891234567",
                                          "001", "'=1+1", "NaN", "0"}));
    // Gaps become empty fields, which keeps the later values in their columns.
    QCOMPARE(texts(rows[2]), (QStringList{"2024-05-01T10:00:00.251", "", "5e-324", "", "", "a,\"b\"\nc", "0230.50"}));
    // Three fields and no trailing separators: the short row is not padded to seven. The negative
    // number gets no apostrophe, although it starts with a minus sign.
    QCOMPARE(texts(rows[3]), (QStringList{"2024-12-31T23:59:59.999", "4294967295", "-1.5e+300"}));
}

// The new file takes the old one's place: a link to it stays a link, its
// permissions stay as they were.
void TestXlsxWorkbook::replacedFileKeepsLinkAndMode()
{
    const QString real = m_dir.filePath(QStringLiteral("real.xlsx"));
    const QString link = m_dir.filePath(QStringLiteral("link.xlsx"));
    QVERIFY(writeXlsxWorkbook(real, {typedTable()}).ok());
    // This is mode 0640, chosen with no rights for others so that a file created with common
    // default permissions would differ.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(real, mode));
    QVERIFY(QFile::link(real, link));
    const qint64 before = QFileInfo(real).size();
    XlsxTable t = typedTable();
    // One row instead of three makes the new file smaller, so the size of the real file shows that
    // the export through the link reached it.
    t.rowCount = 1;
    QVERIFY(writeXlsxWorkbook(link, {t}).ok());
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo(real).size() < before);
    // The hexadecimal digits stand for owner, user, group and other; the mask clears the second.
    const QFileDevice::Permissions ownerGroupOther(0x7077);   // not the "user" bits, which repeat one of them
    QCOMPARE(QFileInfo(real).permissions() & ownerGroupOther, mode);
    // A leftover temporary file would be hidden, so QDir::Hidden is needed for the pattern to find
    // it.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestXlsxWorkbook)
#include "tst_xlsxworkbook.moc"
