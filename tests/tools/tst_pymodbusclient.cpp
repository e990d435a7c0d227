/*
 * Lets an independent Modbus master, a pymodbus script run as a child process, talk to the
 * simulator, also run as a process, over TCP and over a pty pair. Operations go to the script as
 * command line arguments and come back as one JSON object each, in the same order. The shared
 * session check reads identification, live values and a setting, writes the setting and reads it
 * back. If pymodbus cannot be imported, initTestCase() ends in the missing-peer macro before a
 * simulator is started.
 */
#include "rtuframe.h"
#include "simprocess.h"
#include "socatptypair.h"
#include "testenv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Runs the pymodbus client script and returns one JSON object per operation.
QList<QJsonObject> runClient(const QStringList& arguments)
{
    // A script that does not finish within 60 s yields an empty list, which the callers catch by
    // comparing the number of results. Its error output is logged only when no result came back.
    ChildProcess client;
    client.start(TestEnv::debianPython(),
                 QStringList{QDir(TestEnv::sourceDir()).filePath(QStringLiteral("tests/tools/pymodbus_client.py"))}
                     + arguments);
    if (!client.waitForFinished(60000))
        return {};
    QList<QJsonObject> results;
    for (const QByteArray& line : client.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            results << QJsonDocument::fromJson(line).object();
    if (results.isEmpty())
        qWarning() << client.readAllStandardError();
    return results;
}

// A result without a "registers" array, such as an error, gives an empty vector, so size checks
// must come before indexing.
RegisterVector registersOf(const QJsonObject& result)
{
    RegisterVector regs;
    for (const QJsonValue& v : result.value(QStringLiteral("registers")).toArray())
        regs.append(quint16(v.toInt()));
    return regs;
}

// Builds the value list of a write operation: the words 0x0000 and 0x0007 become "0x0000,0x0007".
QString hexWords(const RegisterVector& words)
{
    QStringList parts;
    for (quint16 w : words)
        parts << QStringLiteral("0x%1").arg(w, 4, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(','));
}

// op("read", 0x42, "2") gives "read:0x42:2". The last part is a register count for a read and the
// word list from hexWords() for a write.
QString op(const char* kind, int start, const QString& rest)
{
    return QStringLiteral("%1:0x%2:%3").arg(QString::fromLatin1(kind)).arg(start, 0, 16).arg(rest);
}

} // namespace

class TestPymodbusClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void agreesOverTcp_data();
    void agreesOverTcp();
    void agreesOverSerialBus();

private:
    void checkSession(const QStringList& target, int slave, const QString& modelText, int blockStart,
                      int blockCount, int setting, const RegisterVector& newValue);
};

void TestPymodbusClient::initTestCase()
{
    QProcess probe;
    probe.start(TestEnv::debianPython(), {QStringLiteral("-c"), QStringLiteral("import pymodbus")});
    // An interpreter that cannot start or hangs fails here, while one that runs but exits with an
    // error, as on a failed import, reaches the macro below.
    QVERIFY(probe.waitForFinished(30000));
    if (probe.exitCode() != 0)
        LANTUO_SKIP_MISSING_PEER("python3-pymodbus");
}

// Information block, one realtime block and one setting: read, write, read back.
void TestPymodbusClient::checkSession(const QStringList& target, int slave, const QString& modelText,
                                      int blockStart, int blockCount, int setting, const RegisterVector& newValue)
{
    // The read width follows the value: 1 register for the int setting, 2 for a float or ulong.
    const QString width = QString::number(newValue.size());
    const QList<QJsonObject> results = runClient(
        target
        + QStringList{QStringLiteral("--slave"), QString::number(slave), op("read", 2, QStringLiteral("33")),
                      op("read", blockStart, QString::number(blockCount)), op("read", setting, width),
                      op("write", setting, hexWords(newValue)), op("read", setting, width)});
    // The indexes used below follow the order of the operations: 0 information, 1 realtime block,
    // 2 old setting, 3 write, 4 setting read back.
    QCOMPARE(results.size(), 5);
    for (const QJsonObject& r : results)
        QVERIFY2(!r.contains(QStringLiteral("error")), qPrintable(r.value(QStringLiteral("error")).toString()));

    const RegisterVector info = registersOf(results.at(0));
    QCOMPARE(info.size(), 33);
    QCOMPARE(registerText(info, 0, 3), modelText);
    QCOMPARE(registerText(info, 3, 3), QStringLiteral("V1.00"));

    const RegisterVector block = registersOf(results.at(1));
    QCOMPARE(block.size(), blockCount);
    // A float takes two registers, so the current starts at word 2. The range also catches swapped
    // words: 230.0 is 0x43660000, and 0x00004366 would read as almost zero.
    const float voltage = registerFloat(block, 0);
    QVERIFY2(voltage > 220 && voltage < 240, qPrintable(QString::number(voltage)));
    const float current = registerFloat(block, 2);
    QVERIFY(current > 0.5f && current < 10.f);

    QCOMPARE(registersOf(results.at(2)).size(), newValue.size());
    // The old value must differ from the new one, or the read back at the end would prove nothing
    // about the write.
    QVERIFY(registersOf(results.at(2)) != newValue);
    QVERIFY(results.at(3).value(QStringLiteral("written")).toBool());
    QCOMPARE(registersOf(results.at(4)), newValue);
}

