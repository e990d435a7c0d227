#include "linkrecorder.h"
#include "rtuframe.h"
#include "serialtransport.h"
#include "simprocess.h"
#include "socatptypair.h"
#include "tcptransport.h"

#include <QTcpSocket>
#include <QtTest>
#include <functional>

// The meter simulator answering late: every reply waits up to 3.5 s (--jitter), so most
// requests time out and are written again, and replies of earlier writes keep coming
// after their request has ended. A chain of reads must never hand one request's reply
// to another. Both chains run at once to keep the test short.
class TestLateReplies : public QObject
{
    Q_OBJECT
private slots:
    void chainsOfReadsAgainstLateMeters();
};

namespace {

constexpr int ChainLength = 8;
constexpr int ChainTimeoutMs = 120000;
constexpr int OwnReadTimeoutMs = 8000;
const QStringList LateMeter{QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--jitter"),
                            QStringLiteral("3500"), QStringLiteral("--seed"), QStringLiteral("7")};

struct Block
{
    quint8 slave;
    quint16 start;
    quint16 count;
};

// A read of our own on a second connection, waiting as long as the late meter needs.
RegisterVector readOwn(quint16 port, const Block& block)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(OwnReadTimeoutMs))
        return {};
    socket.write(buildReadRequest(block.slave, block.start, block.count));
    QByteArray reply;
    const int expected = 5 + 2 * block.count;
    while (reply.size() < expected && socket.waitForReadyRead(OwnReadTimeoutMs))
        reply += socket.readAll();
    return reply.size() >= expected ? decodeRegisters(reply.left(expected)) : RegisterVector();
}

// Reads the blocks in turn, each read issued from the handler of the one before.
class Chain
{
public:
    Chain(Transport* link, QVector<Block> blocks) : m_link(link), m_blocks(std::move(blocks)) {}

    void start() { next(); }
    bool done() const { return m_issued == ChainLength && m_answered == ChainLength; }

    struct Answer
    {
        int block;
        QByteArray reply;   // empty after an error
    };
    QVector<Answer> answers;

private:
    void next()
    {
        if (m_issued == ChainLength)
            return;
        const int index = m_issued++ % m_blocks.size();
        const Block& b = m_blocks.at(index);
        m_link->request(buildReadRequest(b.slave, b.start, b.count),
                        [this, index](const QByteArray& reply) { finish(index, reply); },
                        [this, index](const QString&) { finish(index, QByteArray()); });
    }
    void finish(int index, const QByteArray& reply)
    {
        answers.append({index, reply});
        ++m_answered;
        next();
    }

    Transport* m_link;
    QVector<Block> m_blocks;
    int m_issued = 0;
    int m_answered = 0;
};

} // namespace

void TestLateReplies::chainsOfReadsAgainstLateMeters()
{
    // TCP: two blocks of three registers of one meter, "5560" and "-USB" on the simulator.
    SimProcess tcpSim;
    QVERIFY2(tcpSim.start(LateMeter + QStringList{QStringLiteral("--port"), QStringLiteral("0")}),
             qPrintable(tcpSim.errorString()));
    const QVector<Block> tcpBlocks{{1, 0x0002, 3}, {1, 0x0011, 3}};
    QVector<RegisterVector> expected;
    for (const Block& b : tcpBlocks)
        expected << readOwn(tcpSim.port(), b);
    QCOMPARE(expected.at(0).size(), 3);
    QCOMPARE(expected.at(1).size(), 3);
    QVERIFY(expected.at(0) != expected.at(1));

    // Serial: a bus of two meters, slaves 1 and 2, read in turn at the same block.
    SocatPtyPair pair;
    QVERIFY2(pair.start(), qPrintable(pair.errorString()));
    SimProcess busSim;
    QVERIFY2(busSim.start(LateMeter + QStringList{QStringLiteral("--serial"), pair.secondDevice(),
                                                  QStringLiteral("--meters"), QStringLiteral("2")}, 2),
             qPrintable(busSim.errorString()));
    const QVector<Block> busBlocks{{1, 0x0002, 3}, {2, 0x0002, 3}};

    TcpTransport tcp;
    QVERIFY(tcp.connectTo(QStringLiteral("127.0.0.1"), tcpSim.port()));
    SerialTransport serial;
    QVERIFY2(serial.open(pair.firstDevice(), 115200), qPrintable(serial.lastError()));
    LinkRecorder tcpLog(&tcp);
    LinkRecorder busLog(&serial);
    Chain tcpChain(&tcp, tcpBlocks);
    Chain busChain(&serial, busBlocks);
    tcpChain.start();
    busChain.start();
    QTRY_VERIFY_WITH_TIMEOUT(tcpChain.done() && busChain.done(), ChainTimeoutMs);

    int tcpAnswered = 0;
    for (const auto& a : tcpChain.answers) {
        if (a.reply.isEmpty())
            continue;
        ++tcpAnswered;
        QCOMPARE(decodeRegisters(a.reply), expected.at(a.block));
    }
    int busAnswered = 0;
    for (const auto& a : busChain.answers) {
        if (a.reply.isEmpty())
            continue;
        ++busAnswered;
        // The slave byte is the answering meter's own; both meters carry the same info text.
        QCOMPARE(int(quint8(a.reply.at(0))), int(busBlocks.at(a.block).slave));
        QCOMPARE(decodeRegisters(a.reply), expected.at(0));
    }
    QVERIFY(tcpAnswered > 0);
    QVERIFY(busAnswered > 0);
    // The case this test is for did occur: late replies came and were turned away.
    QVERIFY2(tcpLog.logsStartingWith(QStringLiteral("[拒收] ")) > 0, qPrintable(tcpLog.logs.join('\n')));
    QVERIFY2(busLog.logsStartingWith(QStringLiteral("[拒收] ")) > 0, qPrintable(busLog.logs.join('\n')));
}

QTEST_GUILESS_MAIN(TestLateReplies)
#include "tst_latereplies.moc"
