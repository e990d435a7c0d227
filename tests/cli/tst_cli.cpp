/*
 * Runs lantuo-cli as a child process against simulated meters and compares its exit code, output
 * and files with what the meters sent. The cli helpers lead into runTool, which returns a Run.
 * Expected sample values come from the frames in the tool's --log, which rtu_peer.py compares with
 * the exports through checkSample and checkWorkbook, using register maps built from the device
 * profiles. One TCP simulator and one temporary folder serve the whole class, so changed
 * parameters and file names carry over between tests. Tests on a serial line start their own pty
 * pair and simulator.
 */
#include "childprocess.h"
#include "deviceprofile.h"
#include "modelregistry.h"
#include "rangerule.h"
#include "runinfo.h"
#include "simprocess.h"
#include "socatptypair.h"
#include "testenv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

// The command-line tool as a script uses it, against the meter simulator over TCP and a
// pty pair; what it writes is checked with readers of its own (Python's json and csv,
// openpyxl, a Modbus client written apart in tests/cli/rtu_peer.py).
class TstCli : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this slot first and none of the tests if it fails. The others run in the order
    // declared here, so tests after paramsSaveThenLoadClonesAMeter meet a shared simulator with
    // changed parameters.
    void initTestCase();
    void everyCommandHasItsHelp_data();
    void everyCommandHasItsHelp();
    void infoAndTheModelCheck();
    void wrongAddressIsALinkFailureInOneLine();
    void watchJsonLinesReadByPython();
    void sampleRowsAreValuesTheMeterSent();
    void interruptedSampleLeavesAReadableWorkbook();
    void paramsSaveThenLoadClonesAMeter();
    void recordsAndLoggingOverASerialLine();
    void infoAndSampleOverASerialLine();
    void harmonicsWorkbook();
    void multiSamplesTheDeviceList();
    void multiOverASerialBusRowsPerMeter();
    void sampleTestInfoInWorkbookAndJournal();
    void scanFindsTheMetersAtTheirRate();

private:
    // A code of -1 means a time-out or an abnormal end, which keeps both apart from the codes the
    // tests expect of the tool: 0, 1, 2 and 3.
    struct Run
    {
        int code = -1;
        QByteArray out;
        QByteArray err;
    };
    Run cli(const QStringList& args, int timeoutMs = 60000);
    Run runTool(const QStringList& args, const QProcessEnvironment& env, int timeoutMs);
    // The tool with its settings store (the window's, where the journal lives) in the
    // test's own folder.
    Run cliWithOwnSettings(const QStringList& args);
    QStringList tcp(quint16 port, const char* model = "5560") const;
    QByteArray python(const QStringList& args, const QByteArray& input = QByteArray());
    // rtu_peer.py's check of a sample export against the frames of its --log; the rows it
    // passed, or nothing. meters: "NAME=HOST:PORT,..." for a several-meter export.
    // meters: "NAME=HOST:PORT,..." for a several-meter export; "--bus" + "NAME=SLAVE,..." for
    // several meters on one line.
    QByteArray checkSample(const QString& csv, const QString& log, const char* model, const QString& meters = QString(),
                           const QString& meterOption = QStringLiteral("--meters"));
    // rtu_peer.py's check of a workbook against the frames of its --log, given the register
    // map (where the meter keeps what); its counts, or nothing.
    QByteArray checkWorkbook(const char* what, const QString& book, const QString& log, const QJsonObject& layout);
    // The "测试信息" sheet as openpyxl reads it: "title|label=text|..."; or the sheets' names.
    QByteArray runInfoSheet(const QString& book);

    // Shared by all tests and removed with the object, so each test needs file names of its own.
    // It is declared before m_sim and therefore outlives it.
    QTemporaryDir m_dir;
    // The 5560 on TCP that most TCP tests talk to. Tests that need another model, several meters
    // or a serial line start a local SimProcess.
    SimProcess m_sim;
};

namespace {
QString program()
{
    return QDir(TestEnv::binDir()).filePath(QStringLiteral("lantuo-cli"));
}
QString peerScript()
{
    return QDir(TestEnv::sourceDir()).filePath(QStringLiteral("tests/cli/rtu_peer.py"));
}
// The frames of a --log file in order, as "[发] 0103…" with the hex run together.
QStringList logFrames(const QString& path)
{
    QFile f(path);
    // A log that can't be opened gives an empty list, so a comparison with expected frames fails
    // instead of passing unnoticed.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList frames;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        // Skipping empty parts makes a run of blanks count as one separator, so the direction mark
        // stays at index 1 however the columns are padded.
        QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A line such as "10:00:00 [收] 01 10 00 00" becomes "[收] 01100000". Lines without a
        // bracketed second field, or with nothing after it, are passed over. Lower case matches
        // the way the expected frames are written.
        if (parts.size() > 2 && parts.at(1).startsWith(QLatin1Char('[')))
            frames << parts.at(1) + QLatin1Char(' ') + QStringList(parts.mid(2)).join(QString()).toLower();
    }
    return frames;
}
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // A short write counts as a failure too, so a test never runs the tool on half a settings
    // file.
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}
// Pads to four digits: 0x42 gives "0x0042", the address form that rtu_peer.py is given on its
// command line.
QString hex(quint16 addr)
{
    return QStringLiteral("0x%1").arg(addr, 4, 16, QLatin1Char('0'));
}
} // namespace

