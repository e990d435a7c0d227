/*
 * Tests the shared helpers by themselves. The socat pair and the pymodbus server are started and
 * spoken to over real connections, while ScriptedPeer is tested through its static functions
 * alone, which need neither a socket nor an event loop. The table-driven tests hold whole requests
 * and expected frames in their rows.
 */
#include "pymodbusserver.h"
#include "rtuframe.h"
#include "scriptedpeer.h"
#include "socatptypair.h"

#include <QSerialPort>
#include <QTcpSocket>
#include <QtTest>

// Needed for PeerReply to be a column type in a test table.
Q_DECLARE_METATYPE(PeerReply)

// The helpers other tests stand on: if one of these fails, the failures of the
// tests that use it say nothing about the product.
class TestTestSupport : public QObject
{
    Q_OBJECT
private slots:
    void socatPairCarriesBytesBothWays();
    void pymodbusServesOverTcpAndStops();
    void scriptedReplies_data();
    void scriptedReplies();
    void requestLength_data();
    void requestLength();
};

// Returns what has come once size bytes are in or five seconds have passed. It may return fewer or
// more than size, so callers compare the result and a timeout shows up as a mismatch.
static QByteArray readAtLeast(QIODevice& device, int size)
{
    QByteArray bytes;
    QElapsedTimer timer;
    timer.start();
    while (bytes.size() < size && timer.elapsed() < 5000) {
        if (!device.bytesAvailable())
            device.waitForReadyRead(100);
        bytes += device.readAll();
    }
    return bytes;
}

void TestTestSupport::socatPairCarriesBytesBothWays()
{
    SocatPtyPair pair;
    QVERIFY2(pair.start(), qPrintable(pair.errorString()));
    QVERIFY(pair.firstDevice().startsWith(QLatin1String("/dev/pts/")));
    QVERIFY(pair.firstDevice() != pair.secondDevice());

    QSerialPort a(pair.firstDevice());
    QSerialPort b(pair.secondDevice());
    QVERIFY(a.open(QIODevice::ReadWrite));
    QVERIFY(b.open(QIODevice::ReadWrite));
    // Holds 0x00 and 0x03, which a terminal not in raw mode could treat as control characters.
    a.write(QByteArray::fromHex("0103000000018400"));
    QVERIFY(a.waitForBytesWritten(2000));
    QCOMPARE(readAtLeast(b, 8).toHex(), QByteArray("0103000000018400"));
    b.write("back");
    QVERIFY(b.waitForBytesWritten(2000));
    QCOMPARE(readAtLeast(a, 4), QByteArray("back"));

    pair.stop();
    QVERIFY(!pair.isRunning());
    QVERIFY(pair.firstDevice().isEmpty());
}

void TestTestSupport::pymodbusServesOverTcpAndStops()
{
    PymodbusServer server;
    server.addBlock(10, {0x1234, 0xABCD});
    QVERIFY2(server.startTcp(), qPrintable(server.errorString()));
    QVERIFY(server.port() != 0);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(buildReadRequest(1, 10, 2));
    // Nine bytes: slave, function, byte count 4, two registers and a two-byte CRC.
    QCOMPARE(readAtLeast(socket, 9), buildRtuFrame(1, 0x03, QByteArray::fromHex("041234abcd")));
    // Register 12 lies just past the block of 10 and 11, so the answer is exception 2, illegal
    // data address.
    socket.write(buildReadRequest(1, 12, 1));
    QCOMPARE(readAtLeast(socket, 5), buildRtuFrame(1, 0x83, QByteArray::fromHex("02")));

    server.stop();
    QVERIFY(!server.isRunning());
}

void TestTestSupport::scriptedReplies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<PeerReply>("reply");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray read2 = buildReadRequest(1, 0, 2);
    // Registers 0 and 1 hold 7 and 8 in the test body, hence byte count 04, then 0007 and 0008.
    QTest::newRow("answer") << read2 << PeerReply::answer() << buildRtuFrame(1, 3, QByteArray::fromHex("0400070008"));
    // Written out with its CRC, so this row checks the frame without using buildRtuFrame() for the
    // expected value.
    QTest::newRow("exception") << read2 << PeerReply::exception(2) << QByteArray::fromHex("018302c0f1");
    QTest::newRow("other slave") << read2 << PeerReply::answer().fromSlave(9)
                                 << buildRtuFrame(9, 3, QByteArray::fromHex("0400070008"));
    QTest::newRow("other function") << read2 << PeerReply::answer().withFunction(4)
                                    << buildRtuFrame(1, 4, QByteArray::fromHex("0400070008"));
    QTest::newRow("extra") << read2 << PeerReply::answer().withExtra("\xEE")
                           << buildRtuFrame(1, 3, QByteArray::fromHex("0400070008")) + "\xEE";
    // The reply to a write repeats the start address 5 and the count 2, not the values.
    QTest::newRow("write echo") << buildWriteRequest(1, 5, {1, 2}) << PeerReply::answer()
                                << buildRtuFrame(1, 0x10, QByteArray::fromHex("00050002"));
}

void TestTestSupport::scriptedReplies()
{
    QFETCH(QByteArray, request);
    QFETCH(PeerReply, reply);
    QFETCH(QByteArray, expected);
    // Made anew for each row, because the write row stores into it.
    QHash<quint16, quint16> registers{{0, 7}, {1, 8}};
    QCOMPARE(ScriptedPeer::buildReply(request, reply, registers).toHex(), expected.toHex());

    QByteArray bad = ScriptedPeer::buildReply(request, reply.badCrc(), registers);
    // Holds for the row with extra bytes too: the altered byte is the last of the CRC, in front of
    // them.
    QVERIFY(bad != ScriptedPeer::buildReply(request, reply, registers));
}

void TestTestSupport::requestLength_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("length");
    // Nine bytes, of which the last already belongs to the next request and must not be counted.
    QTest::newRow("read") << QByteArray::fromHex("010300000001840a01") << 8;
    QTest::newRow("read incomplete") << QByteArray::fromHex("01030000000184") << 0;
    // The byte count 04 at index 6 gives 9 + 4 = 13.
    QTest::newRow("write") << QByteArray::fromHex("0110000000020400000000f3af") << 13;
    // Ten bytes of the thirteen that the byte count calls for.
    QTest::newRow("write incomplete") << QByteArray::fromHex("01100000000204000000") << 0;
}

void TestTestSupport::requestLength()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, length);
    QCOMPARE(ScriptedPeer::requestLength(buffer), length);
}

QTEST_GUILESS_MAIN(TestTestSupport)
#include "tst_testsupport.moc"
