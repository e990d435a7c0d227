/*
 * Writes workbooks with writeXlsx and compares what a separate Python checker reports about them
 * with expected values. initTestCase writes one workbook with a cell for every value case and
 * keeps the checker's JSON in m_allKinds. cellTypes then looks up one cell per data row in that
 * JSON, and deflatedEntriesAccepted repacks the same file and expects an identical report, so both
 * depend on initTestCase having run. partsFollowTheFormat stands apart: it writes and checks a
 * workbook of its own for each data row.
 */
#include "testenv.h"
#include "xlsxwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cfloat>

// Workbooks against the rules of the format itself, as a checker written apart from our
// writer reads them (tests/export/xlsxcheck.py: Python's zipfile and ElementTree): content
// types, relationships, element order, cell references, and the type and value of every
// kind of cell. Spreadsheet programs tolerate some mistakes that others refuse, so a
// reader that opens the file is not enough.
class TestXlsxFormat : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void partsFollowTheFormat_data();
    void partsFollowTheFormat();
    void cellTypes_data();
    void cellTypes();
    void deflatedEntriesAccepted();

private:
    static QJsonObject check(const QString& file);

    QTemporaryDir m_dir;
    // The checker's report on kinds.xlsx, set once in initTestCase and only read afterwards, which
    // spares a Python run per cell.
    QJsonObject m_allKinds;
};

namespace {

// Also the name expected for a workbook written with an empty sheet name, so it must match the
// writer's default.
const QString kSheet = QStringLiteral("电能数据");

// Header texts that look like numbers stay texts; the same texts in data cells become
// numbers where they convert whole, and texts otherwise.
const QStringList kLookalikes = {QStringLiteral("1"),   QStringLiteral("2.5"),  QStringLiteral("1e3"),
                                 QStringLiteral("-0"),  QStringLiteral("0012"), QStringLiteral("nan"),
                                 QStringLiteral("inf"), QStringLiteral("")};

// One input text and what the checker should find in its cell. For a string the number is a filler
// that is not compared; the text itself is.
struct CellCase
{
    // Used as the tag of the data row in cellTypes.
    const char* row;
    QString text;
    QString kind;   // what the checker reads: "number" or "string"
    double number;  // for a number
};

// Data row 2, one cell each, expected values written out here.
const QList<CellCase> kCases = {
    {"plain decimal", QStringLiteral("230.5"), QStringLiteral("number"), 230.5},
    {"leading zero, trailing zero", QStringLiteral("0230.50"), QStringLiteral("number"), 230.5},
    {"exponent", QStringLiteral("1e3"), QStringLiteral("number"), 1000.0},
    {"negative zero", QStringLiteral("-0"), QStringLiteral("number"), 0.0},
    {"blanks around", QStringLiteral(" 7 "), QStringLiteral("number"), 7.0},
    {"largest float", QStringLiteral("3.40282347e+38"), QStringLiteral("number"), 3.40282347e+38},
    {"smallest normal float", QStringLiteral("1.17549435e-38"), QStringLiteral("number"), 1.17549435e-38},
    {"float after 1", QStringLiteral("1.00000012"), QStringLiteral("number"), 1.00000012},
    {"ulong max", QStringLiteral("4294967295"), QStringLiteral("number"), 4294967295.0},
    {"not a number", QStringLiteral("nan"), QStringLiteral("string"), 0},
    {"infinity", QStringLiteral("inf"), QStringLiteral("string"), 0},
    {"negative infinity", QStringLiteral("-inf"), QStringLiteral("string"), 0},
    {"beyond double", QStringLiteral("1e400"), QStringLiteral("string"), 0},
    {"hexadecimal", QStringLiteral("0x10"), QStringLiteral("string"), 0},
    {"decimal comma", QStringLiteral("1,5"), QStringLiteral("string"), 0},
    {"time stamp", QStringLiteral("2024-05-01 10:00:00"), QStringLiteral("string"), 0},
    {"dashes", QStringLiteral("--"), QStringLiteral("string"), 0},
    {"empty", QString(), QStringLiteral("string"), 0},
};

// Gives the checker's complaints as one line of JSON, for the message of a failed check.
QByteArray errorText(const QJsonObject& seen)
{
    return QJsonDocument(seen.value("errors").toArray()).toJson(QJsonDocument::Compact);
}

// Both numbers count from 1: ref(1, 2) is A2 and ref(703, 2) is AAA2.
QString ref(int column, int row)
{
    return xlsxColumnLetters(column) + QString::number(row);
}

} // namespace

// Runs the checker and parses the JSON object it prints. A timeout, a non-zero exit code or output
// that is not a JSON object gives an empty object, which callers take as a checker that did not
// run; mistakes found in the workbook arrive under "errors" instead.
QJsonObject TestXlsxFormat::check(const QString& file)
{
    QProcess p;
    p.start(TestEnv::debianPython(),
            {TestEnv::sourceDir() + QStringLiteral("/tests/export/xlsxcheck.py"), file});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError() << p.readAllStandardOutput();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

void TestXlsxFormat::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QStringList headers = kLookalikes;
    QStringList data;
    for (const CellCase& c : kCases)
        data << c.text;
    // There are 8 lookalike headers and 18 data cells, so this adds 列9 to 列18 and gives every data
    // cell a header above it.
    while (headers.size() < data.size())
        headers << QStringLiteral("列%1").arg(headers.size() + 1);
    const QString file = m_dir.filePath(QStringLiteral("kinds.xlsx"));
    QVERIFY(writeXlsx(file, kSheet, headers, {20}, {data}));
    m_allKinds = check(file);
    QVERIFY2(!m_allKinds.isEmpty(), "the checker did not run");
}

