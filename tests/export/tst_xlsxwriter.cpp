/*
 * Tests the xlsx writer at two levels. Its small helpers (column letters, escaping, number text,
 * limits) are called directly with tables of cases, while whole workbooks are written into a
 * temporary directory and read back by unzip, openpyxl and LibreOffice run as child processes. One
 * workbook holding the cell cases is written and read by openpyxl in initTestCase; the cell tests
 * then look up references in that shared result, and LibreOffice's conversion is made on first
 * use. The last tests cover refused, failed and repeated writes, comparing the directory and the
 * old file before and after.
 */
#include "testenv.h"
#include "xlsxwriter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Three minutes, because LibreOffice's first start and openpyxl on the big workbooks can take
// longer than QProcess's default wait of 30 seconds.
const int kProcessTimeoutMs = 180000;

// What openpyxl sees in a workbook, as JSON: sheet names, row and column
// counts, column widths by letter and every non-empty cell by reference.
const char kOpenpyxlScript[] = R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is None:
            continue
        kind = 'number' if isinstance(c.value, (int, float)) else type(c.value).__name__
        cells[c.coordinate] = [kind, c.value]
# Read-only mode sizes a sheet from its dimension element alone.
ro = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]
print(json.dumps({
    'readOnlyMaxRow': ro.max_row,
    'readOnlyMaxColumn': ro.max_column,
    'sheets': wb.sheetnames,
    'maxRow': ws.max_row,
    'maxColumn': ws.max_column,
    'widths': {k: v.width for k, v in ws.column_dimensions.items() if v.customWidth},
    'cells': cells,
}))
)";

struct ProcessResult
{
    // Stays -1 when the program could not be started, ran out of time or crashed, so a check for 0
    // covers these cases too.
    int exitCode = -1;
    QByteArray out;
};

// Runs a program to its end and blocks meanwhile. Failure is reported only through the exit code;
// whatever was printed is returned either way, so callers can show it in their messages.
ProcessResult run(const QString &program, const QStringList &args)
{
    QProcess p;
    // Standard error joins standard output, which puts tracebacks into failure messages. It also
    // means that a script whose output is parsed or compared exactly must print nothing else, not
    // even a warning.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ProcessResult r;
    if (p.waitForStarted() && p.waitForFinished(kProcessTimeoutMs) && p.exitStatus() == QProcess::NormalExit)
        r.exitCode = p.exitCode();
    r.out = p.readAll();
    return r;
}

struct SeenCell
{
    QString type;    // "float" or "string"
    QString value;   // the number as stored, or the text
};