void TestPymodbusClient::agreesOverTcp_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("modelText");
    QTest::addColumn<int>("blockStart");
    QTest::addColumn<int>("setting");
    QTest::addColumn<RegisterVector>("newValue");
    QTest::newRow("5120A float setting") << "5120A" << "5121" << 0x0100 << 0x0042 << floatToRegisters(2.5f);
    // 0x8001 has its top bit set, so it must travel through the script and JSON as 32769 and not
    // as a negative number.
    QTest::newRow("5340A int setting") << "5340A" << "5341" << 0x0100 << 0x0069 << RegisterVector{0x8001};
    QTest::newRow("5560 ulong setting") << "5560" << "5560" << 0x1000 << 0x0042 << uint32ToRegisters(7);
}

void TestPymodbusClient::agreesOverTcp()
{
    QFETCH(QString, model);
    QFETCH(QString, modelText);
    QFETCH(int, blockStart);
    QFETCH(int, setting);
    QFETCH(RegisterVector, newValue);
    SimProcess sim;
    // Port 0 leaves the choice of a free port to the system; the client gets the actual number
    // from sim.port().
    QVERIFY2(sim.start({QStringLiteral("--model"), model, QStringLiteral("--port"), QStringLiteral("0")}),
             qPrintable(sim.errorString()));
    checkSession({QStringLiteral("tcp"), QStringLiteral("127.0.0.1"), QString::number(sim.port())}, 1, modelText,
                 blockStart, 48, setting, newValue);
}

void TestPymodbusClient::agreesOverSerialBus()
{
    // Declared before the simulator, so it is destroyed after it and the pty outlives the process
    // that has it open.
    SocatPtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--serial"),
                        pty.firstDevice(), QStringLiteral("--baud"), QStringLiteral("115200"),
                        QStringLiteral("--meters"), QStringLiteral("2")},
                       2),
             qPrintable(sim.errorString()));
    QVERIFY(sim.lines().last().endsWith(QStringLiteral("address 2")));
    const QStringList target{QStringLiteral("serial"), pty.secondDevice(), QStringLiteral("115200")};
    // The write goes to address 2 only, which lets the read of address 1 below show that the
    // meters do not share settings: 3.0 was written and 1.0 must still be there.
    checkSession(target, 2, QStringLiteral("5560"), 0x1800, 48, 0x0204, floatToRegisters(3.0f));

    // The other meter on the bus kept its own setting; an absent address stays silent.
    const QList<QJsonObject> results = runClient(target + QStringList{QStringLiteral("--slave"), QStringLiteral("1"),
                                                                      op("read", 0x0204, QStringLiteral("2"))});
    QCOMPARE(results.size(), 1);
    QCOMPARE(registersOf(results.at(0)), floatToRegisters(1.0f));
    const QList<QJsonObject> absent = runClient(target + QStringList{QStringLiteral("--slave"), QStringLiteral("3"),
                                                                     op("read", 0x0204, QStringLiteral("2"))});
    QCOMPARE(absent.size(), 1);
    // The silence reaches the test as one result with an "error" entry, not as an empty list,
    // which would mean that the script itself failed.
    QVERIFY(absent.at(0).contains(QStringLiteral("error")));
}

QTEST_GUILESS_MAIN(TestPymodbusClient)
#include "tst_pymodbusclient.moc"
