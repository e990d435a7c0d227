// The simulator under a flood: a burst of requests in one write and a megabyte of
// noise before a request, over TCP and over the serial server on a pty pair.

#include "rtuframe.h"
#include "simprocess.h"
#include "socatptypair.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

namespace {

constexpr int kBurst = 100000;
constexpr int kInfoStart = 0x0002;
constexpr int kInfoCount = 33;
constexpr int kGarbageBytes = 1 << 20;
constexpr int kWaitMs = 120000;   // generous: sanitizer builds and loaded CI machines

// Reads of the information block with a count that changes from request to request, so
// that a reply out of order or missing shows in the stream's lengths and contents.
int burstCount(int i)
{
    return 1 + (i * 7) % kInfoCount;
}

QByteArray expectedReply(const QByteArray& infoBytes, int count)
{
    QByteArray payload(1, char(2 * count));
    payload += infoBytes.left(2 * count);
    return buildRtuFrame(1, 0x03, payload);
}

// Collects bytes from the device until `size` are there or the deadline passes.
QByteArray readAtLeast(QIODevice* device, int size, int timeoutMs = kWaitMs)
{
    QByteArray got;
    const QDeadlineTimer deadline(timeoutMs);
    while (got.size() < size && !deadline.hasExpired()) {
        got += device->readAll();
        if (got.size() >= size)
            break;
        device->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    got += device->readAll();
    return got;
}

} // namespace

class TstSimBurst : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void burstAnsweredInOrder_data();
    void burstAnsweredInOrder();
    void requestAfterGarbageAnswered_data();
    void requestAfterGarbageAnswered();

private:
    // Starts the simulator on the transport of the current data row and opens the
    // master's end; the information block as the simulator serves it is kept.
    void openPeer(const QString& transport);

    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<SocatPtyPair> m_pty;
    std::unique_ptr<QIODevice> m_device;
    QByteArray m_info;
};

void TstSimBurst::init()
{
    m_sim = std::make_unique<SimProcess>();
}

void TstSimBurst::cleanup()
{
    m_device.reset();
    m_sim.reset();
    m_pty.reset();
}

void TstSimBurst::openPeer(const QString& transport)
{
    if (transport == QLatin1String("tcp")) {
        QVERIFY2(m_sim->start({QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--port"),
                               QStringLiteral("0")}),
                 qPrintable(m_sim->errorString()));
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, m_sim->port());
        QVERIFY(socket->waitForConnected(kWaitMs));
        m_device = std::move(socket);
    } else {
        m_pty = std::make_unique<SocatPtyPair>();
        QVERIFY2(m_pty->start(), qPrintable(m_pty->errorString()));
        QVERIFY2(m_sim->start({QStringLiteral("--model"), QStringLiteral("5560"), QStringLiteral("--serial"),
                               m_pty->firstDevice()}),
                 qPrintable(m_sim->errorString()));
        auto port = std::make_unique<QSerialPort>(m_pty->secondDevice());
        QVERIFY2(port->open(QIODevice::ReadWrite), qPrintable(port->errorString()));
        m_device = std::move(port);
    }
    m_device->write(buildReadRequest(1, kInfoStart, kInfoCount));
    const QByteArray reply = readAtLeast(m_device.get(), 5 + 2 * kInfoCount);
    QCOMPARE(reply.size(), 5 + 2 * kInfoCount);
    QCOMPARE(reply.left(3), QByteArray::fromHex("010342"));
    m_info = reply.mid(3, 2 * kInfoCount);
}

void TstSimBurst::burstAnsweredInOrder_data()
{
    QTest::addColumn<QString>("transport");
    QTest::newRow("tcp") << QStringLiteral("tcp");
    QTest::newRow("serial") << QStringLiteral("serial");
}

void TstSimBurst::burstAnsweredInOrder()
{
    QFETCH(QString, transport);
    openPeer(transport);
    if (QTest::currentTestFailed())
        return;

    QByteArray burst;
    QByteArray expected;
    for (int i = 0; i < kBurst; ++i) {
        burst += buildReadRequest(1, kInfoStart, quint16(burstCount(i)));
        expected += expectedReply(m_info, burstCount(i));
    }
    QCOMPARE(m_device->write(burst), qint64(burst.size()));
    const QByteArray got = readAtLeast(m_device.get(), expected.size());
    QCOMPARE(got.size(), expected.size());
    if (got != expected) {
        int at = 0;
        while (at < got.size() && got.at(at) == expected.at(at))
            ++at;
        QFAIL(qPrintable(QStringLiteral("replies differ from byte %1 on").arg(at)));
    }
}

void TstSimBurst::requestAfterGarbageAnswered_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("kind");
    QTest::newRow("tcp random") << QStringLiteral("tcp") << QStringLiteral("random");
    // Every few bytes the start of a write request that claims the longest length,
    // so that each offset is a full-length CRC candidate.
    QTest::newRow("tcp long candidates") << QStringLiteral("tcp") << QStringLiteral("long");
    QTest::newRow("serial random") << QStringLiteral("serial") << QStringLiteral("random");
}

void TstSimBurst::requestAfterGarbageAnswered()
{
    QFETCH(QString, transport);
    QFETCH(QString, kind);
    openPeer(transport);
    if (QTest::currentTestFailed())
        return;

    QByteArray garbage;
    garbage.reserve(kGarbageBytes);
    if (kind == QLatin1String("random")) {
        quint32 state = 20240501;
        while (garbage.size() < kGarbageBytes) {
            state = state * 1664525u + 1013904223u;
            garbage.append(char(state >> 24));
        }
    } else {
        const QByteArray pattern = QByteArray::fromHex("011000000080ff");
        while (garbage.size() < kGarbageBytes)
            garbage += pattern;
        garbage.truncate(kGarbageBytes);
    }
    const QByteArray request = buildReadRequest(1, kInfoStart, kInfoCount);
    QCOMPARE(m_device->write(garbage + request), qint64(garbage.size() + request.size()));
    const QByteArray expected = expectedReply(m_info, kInfoCount);
    const QByteArray got = readAtLeast(m_device.get(), expected.size());
    QCOMPARE(got.toHex(), expected.toHex());
}

QTEST_GUILESS_MAIN(TstSimBurst)
#include "tst_simburst.moc"