// What LibreOffice holds after converting a workbook to flat ODF: the first
// sheet's name and its non-empty cells by reference.
QHash<QString, SeenCell> readFlatOds(const QByteArray &xml, QString *sheetName)
{
    // Walks the XML once, keeping a zero-based position by hand, since ODF cells carry no
    // reference of their own. The position is turned into a reference with the writer's own
    // xlsxColumnLetters, which the columnLetters test checks against fixed values.
    QHash<QString, SeenCell> cells;
    QXmlStreamReader r(xml);
    int row = 0;
    int column = 0;
    int rowRepeat = 1;
    int tables = 0;
    // Points at the string cell being read, or is null outside one. It points into the hash, so it
    // must not outlive the next insertion; it is set anew at each typed cell and cleared at the
    // cell's end.
    SeenCell *text = nullptr;
    int paragraphs = 0;
    while (!r.atEnd()) {
        r.readNext();
        const QString name = r.qualifiedName().toString();
        const QXmlStreamAttributes a = r.attributes();
        if (r.isStartElement()) {
            if (name == QLatin1String("table:table") && ++tables == 1)
                *sheetName = a.value(QLatin1String("table:name")).toString();
            // Counting the start tags of tables limits the result to the first sheet: elements
            // before it see 0 and those of a second sheet see 2.
            if (tables != 1)
                continue;
            if (name == QLatin1String("table:table-row")) {
                column = 0;
                // A missing attribute converts to 0, which qMax turns into a single row. The
                // repeat is applied at the row's end tag, because the cells in between still
                // belong to the first of the repeated rows.
                rowRepeat = qMax(1, a.value(QLatin1String("table:number-rows-repeated")).toInt());
            } else if (name == QLatin1String("table:table-cell")) {
                const QString type = a.value(QLatin1String("office:value-type")).toString();
                // Empty cells have no value type. They are not recorded but still move the column
                // on below.
                if (!type.isEmpty()) {
                    const QString ref = xlsxColumnLetters(column + 1) + QString::number(row + 1);
                    cells[ref] = {type, a.value(QLatin1String("office:value")).toString()};
                    // Only strings collect text. For a number the paragraph holds the displayed
                    // form, while the exact value comes from the office:value attribute.
                    text = type == QLatin1String("string") ? &cells[ref] : nullptr;
                    paragraphs = 0;
                }
                // Runs of equal cells are stored as one element, so a gap of three empty cells
                // moves the position by 3 in one step. Without this, later references in the row
                // would shift left.
                column += qMax(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
            } else if (text && name == QLatin1String("text:p") && paragraphs++ > 0) {
                text->value += '\n';
            } else if (text && name == QLatin1String("text:tab")) {
                text->value += '\t';
            } else if (text && name == QLatin1String("text:line-break")) {
                text->value += '\n';
            } else if (text && name == QLatin1String("text:s")) {
                // ODF collapses runs of spaces, so extra ones are stored as an element with a
                // count; a missing count means one space.
                text->value += QString(qMax(1, a.value(QLatin1String("text:c")).toInt()), ' ');
            }
        } else if (r.isEndElement()) {
            if (name == QLatin1String("table:table-cell"))
                text = nullptr;
            else if (tables == 1 && name == QLatin1String("table:table-row"))
                row += rowRepeat;
        } else if (r.isCharacters() && text && !r.isWhitespace()) {
            text->value += r.text();
        }
    }
    return cells;
}

// Holds the characters that matter in an XML attribute plus a non-ASCII one, yet none that
// spreadsheet programs forbid in sheet names, so it must come back unchanged.
const QString kSheetName = QStringLiteral("R&D <\"表\"> it's");
const QStringList kHeaders = {QStringLiteral("时间"), QStringLiteral("A&B"), QStringLiteral("<x>"),
                              QStringLiteral("\"q\""), QStringLiteral("it's")};
// The first column with three letters: 26 single letters and 676 pairs end at ZZ, column 702, so
// 703 is AAA.
constexpr int kWideColumns = 703;

// Row 2 carries the typing cases, row 3 the texts, row 4 a row of 703 cells
// holding their own column number, row 5 a row longer than the headers.
QList<QStringList> allCaseRows()
{
    // The positions matter: addCellRows names the expected cells by reference, and the header
    // takes row 1, so entry 0 of the list is row 2. Moving or adding a case here means changing
    // the references there and the row count in openpyxlSheet.
    QStringList wide;
    for (int c = 1; c <= kWideColumns; ++c)
        wide << QString::number(c);
    // The control-character literal is split before "char" because the letter c is a hex digit and
    // would otherwise be read as part of the \x1f escape. The lone surrogate is built from a
    // QChar, as C++ does not allow one as a universal character name.
    return {
        {QStringLiteral("2024-05-01 10:00:00"), QStringLiteral("0230.50"), QStringLiteral("--"), QString(),
         QStringLiteral("0"), QStringLiteral("1e-07"), QStringLiteral("-12.5")},
        {QStringLiteral("a&b <c> \"d\" 'e'"), QStringLiteral("&lt;"), QStringLiteral("中文文本 电压 Ua"),
         QStringLiteral("bad\x01\x0b\x1f" "char"), QString(QChar(0xD800)) + QStringLiteral("x"),
         QStringLiteral("tab\there")},
        wide,
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
         QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("beyond")},
    };
}

} // namespace

// Qt Test runs the private slots in order of declaration after initTestCase, and calls each _data
// slot to supply the rows of the test with the same name. If initTestCase fails, the tests are not
// run.
class TestXlsxWriter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void columnLetters_data();
    void columnLetters();
    void escape_data();
    void escape();
    void numberText_data();
    void numberText();
    void numberTextMatchesConversion();
    void limits();

    void openpyxlSheet();
    void openpyxlCells_data();
    void openpyxlCells();
    void libreOfficeCells_data();
    void libreOfficeCells();
    void shapes_data();
    void shapes();
    void largeWorkbook_data();
    void largeWorkbook();
    void widths_data();
    void widths();

    void unopenablePath_data();
    void unopenablePath();
    void tooLargeSheetWritesNothing();
    void tallTableContinues();
    void failedWriteKeepsOldFile();
    void overwritesExistingFile();
    void rowReaderForm();
    void rowReaderTooWideKeepsOldFile();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Called from tests and from initTestCase. A failed check returns from this helper only: the
    // test is marked as failed but its remaining lines still run.
    void verifyZipTest(const QString &file);
    QJsonObject openpyxl(const QString &file);
    static void addCellRows();

    // Removed with its contents when the test object goes. Tests share it, so each uses file names
    // of its own.
    QTemporaryDir m_dir;
    QString m_allCases;
    // The script's JSON for the shared workbook, read once so that the rows of openpyxlCells need
    // no process each. It is an empty object if the script failed.
    QJsonObject m_allCasesSeen;
    QHash<QString, SeenCell> m_libreOfficeCells;
    QString m_libreOfficeSheet;
    // Set before the conversion is attempted, so a failed or hanging LibreOffice is not started
    // again for every further data row.
    bool m_libreOfficeTried = false;
};