void TstCli::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Port 0 lets the system pick a free port, which the tests then take from m_sim.port(); a
    // fixed number could clash with another program or a parallel test run.
    QVERIFY2(m_sim.start({QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--port"), QStringLiteral("0"),
                          QStringLiteral("--records"), QStringLiteral("40"), QStringLiteral("--seed"), QStringLiteral("3")}),
             qPrintable(m_sim.errorString()));
}

// The tool gets the environment of the test process unchanged. A test that writes the journal goes
// through cliWithOwnSettings instead.
TstCli::Run TstCli::cli(const QStringList& args, int timeoutMs)
{
    return runTool(args, QProcessEnvironment::systemEnvironment(), timeoutMs);
}

TstCli::Run TstCli::cliWithOwnSettings(const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both folders lie below m_dir, so the journal can be looked up under "data" afterwards and
    // the user's own settings and journal stay untouched.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    return runTool(args, env, 60000);
}

TstCli::Run TstCli::runTool(const QStringList& args, const QProcessEnvironment& env, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program(), args);
    Run r;
    // Returns with code still -1, so a check for any of the tool's exit codes fails, and the
    // partial error output shows how far it came.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed process to be gone before its error output is read and the QProcess
        // is destroyed.
        p.waitForFinished();
        r.err = "time-out: " + p.readAllStandardError();
        return r;
    }
    // The exit code has a meaning only after a normal exit; a crash is mapped to -1 so that it
    // can't pass as one of the tool's codes.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Link options that stand before the command name; callers append the command and its own options.
// The model is the one the tool is told to expect, not necessarily the one that answers.
QStringList TstCli::tcp(quint16 port, const char* model) const
{
    return {QStringLiteral("--model"), QString::fromLatin1(model), QStringLiteral("--tcp"),
            QStringLiteral("127.0.0.1:%1").arg(port)};
}

