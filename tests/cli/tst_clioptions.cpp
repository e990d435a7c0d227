/*
 * Checks, with Qt Test and no meter attached, how command line text becomes settings and how
 * result rows become text. Argument lists go through parseCliArguments, and the CliParse that
 * comes back is judged by its options when its error is empty, or by the error text when it is
 * not. Durations and connect waits are tested as steps of their own, and the last tests cover the
 * CSV and JSON line writers. Tests share only constant input, so they can run in any order.
 */
#include "clioptions.h"
#include "clioutput.h"
#include "clirun.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The command line as a script writes it: what each command is given, and every usage
// error said in one line before anything connects.
class TstCliOptions : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: parses_data() fills a table and parses() runs once for each of
    // its rows. Rename both halves together, or the test slot finds no data to fetch.
    void parses_data();
    void parses();
    void refuses_data();
    void refuses();
    void durations_data();
    void durations();
    void connectWaits_data();
    void connectWaits();
    void configFile();
    void csvQuoting_data();
    void csvQuoting();
    void jsonRowsKeepOrderAndDigits();
};

namespace {
// A model and a link, enough for a valid connection. Rows append to it, so a refused row fails for
// its own mistake and not for a missing link.
const QStringList kTcp{QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--tcp"),
                       QStringLiteral("127.0.0.1:2000")};
// Splits at spaces and drops empty parts, so it cannot make an argument that is empty or contains
// a space; tests needing one build the QStringList by hand.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
} // namespace

// Values are streamed in the order the columns are added, and their types must match: the duration
// is written -1.0, since a plain -1 would be an int in a double column.
void TstCliOptions::parses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("duration");
    // -1 is what count and duration hold when the command line does not give them.
    QTest::newRow("info") << kTcp + words("info") << "info" << QStringList() << -1 << -1.0;
    // Options may follow the command, and a value may be attached with "=" as well as stand as the
    // next argument.
    QTest::newRow("options after the command") << words("info --model 5560 --tcp=127.0.0.1:2000") << "info"
                                               << QStringList() << -1 << -1.0;
    QTest::newRow("watch count") << kTcp + words("watch --count 5 --json") << "watch" << QStringList() << 5 << -1.0;
    // Durations are stored in seconds: 10m gives 10 * 60 = 600. An interval of 0 is accepted here.
    QTest::newRow("sample duration") << kTcp + words("sample --interval 0 --duration 10m --out a.csv") << "sample"
                                     << QStringList() << -1 << 600.0;
    // Only the first bare word is the command; "set" and the NAME=VALUE pairs stay in words, in
    // order and still unsplit.
    QTest::newRow("params set") << kTcp + words("params set 0x0042=2 求平均次数=8") << "params"
                                << words("set 0x0042=2 求平均次数=8") << -1 << -1.0;
    QTest::newRow("logging clear") << kTcp + words("logging clear --yes") << "logging" << words("clear") << -1 << -1.0;
}

void TstCliOptions::parses()
{
    QFETCH(QStringList, args);
    const CliParse p = parseCliArguments(args);
    // Checked before the options, so that a refused line reports the parser's own message rather
    // than a mismatch in some field.
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(int, count);
    QFETCH(double, duration);
    QCOMPARE(p.options.command, command);
    QCOMPARE(p.options.words, words);
    QCOMPARE(p.options.count, count);
    QCOMPARE(p.options.durationS, duration);
}

// Each row names just a fragment of the message, enough to tell which rule refused the line while
// leaving the rest of the wording free.
void TstCliOptions::refuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    QTest::newRow("no command") << kTcp << "no command";
    QTest::newRow("unknown command") << kTcp + words("fetch") << "unknown command";
    QTest::newRow("unknown option") << kTcp + words("info --verbose") << "unknown option --verbose";
    QTest::newRow("no link") << words("--model 5560 info") << "no link";
    QTest::newRow("both links") << kTcp + words("--serial /dev/ttyUSB0 info") << "not both";
    QTest::newRow("no model") << words("--tcp 127.0.0.1:2000 info") << "no model";
    QTest::newRow("port out of range") << words("--model 5560 --tcp 127.0.0.1:70000 info") << "HOST:PORT";
    // This row and the next sit just outside either end of the range 1-247.
    QTest::newRow("address 0") << kTcp + words("--addr 0 info") << "1-247";
    QTest::newRow("address 248") << kTcp + words("--addr 248 info") << "1-247";
    QTest::newRow("time-out below the link's floor") << kTcp + words("--timeout 299 info") << "300-60000";
    QTest::newRow("interval fraction") << kTcp + words("watch --interval 0.5") << "whole seconds";
    QTest::newRow("sample without interval") << kTcp + words("sample --count 3 --out a.csv") << "--interval";
    QTest::newRow("sample count and duration") << kTcp + words("sample --interval 1 --count 3 --duration 5 --out a.csv")
                                               << "either --count";
    // Interval, count and output are all given, so the .txt ending is the one thing left to
    // refuse.
    QTest::newRow("sample other file kind") << kTcp + words("sample --interval 1 --count 3 --out a.txt") << "FILE.csv";
    QTest::newRow("records without out") << kTcp + words("records") << "--out FILE.xlsx";
    QTest::newRow("logging other word") << kTcp + words("logging erase") << "start, stop or clear";
    QTest::newRow("params set without =") << kTcp + words("params set 0x0042") << "NAME=VALUE";
    QTest::newRow("value missing") << kTcp + words("watch --count") << "needs a value";
    QTest::newRow("switch with value") << kTcp + words("watch --json=1") << "takes no value";
    QTest::newRow("unit 5") << kTcp + words("harmonics --unit 5 --out h.xlsx") << "1-4";
    // The range message is expected, so "-1" has to be read as the value of --settle and not as
    // another option.
    QTest::newRow("settle negative") << kTcp + words("--settle -1 info") << "0-10000";
    QTest::newRow("settle three waits") << kTcp + words("--settle 1,2,3 info") << "OPEN,PAGE";
    QTest::newRow("settle not a number") << kTcp + words("--settle 3s info") << "OPEN,PAGE";
    // One character over the limit of 100, as 201 is over 200 in the next row.
    QTest::newRow("device too long") << kTcp + QStringList{QStringLiteral("--device"), QString(101, QLatin1Char('x')), QStringLiteral("info")}
                                     << "--device: at most 100";
    QTest::newRow("note too long") << kTcp + QStringList{QStringLiteral("--note"), QString(201, QChar(0x6d4b)), QStringLiteral("info")}
                                   << "--note: at most 200";
}