void TestXlsxWriter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_allCases = path(QStringLiteral("all-cases.xlsx"));
    // The one width given is for column A; the other header columns are to fall back to the
    // default, which openpyxlSheet checks.
    QVERIFY(writeXlsx(m_allCases, kSheetName, kHeaders, {20}, allCaseRows()));
    verifyZipTest(m_allCases);
    m_allCasesSeen = openpyxl(m_allCases);
}

void TestXlsxWriter::verifyZipTest(const QString &file)
{
    // The -t option unpacks every entry in memory and checks its CRC, without writing files.
    const ProcessResult r = run(QStringLiteral("unzip"), {QStringLiteral("-t"), file});
    QVERIFY2(r.exitCode == 0 && r.out.contains("No errors detected"), r.out.constData());
}

// Returns the script's view of the file. On failure the output is not valid JSON and the result is
// an empty object, so callers see zeros and missing cells, and the warning holds the reason.
QJsonObject TestXlsxWriter::openpyxl(const QString &file)
{
    const ProcessResult r = run(TestEnv::debianPython(), {QStringLiteral("-c"), QString::fromLatin1(kOpenpyxlScript), file});
    if (r.exitCode != 0)
        qWarning("openpyxl failed on %s: %s", qPrintable(file), r.out.constData());
    return QJsonDocument::fromJson(r.out).object();
}

void TestXlsxWriter::columnLetters_data()
{
    // The cases sit on both sides of each carry. There is no zero digit in this numbering: 52 is 1
    // * 26 + 26, hence AZ, and 53 is 2 * 26 + 1, hence BA.
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("letters");
    QTest::newRow("1") << 1 << "A";
    QTest::newRow("26") << 26 << "Z";
    QTest::newRow("27") << 27 << "AA";
    QTest::newRow("52") << 52 << "AZ";
    QTest::newRow("53") << 53 << "BA";
    QTest::newRow("702") << 702 << "ZZ";
    QTest::newRow("703") << 703 << "AAA";
    QTest::newRow("16384") << 16384 << "XFD";
}

void TestXlsxWriter::columnLetters()
{
    QFETCH(int, column);
    QFETCH(QString, letters);
    QCOMPARE(xlsxColumnLetters(column), letters);
}

void TestXlsxWriter::escape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("entities") << "a&b<c>\"d\"" << "a&amp;b&lt;c&gt;&quot;d&quot;";
    // Text that already looks escaped is still plain text. Its ampersand is escaped again so that
    // a reader gets back "&lt;" as it was typed, not "<".
    QTest::newRow("ampersand first") << "&lt;" << "&amp;lt;";
    QTest::newRow("apostrophe kept") << "it's" << "it's";
    // These are the only control characters below U+0020 that XML 1.0 allows; the next cases
    // expect one U+FFFD for each other one, which keeps the text's length.
    QTest::newRow("tab, LF, CR kept") << "a\tb\nc\rd" << "a\tb\nc\rd";
    QTest::newRow("controls replaced") << QStringLiteral("a\x01\x0b\x1f" "b") << QStringLiteral("a\uFFFD\uFFFD\uFFFDb");
    // Built from a QChar because a literal beginning with NUL would end there and give an empty
    // string.
    QTest::newRow("NUL replaced") << QString(QChar(0)) << QStringLiteral("\uFFFD");
    QTest::newRow("non-characters") << QString(QChar(0xFFFE)) + QChar(0xFFFF) << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("lone surrogates") << QString(QChar(0xDC00)) + "a" + QChar(0xD800) << QStringLiteral("\uFFFDa\uFFFD");
    // One character outside the basic plane is two UTF-16 units. Both are surrogates, so they have
    // to be judged as a pair, unlike the lone ones above.
    QTest::newRow("surrogate pair kept") << QStringLiteral("\U0001F600") << QStringLiteral("\U0001F600");
    QTest::newRow("Chinese") << QStringLiteral("电能数据") << QStringLiteral("电能数据");
}

void TestXlsxWriter::escape()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(xlsxEscape(text), escaped);
}

