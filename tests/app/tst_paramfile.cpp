/*
 * Saves a meter's parameter table to a JSON file and loads such files through the window's
 * buttons. Loading only marks rows as edited; a separate write sends them to the meter, and a
 * refused file must leave the table as it was. Each test builds a Window, lets Answers supply the
 * path for the file dialogs, and reads the outcome from the recorded statuses or prompts. The
 * clone test also compares registers and requests on the simulators themselves.
 */
#include "tst_paramtools_support.h"

#include <QElapsedTimer>
#include <sys/stat.h>

using namespace ParamTools;

// Settings files: saved from one simulator and loaded into another of the same model,
// a file of another model, malformed files and a failed save.
class TstParamFile : public QObject
{
    Q_OBJECT
private slots:
    void fileClonesMeter_data();
    void fileClonesMeter();
    void fileOfOtherModelRefused();
    void malformedFileChangesNothing_data();
    void malformedFileChangesNothing();
    void unreadableFilesRefused_data();
    void unreadableFilesRefused();
    void failedSaveSaysSo();
};
void TstParamFile::fileClonesMeter_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QList<int>>("changed");   // set on the first meter before saving
    QTest::addColumn<QStringList>("values");
    // The two lists run in parallel: 0x0044 is given 1234.567, 0x004E is given 1, and so on.
    QTest::newRow("5120A/5128A") << "5120A/5128A" << QList<int>{0x0044, 0x004E, 0x0082, 0x005A}
                                 << QStringList{"1234.567", "1", "250.5", "77"};
    QTest::newRow("5340A") << "5340A" << QList<int>{0x0042, 0x0068, 0x0069, 0x005E, 0x005A}
                           << QStringList{"0.003", "3", "43690", "600", "99"};
    QTest::newRow("5560") << "5560" << QList<int>{0x0202, 0x0042, 0x0080, 0x020C}
                          << QStringList{"8765.432", "7", "3600", "55"};
}

void TstParamFile::fileClonesMeter()
{
    QFETCH(QString, model);
    QFETCH(QList<int>, changed);
    QFETCH(QStringList, values);
    const QVector<RegisterDef> regs = createProfile(model)->paramRegisters();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("meter.json"));

    // Both simulators start alike, and only the first is then changed, so the changed values can
    // reach the second through the file alone.
    Simulator first;
    QVERIFY(first.start({"--port", "0", "--model", model}));
    Simulator second;
    QVERIFY(second.start({"--port", "0", "--model", model}));
    Window w;
    Answers answers(w);
    answers.savePath = path;
    answers.openPath = path;
    w.connectTcp(model, first.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    QVERIFY(w.waitForIdle());
    for (int i = 0; i < changed.size(); ++i)
        typeInto(w, rowOf(regs, quint16(changed[i])), values[i]);
    w.child<QPushButton>("writeChangedBtn")->click();
    QVERIFY(w.waitForStatus(summary(changed.size(), 0, 0, 0)));
    // Reading everything gives each row a value, which is why the saved file can be expected to
    // hold all the settings and not just the changed ones.
    paramButton(w, "读取全部")->click();
    QVERIFY(w.waitForStatus(QStringLiteral("读取全部完成: 成功 %1 行, 失败 0 行").arg(regs.size())));
    w.child<QPushButton>("saveParamsBtn")->click();
    QVERIFY(w.waitForStatus(QStringLiteral("参数已保存到 %1").arg(path)));
    QVERIFY(w.prompts.isEmpty());

    // The file reads as plain JSON with every setting of the table.
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(saved.readAll()).object();
    QCOMPARE(root.value(QStringLiteral("model")).toString(), model);
    // Commands and counters are in the file too; it is loading that leaves them out, as checked
    // below.
    QCOMPARE(root.value(QStringLiteral("settings")).toArray().size(), regs.size());

    w.connectButton()->click();
    QVERIFY(!w.link()->isOpen());
    // The port is changed while disconnected, so the second connect goes to the other simulator in
    // the same window.
    w.child<QSpinBox>("netPortSpin")->setValue(second.port());
    // Cleared so that the wait below is met by the second connection and not by the status the
    // first one left.
    w.statuses.clear();
    w.connectButton()->click();
    QVERIFY(w.waitForStatus(kInfoDone));
    QVERIFY(w.waitForIdle());
    w.child<QPushButton>("loadParamsBtn")->click();
    QVERIFY(w.prompts.isEmpty());
    int commands = 0;
    for (const RegisterDef& def : regs) {
        commands += isCommandOrCounter(def) ? 1 : 0;
        // A loaded setting becomes an edited row even if its value equals what the meter already
        // holds, while commands and counters stay unedited.
        QCOMPARE(w.params()->isEdited(def.address), !isCommandOrCounter(def));
    }
    // Makes sure the model has such rows at all; otherwise the exclusion would pass without being
    // tried.
    QVERIFY(commands >= 2);
    const int loaded = regs.size() - commands;
    // Marks where the write begins in the second simulator's request list, so the reads made on
    // connecting are not counted.
    const int before = second.requests().size();
    w.child<QPushButton>("writeChangedBtn")->click();
    QVERIFY(w.waitForStatus(summary(loaded, 0, 0, 0), 60000));

    const QStringList served = second.requests().mid(before);
    for (const RegisterDef& def : regs) {
        const quint16 width = quint16(twoWordsOr1(def));
        // The width is part of the expected request, so a two-word setting written as two single
        // registers would not be counted.
        const int writes = countStartingWith(served, writeLine(def.address, width));
        if (isCommandOrCounter(def)) {
            // Cloning must not trigger commands or overwrite counters on the target meter.
            QCOMPARE(writes, 0);
            continue;
        }
        // One write per setting, no repeats; then both meters are read back directly, without
        // going through the window's table.
        QCOMPARE(writes, 1);
        QCOMPARE(readRegisters(second.port(), def.address, width), readRegisters(first.port(), def.address, width));
    }
    // A successful write clears the edited mark, so nothing is left to be sent again.
    QCOMPARE(editedRows(w), 0);
}

