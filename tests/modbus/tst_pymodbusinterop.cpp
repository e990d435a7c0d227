/*
 * Runs the same register reads and writes through a TCP link and a serial link, each against its
 * own PymodbusServer. Both servers are loaded with one table, which also supplies the expected
 * values. Servers and links are started once and shared by the rows, so a write stays visible to
 * later rows on the same link.
 */
#include "linkrecorder.h"
#include "pymodbusserver.h"
#include "rtuframe.h"
#include "serialtransport.h"
#include "socatptypair.h"
#include "tcptransport.h"

#include <QtTest>

// Both links against a third-party Modbus RTU server: over TCP with its RTU framer,
// and on one end of a pty pair as a serial server.
class TestPymodbusInterop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void exchanges_data();
    void exchanges();

private:
    Transport* link(const QString& kind) const;

    SocatPtyPair m_pair;
    PymodbusServer m_tcpServer;
    PymodbusServer m_serialServer;
    TcpTransport* m_tcp = nullptr;
    SerialTransport* m_serial = nullptr;
    // The words loaded into both servers. It is not updated by the write rows, so it describes the
    // servers only until those have run.
    QVector<quint16> m_table;
};

static constexpr quint16 kTableStart = 100;
static constexpr int kTableSize = 130;

void TestPymodbusInterop::initTestCase()
{
    // Neighbouring words differ, so a reply shifted by one register does not compare equal. The
    // cast keeps the low 16 bits: i = 127 gives 0xF000 + 0x7F7F = 0x16F7F, stored as 0x6F7F.
    for (int i = 0; i < kTableSize; ++i)
        m_table << static_cast<quint16>(0x1000 * (i % 16) + 0x0101 * i);
    m_tcpServer.addBlock(kTableStart, m_table);
    m_serialServer.addBlock(kTableStart, m_table);

    QVERIFY2(m_tcpServer.startTcp(), qPrintable(m_tcpServer.errorString()));
    // The pair has to run before the serial server and the serial link, since they open its two
    // devices.
    QVERIFY2(m_pair.start(), qPrintable(m_pair.errorString()));
    QVERIFY2(m_serialServer.startSerial(m_pair.secondDevice(), 115200), qPrintable(m_serialServer.errorString()));

    m_tcp = new TcpTransport(this);
    QVERIFY2(m_tcp->connectTo(QStringLiteral("127.0.0.1"), m_tcpServer.port()), qPrintable(m_tcp->lastError()));
    m_serial = new SerialTransport(this);
    QVERIFY2(m_serial->open(m_pair.firstDevice(), 115200), qPrintable(m_serial->lastError()));
}

void TestPymodbusInterop::cleanupTestCase()
{
    // The links are closed before the servers and the pty devices beneath them go away.
    delete m_tcp;
    delete m_serial;
    m_tcpServer.stop();
    m_serialServer.stop();
    m_pair.stop();
}

Transport* TestPymodbusInterop::link(const QString& kind) const
{
    // The cast gives the conditional a common type, as neither link pointer converts to the other.
    // Any kind but "tcp" selects the serial link.
    return kind == QLatin1String("tcp") ? static_cast<Transport*>(m_tcp) : m_serial;
}

void TestPymodbusInterop::exchanges_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    for (const QString& kind : {QStringLiteral("tcp"), QStringLiteral("serial")}) {
        const QByteArray k = kind.toLatin1();
        QTest::newRow(k + ": read 1") << kind << 0 << 1;
        QTest::newRow(k + ": read 33") << kind << 5 << 33;
        QTest::newRow(k + ": read 120") << kind << 10 << 120;
        // A negative count marks a write. It has to follow the reads of its link: offsets 40 and
        // 60 lie within 10 to 129, the range that the 120-register read compares with the table.
        QTest::newRow(k + ": write 2, read back") << kind << (kind == QLatin1String("tcp") ? 40 : 60) << -2;
        QTest::newRow(k + ": read beyond the table") << kind << kTableSize - 1 << 2;
    }
}

void TestPymodbusInterop::exchanges()
{
    QFETCH(QString, kind);
    QFETCH(int, offset);
    QFETCH(int, count);
    Transport* l = link(kind);
    QVERIFY(l->isOpen());
    LinkRecorder rec(l);
    const auto start = static_cast<quint16>(kTableStart + offset);

    if (count < 0) {
        const RegisterVector values{0xBEEF, 0x0042};
        QVERIFY(rec.request(buildWriteRequest(1, start, values), 1));
        QVERIFY(rec.request(buildReadRequest(1, start, 2), 2));
        QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 2, 10000);
        QVERIFY2(rec.outcomes.at(0).ok, qPrintable(rec.outcomes.at(0).reason));
        // A write reply repeats the start address and register count but not the values. Bytes 2
        // to 5 of a read request hold the same two fields: offset 40 is register 140, so they are
        // 00 8C 00 02.
        QCOMPARE(rec.outcomes.at(0).reply.toHex(),
                 buildRtuFrame(1, 0x10, buildReadRequest(1, start, 2).mid(2, 4)).toHex());
        QVERIFY2(rec.outcomes.at(1).ok, qPrintable(rec.outcomes.at(1).reason));
        QCOMPARE(decodeRegisters(rec.outcomes.at(1).reply), values);
        return;
    }

    QVERIFY(rec.request(buildReadRequest(1, start, quint16(count)), 1));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 10000);
    const LinkRecorder::Outcome outcome = rec.outcomes.first();
    // Offset 129 with count 2 reaches 131, past the 130 registers of the table, and the server
    // must answer with an exception.
    if (offset + count > kTableSize) {
        QCOMPARE(outcome.reason, QStringLiteral("仪表返回异常码 0x2"));
        return;
    }
    QVERIFY2(outcome.ok, qPrintable(outcome.reason));
    // Slave, function, byte count and two CRC bytes make 5, and each register adds 2: 120
    // registers give 245 bytes.
    QCOMPARE(outcome.reply.size(), 5 + 2 * count);
    QCOMPARE(decodeRegisters(outcome.reply), RegisterVector(m_table.mid(offset, count)));
}

QTEST_GUILESS_MAIN(TestPymodbusInterop)
#include "tst_pymodbusinterop.moc"