void TestXlsxWriter::numberText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<QString>("number");
    QTest::newRow("leading zero") << "0230.50" << true << "230.5";
    QTest::newRow("zero") << "0" << true << "0";
    QTest::newRow("small") << "1e-07" << true << "1e-07";
    // Numbers are written with 12 significant digits: 3.14159265358979 is rounded after the
    // twelfth digit and ends in 359.
    QTest::newRow("12 digits") << "3.14159265358979" << true << "3.14159265359";
    QTest::newRow("time stamp") << "2024-05-01 10:00:00" << false << "";
    QTest::newRow("dashes") << "--" << false << "";
    QTest::newRow("empty") << "" << false << "";
    // A decimal comma makes the value text, whatever the locale of the machine.
    QTest::newRow("comma decimal") << "1,5" << false << "";
    QTest::newRow("inf") << "inf" << false << "";
    QTest::newRow("nan") << "nan" << false << "";
    // Too large for a double, so it is kept as text and not written as infinity.
    QTest::newRow("overflow") << "1e999" << false << "";
}

void TestXlsxWriter::numberText()
{
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(QString, number);
    QString written;
    QCOMPARE(xlsxNumberText(text, &written), isNumber);
    // The output argument is compared only for numbers; nothing is required of it when the
    // function returns false.
    if (isNumber)
        QCOMPARE(written, number);
}

// Plain decimals take a short cut; it must give what the conversion gives.
void TestXlsxWriter::numberTextMatchesConversion()
{
    // Fixed edge cases: signed zeros, trailing zeros, more than 12 digits, and the point where the
    // 'g' format turns to exponents, as 0.0001 stays plain but 0.00001 becomes 1e-05. The last few
    // are unusual forms such as a bare sign or a missing digit beside the point.
    QStringList texts = {"0", "-0", "0.0", "-0.0", "0.001", "-0.001", "0.0001", "0.00100", "100000000",
                         "999999999.999", "1000000000", "1000000000.5", "123456789012", "0.123456789012",
                         "0.00123456789012", "1.000000000001", "0.00001", "-0.000012345", "007", "-", ".5", "5.", "+5", "1e3"};
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    quint32 seed = 1;
    auto next = [&seed](quint32 range) {
        // Relies on unsigned arithmetic wrapping at 32 bits. The low 8 bits are dropped below
        // because they repeat after few steps in a generator of this kind.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    for (int i = 0; i < 100000; ++i) {
        QString t = next(4) == 0 ? QStringLiteral("-") : QString();
        const int intDigits = 1 + int(next(11));
        // In two of three texts the first digit is drawn from 0 and 1 only, which makes leading
        // zeros and values below one frequent.
        for (int d = 0; d < intDigits; ++d)
            t += QChar('0' + int(next(d == 0 && next(3) ? 2 : 10)));
        if (next(3)) {
            t += '.';
            // Up to 8 decimals, each forced to 0 half of the time, to give many zeros just after
            // the point and at the end. With up to 11 digits before the point, a text can have 19
            // digits and so needs rounding to 12.
            for (int d = 0, n = 1 + int(next(8)); d < n; ++d)
                t += QChar('0' + int(next(2) ? 0 : next(10)));
        }
        texts << t;
    }
    for (const QString &t : qAsConst(texts)) {
        bool ok = false;
        // The conversion is the reference both for what counts as a number and for its written
        // form.
        const double v = t.toDouble(&ok);
        QString written;
        QCOMPARE(xlsxNumberText(t, &written), ok);
        if (ok)
            QCOMPARE(written, QString::number(v, 'g', 12));
    }
}

void TestXlsxWriter::limits()
{
    // The largest grid is 2^20 rows by 2^14 columns, and both limits are inclusive.
    QVERIFY(xlsxSheetFits(1048576, 16384));
    QVERIFY(!xlsxSheetFits(1048577, 1));
    QVERIFY(!xlsxSheetFits(1, 16385));
    QCOMPARE(xlsxColumnWidth({20}, 0), 20);
    // A column beyond the list, or one whose entry is zero or negative, gets the width 12; 1 is
    // the smallest entry here that is kept.
    QCOMPARE(xlsxColumnWidth({20}, 1), 12);
    QCOMPARE(xlsxColumnWidth({0, -5, 1}, 0), 12);
    QCOMPARE(xlsxColumnWidth({0, -5, 1}, 1), 12);
    QCOMPARE(xlsxColumnWidth({0, -5, 1}, 2), 1);
}