void TstParamFile::fileOfOtherModelRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("other.json"));
    QJsonArray list;
    // Address 0x0042 exists on the 5340A as well, so an address check alone would not turn this
    // file away; the model has to be compared.
    list.append(entry("0x0042", "ulong", QStringLiteral("5")));
    QVERIFY(writeFile(path, fileText(QStringLiteral("5560"), list)));
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5340A"}));
    Window w;
    Answers answers(w);
    answers.openPath = path;
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    QVERIFY(w.waitForIdle());
    w.child<QPushButton>("loadParamsBtn")->click();
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts[0].text, QStringLiteral("该文件是型号 5560 的参数, 当前型号是 5340A, 未载入。"));
    QCOMPARE(editedRows(w), 0);
}

void TstParamFile::malformedFileChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // Valid for the 5340A by itself, so a row that uses it fails for the one thing it changes.
    const QJsonArray good{entry("0x0042", "float", QStringLiteral("2"))};
    QTest::newRow("not JSON") << QByteArray("{\"format\": ") << "不是有效的 JSON";
    QTest::newRow("other JSON") << QByteArray("[1, 2]") << "不是参数设置文件";
    QTest::newRow("cut short") << fileText(QStringLiteral("5340A"), good).left(60) << "不是有效的 JSON";
    // The replacement depends on the exact spacing of the written JSON. Were it to find no match,
    // the file would stay valid and the missing prompt would fail the row.
    QTest::newRow("newer version") << fileText(QStringLiteral("5340A"), good).replace("\"version\": 1", "\"version\": 2")
                                   << "文件版本不受支持: 2";
    QTest::newRow("no model") << fileText(QString(), good) << "文件里缺少型号";
    // Decimal 66 is 0x42, an existing setting, yet an address must be written in the 0x form.
    QTest::newRow("bad address") << fileText(QStringLiteral("5340A"), {entry("66", "float", QStringLiteral("2"))})
                                 << "第 1 项的「address」无效";
    // Values are stored as text; a JSON number is refused even when it would fit the type.
    QTest::newRow("value a number") << fileText(QStringLiteral("5340A"), {entry("0x0042", "float", 2)})
                                    << "第 1 项的「value」无效";
    // Entries are counted from 1 in the messages, so the repeat is reported as item 2.
    QTest::newRow("twice the same address")
        << fileText(QStringLiteral("5340A"), {entry("0x0042", "float", QStringLiteral("2")),
                                              entry("0x0042", "float", QStringLiteral("3"))})
        << "第 2 项: 地址 0x0042 重复";
    // A good first entry must not reach the table when a later one is wrong.
    QTest::newRow("address of no setting")
        << fileText(QStringLiteral("5340A"), {entry("0x0042", "float", QStringLiteral("2")),
                                              entry("0x0300", "float", QStringLiteral("2"))})
        << "第 2 项: 地址 0x0300 不是 5340A 的参数";
    QTest::newRow("wrong type")
        << fileText(QStringLiteral("5340A"), {entry("0x0042", "float", QStringLiteral("2")),
                                              entry("0x0069", "ulong", QStringLiteral("2"))})
        << "第 2 项: 地址 0x0069 的类型应为 int, 文件里是 ulong";
    QTest::newRow("value that does not parse")
        << fileText(QStringLiteral("5340A"), {entry("0x0042", "float", QStringLiteral("2")),
                                              entry("0x004C", "ulong", QStringLiteral("-1"))})
        << "第 2 项: 无法解析值: -1";
    // A bitmap setting holds 0..65535 and nothing else, from a file as from the table.
    QTest::newRow("bitmap beyond 16 bits")
        << fileText(QStringLiteral("5340A"), {entry("0x0069", "int", QStringLiteral("70000"))})
        << "第 1 项: 无法解析值: 70000";
    QTest::newRow("bitmap negative")
        << fileText(QStringLiteral("5340A"), {entry("0x006B", "int", QStringLiteral("-1"))})
        << "第 1 项: 无法解析值: -1";
    // -40000 lies below -32768, the lowest signed 16-bit value; cut down to 16 bits it would turn
    // into 25536.
    QTest::newRow("int beyond 16 bits")
        << fileText(QStringLiteral("5340A"), {entry("0x0068", "int", QStringLiteral("-40000"))})
        << "第 1 项: 无法解析值: -40000";
}