QByteArray TstCli::python(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(TestEnv::debianPython(), args);
    p.write(input);
    // Closing the channel gives the script its end of input. Without it, a script that calls
    // sys.stdin.read() would wait until the time-out.
    p.closeWriteChannel();
    // A failed script gives an empty result and its error text goes to the test log. Callers must
    // therefore not take empty output for a pass.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << "python:" << args << p.readAllStandardError();
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

QByteArray TstCli::checkSample(const QString& csv, const QString& log, const char* model, const QString& meters,
                               const QString& meterOption)
{
    // Without meters the script checks a single-meter export; with them it also gets the option
    // that says how a row's meter is found in the log, by TCP endpoint or by slave address.
    QStringList args{peerScript(), QStringLiteral("check-sample"), csv, log};
    if (!meters.isEmpty())
        args << meterOption << meters;
    // The register list comes from the profile in its own order, each entry written like
    // "0x0042:float", so the model given here must be the one that was sampled.
    const QVector<RegisterDef> regs = createProfile(QString::fromLatin1(model))->realtimeRegisters();
    for (const RegisterDef& d : regs)
        args << hex(d.address) + QStringLiteral(":float");
    return python(args).trimmed();
}

QByteArray TstCli::checkWorkbook(const char* what, const QString& book, const QString& log, const QJsonObject& layout)
{
    // The layout travels as one compact JSON argument. QProcess passes arguments without a shell,
    // so its quotes and brackets need no escaping.
    return python({peerScript(), QString::fromLatin1(what), book, log,
                   QString::fromUtf8(QJsonDocument(layout).toJson(QJsonDocument::Compact))})
        .trimmed();
}

// Reads the last sheet, where the test information stands behind the data sheets. An empty cell
// arrives as None and is printed as nothing, so a field left blank shows as "序列号=" in the expected
// texts.
QByteArray TstCli::runInfoSheet(const QString& book)
{
    return python({QStringLiteral("-c"),
                   QStringLiteral("import openpyxl,sys; wb=openpyxl.load_workbook(sys.argv[1]); ws=wb.worksheets[-1]; "
                                  "print('|'.join([wb.sheetnames[-1]] + ['%s=%s' % (r[0], r[1] or '') "
                                  "for r in ws.iter_rows(values_only=True)]))"),
                   book})
        .trimmed();
}

namespace {
// The register map of the stored records, in the workbook's column order.
QJsonObject recordMap(bool withHarmonics)
{
    const RecordLayout layout = createProfile(QStringLiteral("5560"))->recordLayout();
    QJsonArray fields;
    for (const RecordField& f : layout.fields) {
        // Harmonic fields take part only on request, matching an export made with --harmonics. The
        // order of the kept fields must stay as it is, since the script pairs them with the
        // workbook's columns.
        if (withHarmonics || !f.harmonic)
            fields.append(QJsonArray{f.offset, f.type});
    }
    // The first register, the record size and the records per page let the script work out where
    // in a page answer a given record lies.
    return QJsonObject{{QStringLiteral("first"), layout.firstRecordRegister},
                       {QStringLiteral("size"), layout.registersPerRecord},
                       {QStringLiteral("perPage"), layout.recordsPerPage},
                       {QStringLiteral("fields"), fields}};
}

// Gives the script what it needs to compute one unit's harmonics and waveform again from raw
// registers: the summary items, the ratio blocks of voltage and current, and the scale and offset
// registers for the waveform points.
QJsonObject harmonicMap(const QString& model, int unit)
{
    // Units are numbered from 1 and the profile's list from 0, so unit 2 is entry 1. The unit must
    // exist in the profile, as at() does not accept an index outside the list.
    const HarmonicLayout h = createProfile(model)->harmonicRegisters().at(unit - 1);
    QJsonArray items;
    for (const HarmonicItem& item : h.summaryItems)
        items.append(QJsonArray{item.name, item.offset, item.type});
    return QJsonObject{{QStringLiteral("unitLabel"), QStringLiteral("第%1单元").arg(unit)},
                       {QStringLiteral("summaryStart"), h.summaryStart},
                       {QStringLiteral("items"), items},
                       {QStringLiteral("u"), QJsonArray{h.harmonicUStart, h.harmonicUCount}},
                       {QStringLiteral("i"), QJsonArray{h.harmonicIStart, h.harmonicICount}},
                       {QStringLiteral("ctrl"), QJsonObject{{QStringLiteral("scaleU"), h.waveScaleUReg},
                                                            {QStringLiteral("scaleI"), h.waveScaleIReg},
                                                            {QStringLiteral("offsetU"), h.waveOffsetUReg},
                                                            {QStringLiteral("offsetI"), h.waveOffsetIReg},
                                                            {QStringLiteral("float"), h.offsetsAreFloat}}},
                       {QStringLiteral("waveU"), h.waveUStart},
                       {QStringLiteral("waveI"), h.waveIStart},
                       {QStringLiteral("points"), h.wavePoints}};
}
} // namespace

// One row per command, named after it, so a failure names the command. A new command of the tool
// needs its name added here to be covered.
void TstCli::everyCommandHasItsHelp_data()
{
    QTest::addColumn<QString>("command");
    for (const char* c : {"info", "watch", "sample", "harmonics", "records", "logging", "params", "multi", "scan"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

void TstCli::everyCommandHasItsHelp()
{
    QFETCH(QString, command);
    const Run r = cli({command, QStringLiteral("--help")});
    QCOMPARE(r.code, 0);
    const QString text = QString::fromUtf8(r.out);
    // Its own usage line and an example of it, not the list of all commands.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("^usage: lantuo-cli .*\\b%1\\b").arg(command))), r.out.constData());
    // The dot does not match a line break, so the command's name has to stand on the indented
    // example line itself and not somewhere further down.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\n  lantuo-cli .*\\b%1\\b").arg(command))), r.out.constData());
    QVERIFY(!text.contains(QStringLiteral("commands:")));
}

void TstCli::infoAndTheModelCheck()
{
    // The log shows the order on the wire. In the first expected frame, 01 is the slave, 10 the
    // function that writes registers, 0000 the start, 0002 the register count, 04 the byte count,
    // then zeros and the checksum. The third frame, 01 03 0002 0021, reads 33 registers from
    // address 2.
    const QString log = m_dir.filePath(QStringLiteral("info.log"));
    Run r = cli(tcp(m_sim.port()) + QStringList{QStringLiteral("--log"), log, QStringLiteral("info")});
    QCOMPARE(r.code, 0);
    // Without the window's waits over TCP, still the page write first, answered before the
    // information is read.
    QCOMPARE(logFrames(log).mid(0, 3), (QStringList{QStringLiteral("[发] 0110000000020400000000f3af"),
                                                   QStringLiteral("[收] 01100000000241c8"),
                                                   QStringLiteral("[发] 0103000200212412")}));
    // The multiline option lets ^ and $ match at each line of the output, so the model must be the
    // whole value of its line and not part of a longer text.
    QVERIFY2(QString::fromUtf8(r.out).contains(QRegularExpression(QStringLiteral("^型号\\s+5560$"),
                                                                    QRegularExpression::MultilineOption)),
             r.out.constData());

    // Another model selected: the information is shown, and the exit code says it.
    r = cli(tcp(m_sim.port(), "5340A") + QStringList{QStringLiteral("--json"), QStringLiteral("info")});
    QCOMPARE(r.code, 3);
    // Python parses the output, so it must be valid JSON even though the command ends with code 3.
    // The three values are the selected model, the failed match and the model the meter reports.
    const QByteArray checked = python({QStringLiteral("-c"),
                                       QStringLiteral("import json,sys; o=json.loads(sys.stdin.read()); "
                                                      "print(o['model'], o['modelMatches'], o['info']['型号'])")},
                                      r.out);
    QCOMPARE(checked.trimmed(), QByteArray("5340A False 5560"));
    QVERIFY(QString::fromUtf8(r.err).contains(QStringLiteral("5340A")));
}

void TstCli::wrongAddressIsALinkFailureInOneLine()
{
    // The simulator answers as slave 1, so a request to slave 9 gets no reply. The short time-out
    // of 300 ms keeps the wait brief.
    const Run r = cli(tcp(m_sim.port()) + QStringList{QStringLiteral("--addr"), QStringLiteral("9"),
                                                       QStringLiteral("--timeout"), QStringLiteral("300"),
                                                       QStringLiteral("info")});
    QCOMPARE(r.code, 2);
    QVERIFY(r.out.isEmpty());
    const QList<QByteArray> lines = r.err.trimmed().split('\n');
    // Splitting empty output also yields one element, so the text of that line is checked as well.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(QString::fromUtf8(lines.first()).contains(QStringLiteral("从站地址 9")), lines.first().constData());
}

void TstCli::watchJsonLinesReadByPython()
{
    QProcess tool;
    QProcess reader;
    // The pipe between the two processes has to be set up before either is started. The reader
    // then receives the tool's output directly, as in a shell pipeline.
    tool.setStandardOutputProcess(&reader);
    // The reader loops until end of input, which comes when the tool exits. json.loads gives an
    // int for a number without a decimal point, so the float test also checks how values are
    // written. The last value printed is the first key of the first row.
    reader.start(TestEnv::debianPython(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys\n"
                                 "rows=[json.loads(l) for l in sys.stdin]\n"
                                 "print(len(rows), all(isinstance(r['第1单元电压 (V)'], float) for r in rows), list(rows[0])[0])")});
    tool.start(program(), tcp(m_sim.port()) + QStringList{QStringLiteral("watch"), QStringLiteral("--json"),
                                                           QStringLiteral("--count"), QStringLiteral("5"),
                                                           QStringLiteral("--interval"), QStringLiteral("0")});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(reader.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), QStringLiteral("5 True 时间"));
}

// Samples without a pause and has the script look up each exported value in the logged frames. The
// result is the number of rows that passed, so 20 means that no row is missing and none differs.
void TstCli::sampleRowsAreValuesTheMeterSent()
{
    const QString csv = m_dir.filePath(QStringLiteral("rows.csv"));
    const QString log = m_dir.filePath(QStringLiteral("rows.log"));
    const Run r = cli(tcp(m_sim.port()) + QStringList{QStringLiteral("--log"), log, QStringLiteral("sample"),
                                                       QStringLiteral("--interval"), QStringLiteral("0"),
                                                       QStringLiteral("--count"), QStringLiteral("20"),
                                                       QStringLiteral("--out"), csv});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(checkSample(csv, log, "5560"), QByteArray("20"));
}

void TstCli::interruptedSampleLeavesAReadableWorkbook()
{
    const QString book = m_dir.filePath(QStringLiteral("cut.xlsx"));
    const QString log = m_dir.filePath(QStringLiteral("cut.log"));
    // Started directly and not through cli, because the test has to act while the tool is still
    // running and needs its process id.
    QProcess tool;
    tool.start(program(), tcp(m_sim.port()) + QStringList{QStringLiteral("--log"), log, QStringLiteral("sample"),
                                                           QStringLiteral("--interval"), QStringLiteral("0"),
                                                           QStringLiteral("--duration"), QStringLiteral("1h"),
                                                           QStringLiteral("--out"), book});
    // Some samples in: more than the connect sequence's exchanges in the log.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).size() > 20000, 30000);
    ::kill(pid_t(tool.processId()), SIGINT);
    // The run was asked to last an hour, so ending within 30 seconds shows that the signal was
    // handled. A normal exit with code 0 rules out that SIGINT simply killed the process.
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    // There must be at least one row below the header and the last one must be complete: a row cut
    // off in the middle would show as None in its trailing cells.
    const QByteArray rows = python({QStringLiteral("-c"),
                                    QStringLiteral("import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).active; "
                                                   "print(ws.max_row > 1 and all(c.value is not None for c in ws[ws.max_row]))"),
                                    book});
    QCOMPARE(rows.trimmed(), QByteArray("True"));
}

void TstCli::paramsSaveThenLoadClonesAMeter()
{
    SimProcess second;
    // Starts with the simulator's default parameters, so it differs from the first meter until the
    // saved file is loaded into it.
    QVERIFY2(second.start({QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--port"), QStringLiteral("0")}),
             qPrintable(second.errorString()));
    // The first meter set apart from the defaults, by a client that is not ours.
    const QStringList changes{QStringLiteral("0x0042:0,5"), QStringLiteral("0x004a:0,3"), QStringLiteral("0x0052:0,2"),
                              QStringLiteral("0x0202:16672,0")};   // 0x41200000 = 10.0f
    QCOMPARE(python(QStringList{peerScript(), QString::number(m_sim.port()), QStringLiteral("1"), QStringLiteral("write")} + changes)
                 .trimmed(),
             QByteArray("written"));

    const QString file = m_dir.filePath(QStringLiteral("meter.json"));
    // The first meter's parameters go to a file and from there into the second meter. Both are
    // then read by rtu_peer.py, so an error that saving and loading have in common can't hide
    // itself.
    Run r = cli(tcp(m_sim.port()) + QStringList{QStringLiteral("params"), QStringLiteral("save"), file});
    QVERIFY2(r.code == 0, r.err.constData());
    r = cli(tcp(second.port()) + QStringList{QStringLiteral("params"), QStringLiteral("load"), file, QStringLiteral("--write")});
    QVERIFY2(r.code == 0, r.err.constData());

    QStringList ranges;
    const QVector<RegisterDef> defs = createProfile(QStringLiteral("5560"))->paramRegisters();
    for (const RegisterDef& d : defs) {
        // Compares just what a clone should share: read-only registers, commands and counters are
        // left out. Each parameter is read as two registers, for example "0x0202:2".
        if (d.writable && !isCommandOrCounter(d))
            ranges << hex(d.address) + QStringLiteral(":2");
    }
    // Guards against a filter that leaves almost nothing, which would make the comparison below
    // pass without meaning.
    QVERIFY(ranges.size() > 10);
    const QByteArray a = python(QStringList{peerScript(), QString::number(m_sim.port()), QStringLiteral("1"), QStringLiteral("read")} + ranges);
    const QByteArray b = python(QStringList{peerScript(), QString::number(second.port()), QStringLiteral("1"), QStringLiteral("read")} + ranges);
    // python returns empty output on failure, and two failed reads would compare equal.
    QVERIFY(!a.isEmpty());
    QCOMPARE(b, a);
    // Two untouched meters could match as well. The pair 16672, 0 written to 0x0202 shows that the
    // changed values are among those compared.
    QVERIFY(a.contains("[16672, 0]"));
}

void TstCli::recordsAndLoggingOverASerialLine()
{
    SocatPtyPair pair;
    QVERIFY2(pair.start(), qPrintable(pair.errorString()));
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--serial"), pair.firstDevice(),
                        QStringLiteral("--records"), QStringLiteral("25"), QStringLiteral("--empty-records"), QStringLiteral("5")}),
             qPrintable(sim.errorString()));
    // The simulator holds one end of the pty pair and the tool the other. Each cli call opens the
    // line anew, while the simulator keeps its state between the calls.
    const QStringList serial{QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--serial"), pair.secondDevice(),
                             QStringLiteral("--baud"), QStringLiteral("115200")};
    const QString book = m_dir.filePath(QStringLiteral("records.xlsx"));
    const QString log = m_dir.filePath(QStringLiteral("records.log"));
    Run r = cli(serial + QStringList{QStringLiteral("--log"), log, QStringLiteral("records"), QStringLiteral("--harmonics"),
                                     QStringLiteral("--out"), book, QStringLiteral("--device"), QStringLiteral("PSU-12"),
                                     QStringLiteral("--operator"), QStringLiteral("李工")});
    QVERIFY2(r.code == 0, r.err.constData());
    // Field by field the record the meter sent at the row's page and place: 20 rows of the
    // 25 records read.
    QCOMPARE(checkWorkbook("check-records", book, log, recordMap(true)), QByteArray("20 25"));
    // Serial number and note were not given; their rows are still in the sheet, with empty values.
    QCOMPARE(QString::fromUtf8(runInfoSheet(book)),
             QStringLiteral("测试信息|项目=内容|被测设备=PSU-12|序列号=|操作员=李工|备注="));
    // 25 records, 5 of them without data: 20 rows, numbered 1..20, every field filled.
    const QByteArray rows = python({QStringLiteral("-c"),
                                    QStringLiteral("import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).active; "
                                                   "v=[[c.value for c in r] for r in ws.iter_rows(min_row=2)]; "
                                                   "print(ws.title, len(v), [r[0] for r in v]==list(range(1,len(v)+1)), "
                                                   "all(x is not None for r in v for x in r))"),
                                    book});
    QCOMPARE(rows.trimmed(), QByteArray("存储数据 20 True True"));

    r = cli(serial + QStringList{QStringLiteral("logging"), QStringLiteral("start")});
    QVERIFY2(r.code == 0, r.err.constData());
    // While the meter logs, a read is refused as the window refuses it.
    r = cli(serial + QStringList{QStringLiteral("records"), QStringLiteral("--out"), m_dir.filePath(QStringLiteral("r2.xlsx"))});
    QCOMPARE(r.code, 3);
    // The refusal comes without leaving an output file behind.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("r2.xlsx"))));
    // Logging is stopped before the clear is tried, so that the code 1 below comes from the
    // missing confirmation and not from the refusal that a logging meter causes, which is code 3.
    r = cli(serial + QStringList{QStringLiteral("logging"), QStringLiteral("stop")});
    QVERIFY2(r.code == 0, r.err.constData());
    // Clearing without --yes and without a terminal to ask on does nothing.
    r = cli(serial + QStringList{QStringLiteral("logging"), QStringLiteral("clear")});
    QCOMPARE(r.code, 1);
}

void TstCli::infoAndSampleOverASerialLine()
{
    SocatPtyPair pair;
    QVERIFY2(pair.start(), qPrintable(pair.errorString()));
    SimProcess sim;
    // Address 4 instead of the usual 1 shows that --addr reaches the frames: the first one must
    // begin with 04.
    QVERIFY2(sim.start({QStringLiteral("--model"), QStringLiteral("5340A"), QStringLiteral("--serial"), pair.firstDevice(),
                        QStringLiteral("--address"), QStringLiteral("4")}),
             qPrintable(sim.errorString()));
    const QString log = m_dir.filePath(QStringLiteral("serial.log"));
    const QStringList serial{QStringLiteral("--model"), QStringLiteral("5340A"), QStringLiteral("--serial"), pair.secondDevice(),
                             QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--addr"), QStringLiteral("4"),
                             QStringLiteral("--log"), log};
    Run r = cli(serial + QStringList{QStringLiteral("info")});
    QVERIFY2(r.code == 0, r.err.constData());
    // A meter used with the 5340A profile reports itself as 5341, and that counts as a match: the
    // exit code is 0, not the 3 of a wrong model.
    QVERIFY2(QString::fromUtf8(r.out).contains(QRegularExpression(QStringLiteral("^型号\\s+5341$"),
                                                                    QRegularExpression::MultilineOption)),
             r.out.constData());
    // The window's waits on a serial line, and still page 0 first, at the meter's address.
    QCOMPARE(logFrames(log).value(0), QStringLiteral("[发] 0410000000020400000000e263"));

    const QString csv = m_dir.filePath(QStringLiteral("serial.csv"));
    // Both runs log to the same path through the shared options. Removing the file leaves only the
    // sample run's frames for the check.
    QFile::remove(log);
    r = cli(serial + QStringList{QStringLiteral("sample"), QStringLiteral("--interval"), QStringLiteral("0"),
                                 QStringLiteral("--count"), QStringLiteral("5"), QStringLiteral("--out"), csv});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(checkSample(csv, log, "5340A"), QByteArray("5"));
}

// Exports unit 2 of the shared meter and checks three things: the file name made from the pattern,
// the list of sheets, and the contents against the logged frames.
void TstCli::harmonicsWorkbook()
{
    const QString log = m_dir.filePath(QStringLiteral("harmonics.log"));
    // The file named as the window names its exports: device, serial number, start time.
    const Run r = cli(tcp(m_sim.port()) + QStringList{QStringLiteral("--log"), log, QStringLiteral("harmonics"),
                                                       QStringLiteral("--unit"), QStringLiteral("2"), QStringLiteral("--out"),
                                                       m_dir.filePath(QStringLiteral("谐波_%1.xlsx")),
                                                       QStringLiteral("--device"), QStringLiteral("PSU/12"),
                                                       QStringLiteral("--serial-no"), QStringLiteral("0042"),
                                                       QStringLiteral("--note"), QStringLiteral("after repair, 2nd run")});
    QVERIFY2(r.code == 0, r.err.constData());
    // The name holds the start time, which the test can't know beforehand, so the file is found by
    // its prefix; exactly one may match.
    const QStringList named = QDir(m_dir.path()).entryList({QStringLiteral("谐波_*.xlsx")});
    QCOMPARE(named.size(), 1);
    // The slash of "PSU/12" can't stand in a file name and becomes an underscore, while the serial
    // number keeps its leading zeros. Eight digits of date and six of time follow.
    QVERIFY2(QRegularExpression(QStringLiteral("^谐波_PSU_12_0042_\\d{8}_\\d{6}\\.xlsx$")).match(named.first()).hasMatch(),
             qPrintable(named.first()));
    const QString book = m_dir.filePath(named.first());
    // Entry 1 is unit 2, the same unit that harmonicMap picks below; it supplies the expected item
    // and waveform point counts.
    const HarmonicLayout layout = createProfile(QStringLiteral("5560"))->harmonicRegisters().at(1);
    const QByteArray sheets = python({QStringLiteral("-c"),
                                      QStringLiteral("import openpyxl,sys; print(openpyxl.load_workbook(sys.argv[1]).sheetnames)"),
                                      book});
    QCOMPARE(QString::fromUtf8(sheets.trimmed()), QStringLiteral("['谐波汇总', '谐波含有率', '波形', '测试信息']"));
    // Every summary item, every order's ratios and every waveform point as the meter sent them.
    QCOMPARE(checkWorkbook("check-harmonics", book, log, harmonicMap(QStringLiteral("5560"), 2)),
             QStringLiteral("%1 50 %2").arg(layout.summaryItems.size()).arg(layout.wavePoints).toUtf8());
    // Unlike the file name, the sheet keeps the device text as entered, slash included. The comma
    // in the note must not split it either.
    QCOMPARE(QString::fromUtf8(runInfoSheet(book)),
             QStringLiteral("测试信息|项目=内容|被测设备=PSU/12|序列号=0042|操作员=|备注=after repair, 2nd run"));
}

void TstCli::multiSamplesTheDeviceList()
{
    SimProcess meters;
    // Three meters in one process, each on a free port of its own; the ports are read back below
    // for the device list and for the check.
    QVERIFY2(meters.start({QStringLiteral("--model"), QStringLiteral("5340A"), QStringLiteral("--meters"), QStringLiteral("3"),
                           QStringLiteral("--port"), QStringLiteral("0")},
                          3),
             qPrintable(meters.errorString()));
    // The device list as the window's settings file holds it.
    const QString ini = m_dir.filePath(QStringLiteral("multi.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The device list has the form QSettings uses for arrays: entries numbered from 1 as "1\addr",
    // "2\addr" and so on, with the count in "size".
    QByteArray text = "[General]\nmultModel=5340A\nmultLinkMode=net\nmultInterval=0\n\n[multDevices]\n";
    const char* names[] = {"A", "B", ""};
    // Each arg call replaces the lowest placeholder left wherever it occurs, so the entry number
    // fills all the %1 marks first. All three meters have slave address 1 and differ only by port.
    // The third has no name.
    for (int i = 0; i < 3; ++i)
        text += QStringLiteral("%1\\addr=1\n%1\\name=%2\n%1\\host=127.0.0.1\n%1\\port=%3\n")
                    .arg(i + 1).arg(QString::fromLatin1(names[i])).arg(meters.ports().at(i)).toUtf8();
    text += "size=3\n";
    f.write(text);
    f.close();
    const QString csv = m_dir.filePath(QStringLiteral("multi.csv"));
    const QString log = m_dir.filePath(QStringLiteral("multi.log"));
    const Run r = cli({QStringLiteral("--config"), ini, QStringLiteral("--log"), log, QStringLiteral("multi"),
                       QStringLiteral("sample"), QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--count"),
                       QStringLiteral("12"), QStringLiteral("--out"), csv});
    QVERIFY2(r.code == 0, r.err.constData());
    // Each row holds what its own meter sent, every digit of it, and the time to the ms.
    const QString links = QStringLiteral("A=127.0.0.1:%1,B=127.0.0.1:%2,表1=127.0.0.1:%3")
                              .arg(meters.ports().at(0)).arg(meters.ports().at(1)).arg(meters.ports().at(2));
    // The script's output is read as a number; empty output from a failed check becomes 0 and
    // fails the comparison.
    QVERIFY(checkSample(csv, log, "5340A", links).toInt() >= 12);
    // Meter by meter, every meter of the list, the unnamed one numbered as the page numbers it.
    const QByteArray seen = python({QStringLiteral("-c"),
                                    QStringLiteral("import csv,sys; rows=list(csv.reader(open(sys.argv[1], encoding='utf-8-sig')))[1:]; "
                                                   "names=[r[1] for r in rows]; "
                                                   "print(len(rows) >= 12, sorted(set(names)), names == sorted(names, key=['A','B','表1'].index))"),
                                    csv});
    // The last True means that the rows are grouped by meter in the order of the list: sorting the
    // names by that order changes nothing. The unnamed meter appears as 表1.
    QCOMPARE(QString::fromUtf8(seen.trimmed()), QStringLiteral("True ['A', 'B', '表1'] True"));
}

void TstCli::multiOverASerialBusRowsPerMeter()
{
    SocatPtyPair pair;
    QVERIFY2(pair.start(), qPrintable(pair.errorString()));
    // Two meters on one line, each with its own signal.
    SimProcess bus;
    QVERIFY2(bus.start({QStringLiteral("--model"), QStringLiteral("5340A"), QStringLiteral("--serial"), pair.firstDevice(),
                        QStringLiteral("--address"), QStringLiteral("3,17")},
                       2),
             qPrintable(bus.errorString()));
    const QString ini = m_dir.filePath(QStringLiteral("bus.ini"));
    // The device list lies in the array form of QSettings, with slave addresses in place of hosts
    // and ports, since both meters share the line. The runInfo section supplies device and
    // operator.
    const QString text = QStringLiteral("[General]\nmultModel=5340A\nmultLinkMode=serial\nmultPort=%1\nmultBaud=115200\n"
                                        "multInterval=0\n\n[multDevices]\n1\\addr=3\n1\\name=A\n2\\addr=17\n2\\name=B\n"
                                        "size=2\n\n[runInfo]\ndevice=PSU-12\noperator=李工\n");
    QVERIFY(writeFile(ini, text.arg(pair.secondDevice()).toUtf8()));
    const QString book = m_dir.filePath(QStringLiteral("bus.xlsx"));
    const QString csv = m_dir.filePath(QStringLiteral("bus.csv"));
    const QString log = m_dir.filePath(QStringLiteral("bus.log"));
    // A workbook with the settings file's test info (the note from the command line); its
    // rows, as openpyxl reads them, go into a CSV for the check.
    Run r = cli({QStringLiteral("--config"), ini, QStringLiteral("--log"), log, QStringLiteral("multi"), QStringLiteral("sample"),
                 QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--count"), QStringLiteral("8"),
                 QStringLiteral("--out"), book, QStringLiteral("--note"), QStringLiteral("bus")});
    QVERIFY2(r.code == 0, r.err.constData());
    // Shows the two sources merged: device and operator from the settings file, the note from
    // --note, and the serial number empty because neither gives one.
    QCOMPARE(QString::fromUtf8(runInfoSheet(book)),
             QStringLiteral("测试信息|项目=内容|被测设备=PSU-12|序列号=|操作员=李工|备注=bus"));
    // Floats are written with repr, which keeps every digit needed to get the same value back, and
    // times with milliseconds, so the check on the CSV is as strict as one on the workbook itself.
    // Only the first sheet is copied; the test information is on the last.
    QVERIFY(python({QStringLiteral("-c"),
                    QStringLiteral("import csv,openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                   "w=csv.writer(open(sys.argv[2],'w',encoding='utf-8-sig',newline=''))\n"
                                   "for r in ws.iter_rows(values_only=True): w.writerow([c.isoformat(timespec='milliseconds') "
                                   "if hasattr(c,'isoformat') else ('%r' % c if isinstance(c,float) else c) for c in r])\n"
                                   "print('ok')"),
                    book, csv})
                .startsWith("ok"));
    // Each row holds what its meter (by its slave address on the line) sent.
    QVERIFY(checkSample(csv, log, "5340A", QStringLiteral("A=3,B=17"), QStringLiteral("--bus")).toInt() >= 8);
    // In a bus export the third column is the slave address. The distinct pairs show that both
    // meters were sampled and that no row carries the other's address.
    const QByteArray seen = python({QStringLiteral("-c"),
                                    QStringLiteral("import csv,sys; rows=list(csv.reader(open(sys.argv[1], encoding='utf-8-sig')))[1:]; "
                                                   "print(sorted(set((r[1], r[2]) for r in rows)))"),
                                    csv});
    QCOMPARE(seen.trimmed(), QByteArray("[('A', '3'), ('B', '17')]"));
}

void TstCli::sampleTestInfoInWorkbookAndJournal()
{
    // The tool's INI holds the link and part of the info; the command line adds the rest.
    const QString ini = m_dir.filePath(QStringLiteral("station.ini"));
    // The quotes keep the comma of the note inside one value; they are not part of the text
    // expected in the sheet.
    const QString text = QStringLiteral("[meter]\nmodel=5560\ntcp=127.0.0.1:%1\n\n[runInfo]\ndevice=PSU-12\nserial=SN 7\n"
                                        "note=\"first, cold\"\n");
    QVERIFY(writeFile(ini, text.arg(m_sim.port()).toUtf8()));
    const QString book = m_dir.filePath(QStringLiteral("journaled.xlsx"));
    // Runs with its own settings store because of --journal: the database is later searched for
    // below m_dir, and exactly one run is expected in it.
    Run r = cliWithOwnSettings({QStringLiteral("--config"), ini, QStringLiteral("--operator"), QStringLiteral("李工"),
                                QStringLiteral("sample"), QStringLiteral("--interval"), QStringLiteral("0"),
                                QStringLiteral("--count"), QStringLiteral("5"), QStringLiteral("--out"), book,
                                QStringLiteral("--journal")});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(QString::fromUtf8(runInfoSheet(book)),
             QStringLiteral("测试信息|项目=内容|被测设备=PSU-12|序列号=SN 7|操作员=李工|备注=first, cold"));
    // The journal's run carries the same four texts, beside its five rows.
    const QByteArray journal = python({QStringLiteral("-c"),
                                       QStringLiteral("import glob,sqlite3,sys; db=sqlite3.connect(glob.glob(sys.argv[1] + '/**/journal.sqlite', recursive=True)[0]); "
                                                      "run=db.execute('SELECT id, info_device, info_serial, info_operator, info_note FROM journal_runs').fetchall(); "
                                                      "print(len(run), run[0][1:], db.execute('SELECT COUNT(*) FROM journal_rows WHERE run_id=?', (run[0][0],)).fetchone()[0])"),
                                       m_dir.filePath(QStringLiteral("data"))});
    QCOMPARE(QString::fromUtf8(journal.trimmed()), QStringLiteral("1 ('PSU-12', 'SN 7', '李工', 'first, cold') 5"));

    // A text longer than the window's field is refused before anything is connected.
    r = cli(tcp(m_sim.port()) + QStringList{QStringLiteral("sample"), QStringLiteral("--interval"), QStringLiteral("0"),
                                            QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--out"),
                                            m_dir.filePath(QStringLiteral("long.csv")), QStringLiteral("--device"),
                                            QString(RunInfo::MaxFieldLength + 1, QLatin1Char('x'))});
    // One character above RunInfo::MaxFieldLength is the shortest text that must be refused. The
    // message has to name the option, and no output file may appear.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("--device"), r.err.constData());
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("long.csv"))));
}