void TestXlsxWriter::openpyxlSheet()
{
    const QJsonObject &seen = m_allCasesSeen;
    QCOMPARE(seen.value("sheets").toArray(), QJsonArray{kSheetName});
    // One header row and four data rows. The read-only figures below must agree, which shows that
    // the sheet's stated dimension matches the cells it holds.
    QCOMPARE(seen.value("maxRow").toInt(), 5);
    QCOMPARE(seen.value("maxColumn").toInt(), kWideColumns);
    QCOMPARE(seen.value("readOnlyMaxRow").toInt(), 5);
    QCOMPARE(seen.value("readOnlyMaxColumn").toInt(), kWideColumns);
    const QJsonObject widths = seen.value("widths").toObject();
    // Widths are set for the five header columns only, although a data row reaches column 703. The
    // outer parentheses are needed because the preprocessor would split the braced list at its
    // commas.
    QCOMPARE(widths.keys(), (QStringList{"A", "B", "C", "D", "E"}));
    QCOMPARE(widths.value("A").toDouble(), 20.0);
    for (const QString &c : QStringList{"B", "C", "D", "E"})
        QCOMPARE(widths.value(c).toDouble(), 12.0);
}

// The expected content of the shared workbook, used for both readers so that they are held to the
// same values.
void TestXlsxWriter::addCellRows()
{
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QVariant>("value");   // QString for a string cell, double for a number
    const QStringList headerRefs = {"A1", "B1", "C1", "D1", "E1"};
    for (int i = 0; i < kHeaders.size(); ++i)
        QTest::newRow(qPrintable("header " + headerRefs[i])) << headerRefs[i] << QVariant(kHeaders[i]);
    QTest::newRow("time stamp") << "A2" << QVariant(QStringLiteral("2024-05-01 10:00:00"));
    QTest::newRow("leading zero") << "B2" << QVariant(230.5);
    QTest::newRow("dashes") << "C2" << QVariant(QStringLiteral("--"));
    // D2 was given as a null string and is expected as an empty string cell, not as a missing one.
    QTest::newRow("empty") << "D2" << QVariant(QString(""));
    QTest::newRow("zero") << "E2" << QVariant(0.0);
    QTest::newRow("small") << "F2" << QVariant(1e-07);
    QTest::newRow("negative") << "G2" << QVariant(-12.5);
    QTest::newRow("entities and apostrophe") << "A3" << QVariant(QStringLiteral("a&b <c> \"d\" 'e'"));
    QTest::newRow("entity text") << "B3" << QVariant(QStringLiteral("&lt;"));
    QTest::newRow("Chinese") << "C3" << QVariant(QStringLiteral("中文文本 电压 Ua"));
    QTest::newRow("controls") << "D3" << QVariant(QStringLiteral("bad\uFFFD\uFFFD\uFFFDchar"));
    QTest::newRow("lone surrogate") << "E3" << QVariant(QStringLiteral("\uFFFDx"));
    QTest::newRow("tab") << "F3" << QVariant(QStringLiteral("tab\there"));
    // Columns on both sides of each change in the letters. The cell holds its own column number,
    // so a shifted reference shows as a wrong value: AAA4 must hold 703.
    for (int c : {1, 26, 27, 52, 53, 702, 703}) {
        const QString ref = xlsxColumnLetters(c) + "4";
        QTest::newRow(qPrintable("wide " + ref)) << ref << QVariant(double(c));
    }
    QTest::newRow("beyond headers") << "G5" << QVariant(QStringLiteral("beyond"));
}

void TestXlsxWriter::openpyxlCells_data()
{
    addCellRows();
}

void TestXlsxWriter::openpyxlCells()
{
    QFETCH(QString, ref);
    QFETCH(QVariant, value);
    // A pair of type name and value; an absent reference gives an empty array and is reported as
    // missing.
    const QJsonArray cell = m_allCasesSeen.value("cells").toObject().value(ref).toArray();
    QVERIFY2(!cell.isEmpty(), qPrintable(ref + " missing"));
    if (value.type() == QVariant::String) {
        // The type is checked as well as the value: a time stamp must stay text and must not be
        // read as a date.
        QCOMPARE(cell[0].toString(), QStringLiteral("str"));
        QCOMPARE(cell[1].toString(), value.toString());
    } else {
        QCOMPARE(cell[0].toString(), QStringLiteral("number"));
        QCOMPARE(cell[1].toDouble(), value.toDouble());
    }
}

void TestXlsxWriter::libreOfficeCells_data()
{
    addCellRows();
}