void TstCliOptions::refuses()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    const CliParse p = parseCliArguments(args);
    // A line accepted by mistake fails here too: its error is empty and cannot contain the
    // fragment.
    QVERIFY2(p.error.contains(says), qPrintable(p.error));
    QVERIFY(!p.error.contains(QLatin1Char('\n')));
}

void TstCliOptions::durations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("seconds");   // -1: refused
    QTest::newRow("plain") << "90" << 90.0;
    QTest::newRow("seconds") << "90s" << 90.0;
    QTest::newRow("minutes") << "10m" << 600.0;
    QTest::newRow("fraction") << "1.5m" << 90.0;
    // The unit may be upper case: 2 * 3600 = 7200.
    QTest::newRow("hours") << "2H" << 7200.0;
    QTest::newRow("days") << "1d" << 86400.0;
    // Well formed but refused: a duration has to be above zero.
    QTest::newRow("zero") << "0" << -1.0;
    QTest::newRow("negative") << "-5s" << -1.0;
    QTest::newRow("unit only") << "m" << -1.0;
    QTest::newRow("other unit") << "5w" << -1.0;
}

void TstCliOptions::durations()
{
    QFETCH(QString, text);
    QFETCH(double, seconds);
    double got = -1;
    // One comparison covers both outcomes: the call must return true exactly for the rows that
    // expect a positive number. After a refusal the content of got is not checked.
    QCOMPARE(parseDuration(text, &got), seconds > 0);
    if (seconds > 0)
        QCOMPARE(got, seconds);
}

// Without --settle the waits depend on the link: none for TCP, 300 and 100 ms for serial. One
// number sets both waits, two set them separately.
void TstCliOptions::connectWaits_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("beforePage");   // ms from the link's opening to the page write
    QTest::addColumn<int>("afterPage");    // ms from its answer to the information read
    const QStringList serial = words("--model 5560 --serial /dev/ttyUSB0");
    QTest::newRow("tcp: none") << kTcp + words("info") << 0 << 0;
    QTest::newRow("serial: the window's") << serial + words("info") << 300 << 100;
    QTest::newRow("tcp: one for both") << kTcp + words("--settle 50 info") << 50 << 50;
    // An explicit 0 must differ from an option not given, or serial would fall back to 300 and
    // 100.
    QTest::newRow("serial: none") << serial + words("--settle 0 info") << 0 << 0;
    QTest::newRow("serial: each its own") << serial + words("--settle=500,20 info") << 500 << 20;
}

void TstCliOptions::connectWaits()
{
    QFETCH(QStringList, args);
    const CliParse p = parseCliArguments(args);
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    const MeterSession::ConnectTiming timing = connectTimingFor(p.options);
    // QTEST compares the value with the current row's column of that name, so no QFETCH is needed.
    QTEST(timing.pageInitDelayMs, "beforePage");
    QTEST(timing.infoReadDelayMs, "afterPage");
}