void TstParamFile::unreadableFilesRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("endless device") << "/dev/zero" << "不是普通文件, 不是参数设置文件";
    QTest::newRow("FIFO without writer") << "fifo" << "不是普通文件, 不是参数设置文件";
    QTest::newRow("folder") << "folder" << "不是普通文件, 不是参数设置文件";
    QTest::newRow("huge file") << "huge" << "文件过大, 不是参数设置文件";
}

void TstParamFile::unreadableFilesRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // For the device the kind is already the path; the other kinds replace it with one in the
    // temporary folder.
    QString path = kind;
    if (kind == QLatin1String("fifo")) {
        path = dir.filePath(QStringLiteral("meter.json"));
        // Opening a FIFO for reading normally blocks until a writer appears, so a loader that
        // opens before checking the file type would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        path = dir.filePath(QStringLiteral("meter.json"));
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("huge")) {
        path = dir.filePath(QStringLiteral("meter.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Sets the length to 64 MiB without writing any data, which keeps the test quick.
        QVERIFY(f.resize(qint64(64) * 1024 * 1024));
    }
    Window w;
    Answers answers(w);
    answers.openPath = path;
    // Choosing a model is enough to load a file; no meter is connected here.
    w.selectModel(QStringLiteral("5340A"));
    QElapsedTimer clock;
    clock.start();
    w.child<QPushButton>("loadParamsBtn")->click();
    // Refused at once: nothing waited for a writer or read a device to its end.
    QVERIFY2(clock.elapsed() < 250, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts[0].title, QStringLiteral("载入参数"));
    QVERIFY2(w.prompts[0].text.contains(reason), qPrintable(w.prompts[0].text));
    QCOMPARE(editedRows(w), 0);
}

void TstParamFile::malformedFileChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.json"));
    QVERIFY(writeFile(path, bytes));
    Window w;
    Answers answers(w);
    answers.openPath = path;
    w.selectModel(QStringLiteral("5340A"));
    const int row = rowOf(createProfile(QStringLiteral("5340A"))->paramRegisters(), 0x0046);
    // An edit typed beforehand has to survive the refusal, which an empty table could not show.
    typeInto(w, row, QStringLiteral("3"));
    QStringList before;
    for (int r = 0; r < w.paramTable()->rowCount(); ++r)
        before << cell(w, r);

    w.child<QPushButton>("loadParamsBtn")->click();
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts[0].title, QStringLiteral("载入参数"));
    QVERIFY2(w.prompts[0].text.contains(reason), qPrintable(w.prompts[0].text));
    QVERIFY(w.prompts[0].text.contains(QStringLiteral("参数表未改变")));
    QStringList after;
    for (int r = 0; r < w.paramTable()->rowCount(); ++r)
        after << cell(w, r);
    QCOMPARE(after, before);
    // Still just the typed row. Had a valid first entry been applied before a later one failed,
    // 0x0042 would make it two.
    QCOMPARE(editedRows(w), 1);
}

void TstParamFile::failedSaveSaysSo()
{
    QTemporaryDir dir;
    Window w;
    Answers answers(w);
    // The folders do not exist, and saving is not expected to create them.
    answers.savePath = dir.filePath(QStringLiteral("missing/folder/meter.json"));
    w.selectModel(QStringLiteral("5560"));
    w.child<QPushButton>("saveParamsBtn")->click();
    QCOMPARE(w.prompts.size(), 1);
    QCOMPARE(w.prompts[0].text, QStringLiteral("参数表里还没有数值, 请先「读取全部」"));

    // A single typed value is enough to get past the check for an empty table, so the second click
    // reaches the actual write.
    typeInto(w, 0, QStringLiteral("1"));
    w.child<QPushButton>("saveParamsBtn")->click();
    QCOMPARE(w.prompts.size(), 2);
    // Prompts accumulate, so the second click's message is at index 1.
    QCOMPARE(w.prompts[1].title, QStringLiteral("保存失败"));
    // Only the beginning is compared; the rest of the message is left open.
    QVERIFY(w.prompts[1].text.startsWith(QStringLiteral("无法写入 ") + answers.savePath));
    QVERIFY(!QFile::exists(answers.savePath));
}

QTEST_MAIN(TstParamFile)
#include "tst_paramfile.moc"