// LibreOffice converts the workbook to flat ODF, which keeps each cell's type.
void TestXlsxWriter::libreOfficeCells()
{
    if (!m_libreOfficeTried) {
        m_libreOfficeTried = true;
        // A profile of its own keeps the conversion apart from a LibreOffice the user may have
        // open, which would otherwise take over the request, and from the user's settings. It is
        // deleted at the end of this block.
        QTemporaryDir profile(QDir::temp().filePath(QStringLiteral("lantuo-lo-XXXXXX")));
        QVERIFY(profile.isValid());
        const QString outDir = path(QStringLiteral("converted"));
        QVERIFY(QDir().mkpath(outDir));
        const ProcessResult r = run(QStringLiteral("soffice"),
                                    {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(),
                                     "--headless", "--convert-to", "fods", "--outdir", outDir, m_allCases});
        // LibreOffice names its output after the input file, so this must follow the name given to
        // m_allCases.
        QFile fods(QDir(outDir).filePath(QStringLiteral("all-cases.fods")));
        QVERIFY2(r.exitCode == 0 && fods.open(QIODevice::ReadOnly), r.out.constData());
        m_libreOfficeCells = readFlatOds(fods.readAll(), &m_libreOfficeSheet);
    }
    // After a failed conversion the stored name is still empty, so the remaining rows stop here.
    QCOMPARE(m_libreOfficeSheet, kSheetName);
    QFETCH(QString, ref);
    QFETCH(QVariant, value);
    // An absent cell gives a default value with an empty type, which the branch for empty text
    // relies on.
    const SeenCell cell = m_libreOfficeCells.value(ref);
    if (value.type() == QVariant::String) {
        // An empty text is kept as a string cell by the file, and LibreOffice
        // drops empty strings.
        if (value.toString().isEmpty()) {
            QVERIFY(cell.type.isEmpty());
            return;
        }
        QCOMPARE(cell.type, QStringLiteral("string"));
        QCOMPARE(cell.value, value.toString());
    } else {
        QCOMPARE(cell.type, QStringLiteral("float"));
        QCOMPARE(cell.value.toDouble(), value.toDouble());
    }
}

void TestXlsxWriter::shapes_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<int>("maxRow");
    QTest::addColumn<int>("maxColumn");
    QTest::newRow("no data rows") << QStringList{"a", "b"} << QList<QStringList>{} << 1 << 2;
    QTest::newRow("row longer than headers") << QStringList{"a"} << QList<QStringList>{{"1", "2", "3"}} << 2 << 3;
    // The header is row 1 and the entries are rows 2 to 4, so rows without cells must still take
    // their place in the count.
    QTest::newRow("empty rows kept") << QStringList{"a"} << QList<QStringList>{{}, {}, {"x"}} << 4 << 1;
    // Row 1 is kept for the header even when there is none, so the single data row is row 2.
    QTest::newRow("no headers") << QStringList{} << QList<QStringList>{{"1"}} << 2 << 1;
}

void TestXlsxWriter::shapes()
{
    QFETCH(QStringList, headers);
    QFETCH(QList<QStringList>, rows);
    QFETCH(int, maxRow);
    QFETCH(int, maxColumn);
    const QString file = path(QStringLiteral("shape-%1.xlsx").arg(QTest::currentDataTag()));
    QVERIFY(writeXlsx(file, headers, {}, rows));
    verifyZipTest(file);
    const QJsonObject seen = openpyxl(file);
    QCOMPARE(seen.value("sheets").toArray(), QJsonArray{QStringLiteral("电能数据")});
    QCOMPARE(seen.value("maxRow").toInt(), maxRow);
    QCOMPARE(seen.value("maxColumn").toInt(), maxColumn);
    // One width per header, not per column used: the row with three values under one header gives
    // a single width.
    QCOMPARE(seen.value("widths").toObject().size(), headers.size());
    QCOMPARE(seen.value("readOnlyMaxRow").toInt(), maxRow);
    QCOMPARE(seen.value("readOnlyMaxColumn").toInt(), maxColumn);
}

void TestXlsxWriter::largeWorkbook_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("deflated") << false;
    QTest::newRow("stored") << true;
}