void TestXlsxFormat::partsFollowTheFormat_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QList<QStringList>>("rows");
    // A cell that must be present, the last one of the last row; left empty where the workbook has
    // no cells.
    QTest::addColumn<QString>("lastCell");
    QTest::newRow("headers only") << kSheet << QStringList{"时间", "电压"} << QList<QStringList>() << "B1";
    QTest::newRow("no columns at all") << kSheet << QStringList() << QList<QStringList>() << QString();
    QTest::newRow("rows longer than the headers")
        << kSheet << QStringList{"a"} << QList<QStringList>{{"1", "x", "3"}, {"4"}} << "A3";
    QStringList wide;
    // One-letter and two-letter column names cover 26 + 676 = 702 columns, so the 703rd is the
    // first with three letters, AAA.
    for (int i = 0; i < 703; ++i)
        wide << QString::number(i);
    QTest::newRow("703 columns") << kSheet << QStringList{"a"} << QList<QStringList>{wide} << "AAA2";
    // The name holds the five characters that XML reserves, and the comparison of "sheets" shows
    // that it comes back unchanged.
    QTest::newRow("escaped sheet name") << QStringLiteral("A&B <\"x\"> it's") << QStringList{"&<>\"'"}
                                        << QList<QStringList>{{"&amp;"}} << "A2";
    QTest::newRow("empty sheet name") << QString() << QStringList{"a"} << QList<QStringList>{{"1"}} << "A2";
}

void TestXlsxFormat::partsFollowTheFormat()
{
    QFETCH(QString, sheet);
    QFETCH(QStringList, headers);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, lastCell);
    // The tag becomes the file name, so tags must differ from one another and contain no slash.
    const QString file = m_dir.filePath(QStringLiteral("%1.xlsx").arg(QTest::currentDataTag()));
    QVERIFY(writeXlsx(file, sheet, headers, {}, rows));
    const QJsonObject seen = check(file);
    QVERIFY2(!seen.isEmpty(), "the checker did not run");
    QVERIFY2(seen.value("errors").toArray().isEmpty(), errorText(seen).constData());
    const QString name = sheet.isEmpty() ? kSheet : sheet;
    QCOMPARE(seen.value("sheets").toArray(), QJsonArray{name});
    const QJsonObject cells = seen.value("cells").toObject().value(name).toObject();
    if (!lastCell.isEmpty())
        QVERIFY2(cells.contains(lastCell), qPrintable(lastCell));
    // Header cells and data cells are counted together, with no padding of short rows: one header
    // and rows of 3 and 1 make 5.
    int expected = headers.size();
    for (const QStringList& r : qAsConst(rows))
        expected += r.size();
    QCOMPARE(cells.size(), expected);
}

void TestXlsxFormat::cellTypes_data()
{
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("number");
    // Headers sit in row 1 and the cases in row 2, in list order, so list index i is column i + 1.
    for (int i = 0; i < kLookalikes.size(); ++i) {
        const QString tag = QStringLiteral("header %1").arg(kLookalikes.at(i));
        QTest::newRow(qPrintable(tag)) << ref(i + 1, 1) << kLookalikes.at(i) << QStringLiteral("string") << 0.0;
    }
    for (int i = 0; i < kCases.size(); ++i) {
        const CellCase& c = kCases.at(i);
        QTest::newRow(c.row) << ref(i + 1, 2) << c.text << c.kind << c.number;
    }
}

void TestXlsxFormat::cellTypes()
{
    // Inside this method the fetched text hides the helper function of the same name.
    QFETCH(QString, ref);
    QFETCH(QString, text);
    QFETCH(QString, kind);
    QFETCH(double, number);
    QVERIFY2(m_allKinds.value("errors").toArray().isEmpty(), errorText(m_allKinds).constData());
    // The checker gives a cell as a pair of kind and value. A cell it did not find yields an empty
    // array, caught by the size check.
    const QJsonArray cell = m_allKinds.value("cells").toObject().value(kSheet).toObject().value(ref).toArray();
    QVERIFY2(cell.size() == 2, qPrintable(ref + QStringLiteral(" missing")));
    QCOMPARE(cell.at(0).toString(), kind);
    // QCOMPARE on doubles allows a relative difference of about 1e-12, and it takes 0.0 and -0.0
    // as equal.
    if (kind == QLatin1String("number"))
        QCOMPARE(cell.at(1).toDouble(), number);
    else
        QCOMPARE(cell.at(1).toString(), text);
}

// The checker takes deflated entries as well as stored ones: the same workbook packed
// again by Python's zipfile with compression reads the same.
void TestXlsxFormat::deflatedEntriesAccepted()
{
    // Written by initTestCase, not here.
    const QString stored = m_dir.filePath(QStringLiteral("kinds.xlsx"));
    const QString deflated = m_dir.filePath(QStringLiteral("kinds-deflated.xlsx"));
    QProcess p;
    p.start(TestEnv::debianPython(),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, zipfile\n"
                            "src = zipfile.ZipFile(sys.argv[1])\n"
                            "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as out:\n"
                            "    for i in src.infolist():\n"
                            "        out.writestr(i.filename, src.read(i), zipfile.ZIP_DEFLATED)\n"),
             stored, deflated});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // Compares the whole report, including its list of errors, not just the cells.
    QCOMPARE(check(deflated), m_allKinds);
}

QTEST_GUILESS_MAIN(TestXlsxFormat)
#include "tst_xlsxformat.moc"