void TstCli::scanFindsTheMetersAtTheirRate()
{
    SocatPtyPair pair;
    QVERIFY2(pair.start(), qPrintable(pair.errorString()));
    // Three meters on one bus at 9600 baud; the simulator answers only at that rate.
    SimProcess bus;
    // Here the simulator sits on the second device and the tool on the first, with the tool's end
    // also passed as --peer. The addresses 3, 17 and 20 leave gaps in the scanned range, and 20 is
    // its upper end, so the end must be included.
    QVERIFY2(bus.start({QStringLiteral("--model"), QStringLiteral("5340A"), QStringLiteral("--serial"), pair.secondDevice(),
                        QStringLiteral("--peer"), pair.firstDevice(), QStringLiteral("--baud"), QStringLiteral("9600"),
                        QStringLiteral("--address"), QStringLiteral("3,17,20")},
                       3),
             qPrintable(bus.errorString()));
    const QStringList line{QStringLiteral("--serial"), pair.firstDevice()};
    Run r = cli(line + QStringList{QStringLiteral("--baud"), QStringLiteral("9600"), QStringLiteral("scan"),
                                    QStringLiteral("--from"), QStringLiteral("1"), QStringLiteral("--to"), QStringLiteral("20"),
                                    QStringLiteral("--csv")});
    QVERIFY2(r.code == 0, r.err.constData());
    // Carriage returns are removed so that only the contents count. The row "3,9600,5341,5340A"
    // gives the address, the baud rate, the model the meter reports and the name of the matching
    // profile. Silent addresses produce no row.
    QCOMPARE(QString::fromUtf8(r.out).remove(QLatin1Char('\r')),
             QStringLiteral("地址,波特率,型号,名称\n3,9600,5341,5340A\n17,9600,5341,5340A\n20,9600,5341,5340A\n"));
    // At another rate nothing answers: a link failure, said in one line.
    r = cli(line + QStringList{QStringLiteral("--baud"), QStringLiteral("19200"), QStringLiteral("scan"),
                                QStringLiteral("--from"), QStringLiteral("1"), QStringLiteral("--to"), QStringLiteral("20")});
    QCOMPARE(r.code, 2);
    // With nothing found, not even the CSV header or a partial list may appear on standard output.
    QVERIFY(r.out.isEmpty());
}

// The test needs an event loop for its processes but no window, so it runs without a display.
QTEST_GUILESS_MAIN(TstCli)
#include "tst_cli.moc"