// Several megabytes, so the sheet spans many buffer blocks (and deflated pieces),
// with one text cell far longer than a block.
void TestXlsxWriter::largeWorkbook()
{
    QFETCH(bool, stored);
    QSettings settings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    // The setting must be in place before the write, and is removed after it so that later tests
    // do not write with it.
    settings.setValue(QStringLiteral("xlsxStored"), stored);
    const QString file = path(QStringLiteral("large-%1.xlsx").arg(QTest::currentDataTag()));
    QList<QStringList> rows;
    for (int r = 0; r < 30000; ++r)
        rows << QStringList{QStringLiteral("2024-05-01 10:00:00"), QString::number(r * 0.25), QStringLiteral("电压&<%1>").arg(r)};
    // 450,000 characters; as UTF-8 with the ampersand escaped, each repeat takes 11 bytes, about
    // 1.65 MB in one cell.
    const QString longText = QString(QStringLiteral("电流&")).repeated(150000);
    rows << QStringList{longText};
    QVERIFY(writeXlsx(file, {"t", "v", "s"}, {20}, rows));
    settings.remove(QStringLiteral("xlsxStored"));
    // The sizes show that the setting took effect: the same repetitive rows stay above 3 MiB when
    // stored and shrink below 1 MiB when deflated.
    if (stored)
        QVERIFY(QFileInfo(file).size() > 3 * 1024 * 1024);
    else
        QVERIFY(QFileInfo(file).size() < 1024 * 1024);
    verifyZipTest(file);
    const QJsonObject seen = openpyxl(file);
    const QJsonObject cells = seen.value("cells").toObject();
    QCOMPARE(seen.value("maxRow").toInt(), 30002);
    // Index r is at row r + 2, counting from 1 below the header, so the last ordinary row, 29999,
    // is at 30001 and the long text follows it.
    QCOMPARE(cells.value("B30001").toArray().at(1).toDouble(), 29999 * 0.25);
    QCOMPARE(cells.value("C30001").toArray().at(1).toString(), QStringLiteral("电压&<29999>"));
    QCOMPARE(cells.value("A30002").toArray().at(1).toString(), longText);
}

void TestXlsxWriter::widths_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<QList<int>>("seen");
    QTest::addColumn<QString>("sheetName");
    QTest::newRow("short list") << QList<int>{20} << QList<int>{20, 12, 12} << QString();
    QTest::newRow("zero and negative") << QList<int>{0, -5, 30} << QList<int>{12, 12, 30} << "宽度";
    // The list has four widths for three headers; the fourth must not create a column.
    QTest::newRow("extra entries ignored") << QList<int>{18, 18, 18, 40} << QList<int>{18, 18, 18} << "w";
}

void TestXlsxWriter::widths()
{
    QFETCH(QList<int>, widths);
    QFETCH(QList<int>, seen);
    QFETCH(QString, sheetName);
    const QString file = path(QStringLiteral("widths-%1.xlsx").arg(QTest::currentDataTag()));
    QVERIFY(writeXlsx(file, sheetName, {"a", "b", "c"}, widths, {{"1", "2", "3"}}));
    verifyZipTest(file);
    const QJsonObject read = openpyxl(file);
    // An empty sheet name stands for the default name, the same one that the form without a name
    // gives in the shapes test.
    QCOMPARE(read.value("sheets").toArray(),
             QJsonArray{sheetName.isEmpty() ? QStringLiteral("电能数据") : sheetName});
    const QJsonObject w = read.value("widths").toObject();
    QCOMPARE(w.keys(), (QStringList{"A", "B", "C"}));
    QCOMPARE((QList<int>{w.value("A").toInt(), w.value("B").toInt(), w.value("C").toInt()}), seen);
}

void TestXlsxWriter::unopenablePath_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("missing directory") << path(QStringLiteral("no-such-dir/out.xlsx"));
    // The target is an existing directory, which cannot be opened as a file for writing.
    QTest::newRow("directory") << m_dir.path();
}

void TestXlsxWriter::unopenablePath()
{
    QFETCH(QString, file);
    // The listing is compared again after the write, so a leftover file counts as a failure just
    // as a false success does.
    const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY(!writeXlsx(file, {"a"}, {}, {{"1"}}));
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("no-such-dir"))));
}

void TestXlsxWriter::tooLargeSheetWritesNothing()
{
    const QString file = path(QStringLiteral("too-large.xlsx"));
    // One column more than the grid allows. The cells are empty strings, so it is the number of
    // columns that counts, not their content.
    QStringList wide;
    for (int c = 0; c < 16385; ++c)
        wide << QString();
    ExportError error;
    QVERIFY(!writeXlsx(file, {"a"}, {}, {wide}, &error));
    QCOMPARE(error.reason(), ExportError::Reason::TooLarge);
    QCOMPARE(error.path(), file);
    QVERIFY(!QFileInfo::exists(file));
    // Hidden files are listed too, so that a temporary file with a leading dot and the target's
    // name in it would be found.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral("too-large")),
             QStringList());
}