void TstCliOptions::configFile()
{
    // Removed with its content when the test returns, also when a failed check returns early.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("station.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // As a person writes it: spaces around the values.
    f.write("[meter]\nmodel = 5340A\ntcp = 127.0.0.1:2005\naddr = 7\ntimeout = 1500\nsettle = 200,40\n");
    // Closing flushes the text to disk before the parser opens the file by its path.
    f.close();
    CliParse p = parseCliArguments(QStringList{QStringLiteral("--config"), path, QStringLiteral("info")});
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    QCOMPARE(p.options.model, QStringLiteral("5340A"));
    QVERIFY(p.options.tcp);
    QCOMPARE(p.options.port, quint16(2005));
    QCOMPARE(p.options.addr, 7);
    QCOMPARE(p.options.timeoutMs, 1500);
    QCOMPARE(p.options.settleOpenMs, 200);
    QCOMPARE(p.options.settlePageMs, 40);
    // The command line wins over the file.
    p = parseCliArguments(QStringList{QStringLiteral("--config"), path, QStringLiteral("--addr"), QStringLiteral("3"),
                                      QStringLiteral("--serial"), QStringLiteral("/dev/ttyS0"), QStringLiteral("info")});
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    QCOMPARE(p.options.addr, 3);
    // Two links on the command line are refused, but here --serial replaces the file's tcp entry
    // without an error.
    QVERIFY(!p.options.tcp);
    QCOMPARE(p.options.serialPort, QStringLiteral("/dev/ttyS0"));

    // Starts the file afresh, so no key of the earlier content, such as addr, remains.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[meter]\nmodel=5560\ntcp=127.0.0.1:2000\nadress=7\n");
    f.close();
    p = parseCliArguments(QStringList{QStringLiteral("--config"), path, QStringLiteral("info")});
    // A misspelt key is refused by name; skipping it would leave the address unset without telling
    // the user.
    QVERIFY2(p.error.contains(QStringLiteral("unknown key \"adress\"")), qPrintable(p.error));
    p = parseCliArguments(QStringList{QStringLiteral("--config"), dir.filePath(QStringLiteral("none.ini")), QStringLiteral("info")});
    QVERIFY2(p.error.contains(QStringLiteral("cannot read")), qPrintable(p.error));

    // The test info: the file's [runInfo] (UTF-8 as written by hand), each field the command
    // line gives winning, surrounding space gone; "%1" in --out names the file as the window
    // names its exports.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[meter]\nmodel=5560\ntcp=127.0.0.1:2000\n[runInfo]\ndevice = 电源 A\nserial=SN 7\noperator=李工\n");
    f.close();
    p = parseCliArguments(QStringList{QStringLiteral("--config"), path, QStringLiteral("--serial-no"), QStringLiteral(" 0042 "),
                                      QStringLiteral("records"), QStringLiteral("--out"), dir.filePath(QStringLiteral("r_%1.xlsx"))});
    QVERIFY2(p.error.isEmpty(), qPrintable(p.error));
    // The device and operator come from the file, and 0042 replaces SN 7 with its leading zeros
    // kept. The fourth value is given nowhere and stays empty.
    QCOMPARE(p.options.runInfo.values(), (QStringList{QStringLiteral("电源 A"), QStringLiteral("0042"), QStringLiteral("李工"), QString()}));
    // "%1" becomes device, serial number, date and time joined by underscores. The clock part
    // changes with each run, so only its digit counts, 8 and 6, are matched.
    QVERIFY2(QRegularExpression(QStringLiteral("/r_电源 A_0042_\\d{8}_\\d{6}\\.xlsx$")).match(p.options.out).hasMatch(),
             qPrintable(p.options.out));
    // Several meters are not journaled: asked for, it is refused, not ignored.
    p = parseCliArguments(QStringList{QStringLiteral("--config"), path} + words("multi sample --interval 0 --count 3 --out a.csv --journal"));
    QVERIFY2(p.error.contains(QStringLiteral("--journal is not supported")), qPrintable(p.error));
}

void TstCliOptions::csvQuoting_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << QStringList{"a", "1.5", "电压"} << "a,1.5,电压";
    QTest::newRow("comma") << QStringList{"a,b", "c"} << "\"a,b\",c";
    // A quote inside a field is doubled and the whole field is wrapped: say "hi" becomes "say
    // ""hi""".
    QTest::newRow("quote") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
    // The break stays as it is inside the quotes, so one record can span two lines of text.
    QTest::newRow("line break") << QStringList{"a\nb"} << "\"a\nb\"";
    // An empty field is written as nothing between separators, without quotes.
    QTest::newRow("empty") << QStringList{"", "x"} << ",x";
}

void TstCliOptions::csvQuoting()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, line);
    QCOMPARE(csvLine(fields), line);
}

void TstCliOptions::jsonRowsKeepOrderAndDigits()
{
    // Names and values pair up by position. Values arrive as text, and -1.5e-07 is there to catch
    // a detour through a double that would write the number differently.
    const QString line = jsonRowLine(QStringList{"时间", "电压", "名称", "b"},
                                     QStringList{"2026-01-01 10:00:00", "230.851", "0x0042", "-1.5e-07"});
    // The column order, the time as text, numbers with exactly the row's digits, a text that
    // is not a JSON number kept as text.
    QCOMPARE(line, QStringLiteral("{\"时间\":\"2026-01-01 10:00:00\",\"电压\":230.851,\"名称\":\"0x0042\",\"b\":-1.5e-07}"));
}

// Supplies a main() with a QCoreApplication, so the tests need no display. The .moc include below
// is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstCliOptions)
#include "tst_clioptions.moc"