// One row more than a sheet holds below its header: the last row opens a second
// sheet, which begins with the header row again.
void TestXlsxWriter::tallTableContinues()
{
    const QString file = path(QStringLiteral("tall.xlsx"));
    // With the header this makes 1,048,577 rows. The first sheet takes the header and 1,048,575 of
    // them, leaving the value 1048576 for the second.
    const int rows = 1048576;
    QVERIFY(writeXlsx(file, QStringLiteral("长表"), {"n"}, {}, rows,
                      [](int i) { return QStringList{QString::number(i + 1)}; }));
    // Read-only mode avoids building a million cell objects. Unpacking into two names makes the
    // script fail unless there are exactly two sheets.
    const ProcessResult r = run(TestEnv::debianPython(),
                                {QStringLiteral("-c"), QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
print(wb.sheetnames)
first, second = wb.worksheets
print(first.max_row, second.max_row)
print(list(second.iter_rows(values_only=True)))
)"), file});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("['长表', '长表 (2)']\n1048576 2\n[('n',), (1048576,)]\n"));
}

// A write that fails part-way (here: a file size limit, as a full disk would)
// is reported, and the workbook written before stays as it was.
void TestXlsxWriter::failedWriteKeepsOldFile()
{
#ifdef Q_OS_LINUX
    const QString file = path(QStringLiteral("kept.xlsx"));
    QVERIFY(writeXlsx(file, {"old"}, {}, {{"1"}}));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray old = f.readAll();
    f.close();

    QList<QStringList> rows;
    for (int r = 0; r < 20000; ++r)
        rows << QStringList{QStringLiteral("2024-05-01 10:00:00"), QString::number(r)};
    const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
    // afterwards.
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    // By default this signal ends the process. When it is ignored, a write past the limit fails
    // with an error that the writer can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = writeXlsx(file, {"new", "value"}, {}, rows);
    // Both are restored before the first check, since a failing check returns at once. Child
    // processes inherit the limit and an ignored signal, so unzip and Python must start after
    // this.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!written);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
    verifyZipTest(file);
    QCOMPARE(openpyxl(file).value("cells").toObject().value("A1").toArray().at(1).toString(), QStringLiteral("old"));
#else
    QSKIP("needs a file size limit");
#endif
}

void TestXlsxWriter::overwritesExistingFile()
{
    const QString file = path(QStringLiteral("overwritten.xlsx"));
    QList<QStringList> many;
    for (int r = 0; r < 500; ++r)
        many << QStringList{QString::number(r), QStringLiteral("long text to make the first file larger")};
    QVERIFY(writeXlsx(file, {"a", "b"}, {}, many));
    const qint64 firstSize = QFileInfo(file).size();
    QVERIFY(writeXlsx(file, {"only"}, {}, {{"1"}}));
    // The second workbook is much smaller than the first, so bytes left over from the old file
    // would show in the size and in the zip test.
    QVERIFY(QFileInfo(file).size() < firstSize);
    verifyZipTest(file);
    const QJsonObject seen = openpyxl(file);
    QCOMPARE(seen.value("maxRow").toInt(), 2);
    QCOMPARE(seen.value("maxColumn").toInt(), 1);
}

// The caller's table is read row by row, in order and once, and gives the same
// workbook as the list.
void TestXlsxWriter::rowReaderForm()
{
    const QList<QStringList> rows = allCaseRows();
    const QString fromList = path(QStringLiteral("from-list.xlsx"));
    const QString fromReader = path(QStringLiteral("from-reader.xlsx"));
    QVERIFY(writeXlsx(fromList, kSheetName, kHeaders, {20}, rows));
    QVector<int> asked;
    QVERIFY(writeXlsx(fromReader, kSheetName, kHeaders, {20}, int(rows.size()), [&](int i) {
        asked << i;
        return rows.at(i);
    }));
    // Records each index asked for; a second pass, for instance to measure the table first, would
    // show up as repeated entries.
    QCOMPARE(asked, (QVector<int>{0, 1, 2, 3}));
    QFile a(fromList);
    QFile b(fromReader);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // The files must match byte for byte, so nothing in a workbook may depend on its file name or
    // on which form wrote it.
    QVERIFY(a.readAll() == b.readAll());
}

// A row beyond the grid found part-way through the sheet, when much has been
// written already, still leaves the earlier workbook and no other file.
void TestXlsxWriter::rowReaderTooWideKeepsOldFile()
{
    const QString file = path(QStringLiteral("reader-kept.xlsx"));
    QVERIFY(writeXlsx(file, {"old"}, {}, {{"1"}}));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray old = f.readAll();
    f.close();
    const QStringList before = QDir(m_dir.path()).entryList(QDir::Files);
    const QStringList normal{QStringLiteral("2024-05-01 10:00:00"), QStringLiteral("230.5")};
    QStringList wide;
    for (int c = 0; c < 16385; ++c)
        wide << QStringLiteral("1");
    // The width of row 40000 is known only when the reader returns it, so the write has to be
    // given up after the rows before it have been handled.
    QVERIFY(!writeXlsx(file, QString(), {"t", "v"}, {}, 50000,
                       [&](int i) { return i == 40000 ? wide : normal; }));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), before);
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the class with Q_OBJECT is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(TestXlsxWriter)
#include "tst_xlsxwriter.moc"
