/*
 * Checks the simulator's fault switches from the outside. runSession() starts a simulator with the
 * given switches and sends the same read request several times over one TCP connection; transact()
 * records for each what came back, when, in how many reads and whether the connection closed.
 * faultOption() then judges the whole list by the expectation in its row, and seedRepeatsARun()
 * compares two separate runs.
 */
#include "rtuframe.h"
#include "simprocess.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

namespace {

constexpr int kReplyWaitMs = 5000;
// How long a test listens before it calls a reply missing. Only the rows that expect
// silence wait this long.
constexpr int kSilenceWaitMs = 400;
const QByteArray kRequest = buildReadRequest(1, 0x0042, 2);   // a 5560 setting
// Slave, function, byte count, four data bytes for two registers, and two bytes of CRC.
constexpr int kReplyLength = 9;

// Empty bytes with closed unset mean that the wait ran out; firstByteMs then stays at -1.
struct Exchange
{
    QByteArray bytes;
    // Counts reads, not the simulator's writes: TCP may join two writes into one read.
    int pieces = 0;
    qint64 firstByteMs = -1;
    bool closed = false;
};

// An exception reply has the high bit of the function set and is five bytes long: slave, function,
// code, CRC. Until the second byte is in, a full reply is assumed.
int neededLength(const QByteArray& bytes)
{
    if (bytes.size() >= 2 && (quint8(bytes.at(1)) & 0x80))
        return 5;
    return kReplyLength;
}

Exchange transact(QTcpSocket& socket, int waitMs)
{
    Exchange e;
    QElapsedTimer clock;
    clock.start();
    socket.write(kRequest);
    // The target is worked out again on each pass, since it can fall from 9 to 5 once the function
    // is known.
    while (e.bytes.size() < neededLength(e.bytes)) {
        // waitMs limits each gap between pieces, not the whole exchange.
        if (!socket.waitForReadyRead(waitMs)) {
            // The wait fails on a timeout and on a closed connection alike; the socket state tells
            // them apart.
            e.closed = socket.state() != QAbstractSocket::ConnectedState;
            break;
        }
        if (e.firstByteMs < 0)
            e.firstByteMs = clock.elapsed();
        e.bytes += socket.readAll();
        ++e.pieces;
    }
    // Takes surplus bytes that have already arrived, without waiting for more.
    e.bytes += socket.readAll();
    return e;
}

// The exact length matters: a valid reply with bytes after it is refused.
bool isGoodReply(const QByteArray& bytes)
{
    const RtuFrame f = parseRtuFrame(bytes);
    return f.valid && f.function == 0x03 && bytes.size() == kReplyLength;
}

enum Expectation {
    AllGood,
    AllSilent,
    SomeSilent,
    AllBadCrc,
    AllException04,
    AllWithGarbage,
    AllLate,
    JitteredDelays,
    SomeSplit,
    ClosedAfterLimit,
};

QList<Exchange> runSession(const QStringList& args, int requests, int waitMs, QByteArray* log = nullptr)
{
    SimProcess sim;
    // Port 0 lets the system pick a free port, which sim.port() reads back.
    if (!sim.start(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + args)) {
        qWarning() << sim.errorString();
        // An empty list stands for a failed start or connection; both tests check for it.
        return {};
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), sim.port());
    if (!socket.waitForConnected(kReplyWaitMs))
        return {};
    QList<Exchange> exchanges;
    for (int k = 0; k < requests; ++k) {
        exchanges << transact(socket, waitMs);
        // The exchange that met the closed connection stays in the list as its last entry.
        if (exchanges.last().closed)
            break;
    }
    if (log) {
        // Stopped first, so that the log covers the whole session.
        sim.process().stop();
        *log = sim.process().readAllStandardError();
    }
    return exchanges;
}

// One character per exchange: "R-R" means that the second of three requests got no bytes.
QString pattern(const QList<Exchange>& exchanges)
{
    QString p;
    for (const Exchange& e : exchanges)
        p += e.bytes.isEmpty() ? QLatin1Char('-') : QLatin1Char('R');
    return p;
}

} // namespace

class TestFaultOptions : public QObject
{
    Q_OBJECT

private slots:
    void faultOption_data();
    void faultOption();
    void seedRepeatsARun();
};

void TestFaultOptions::faultOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("expectation");
    // Milliseconds for AllLate and JitteredDelays, the number of replies for ClosedAfterLimit, and
    // unused elsewhere.
    QTest::addColumn<int>("param");
    QTest::newRow("no fault") << QStringList{} << 5 << int(AllGood) << 0;
    QTest::newRow("--drop 1") << QStringList{QStringLiteral("--drop"), QStringLiteral("1")} << 3 << int(AllSilent) << 0;
    // If each reply is dropped independently with an even chance, all 12 come out alike in 2 of
    // 4096 cases.
    QTest::newRow("--drop 0.5") << QStringList{QStringLiteral("--drop"), QStringLiteral("0.5")} << 12
                                << int(SomeSilent) << 0;
    QTest::newRow("--corrupt 1") << QStringList{QStringLiteral("--corrupt"), QStringLiteral("1")} << 5
                                 << int(AllBadCrc) << 0;
    QTest::newRow("--exception-rate 1") << QStringList{QStringLiteral("--exception-rate"), QStringLiteral("1")} << 5
                                        << int(AllException04) << 0;
    QTest::newRow("--garbage 1") << QStringList{QStringLiteral("--garbage"), QStringLiteral("1")} << 5
                                 << int(AllWithGarbage) << 0;
    QTest::newRow("--delay 150") << QStringList{QStringLiteral("--delay"), QStringLiteral("150")} << 3
                                 << int(AllLate) << 150;
    // The delays are read from the log rather than timed, hence --verbose.
    QTest::newRow("--jitter 80") << QStringList{QStringLiteral("--jitter"), QStringLiteral("80"), QStringLiteral("--verbose")}
                                 << 10 << int(JitteredDelays) << 80;
    QTest::newRow("--split") << QStringList{QStringLiteral("--split")} << 10 << int(SomeSplit) << 0;
    QTest::newRow("--disconnect-after 3") << QStringList{QStringLiteral("--disconnect-after"), QStringLiteral("3")}
                                          << 5 << int(ClosedAfterLimit) << 3;
}

void TestFaultOptions::faultOption()
{
    QFETCH(QStringList, args);
    QFETCH(int, requests);
    QFETCH(int, expectation);
    QFETCH(int, param);
    const bool silence = expectation == AllSilent || expectation == SomeSilent;
    QByteArray log;
    const QList<Exchange> exchanges = runSession(args, requests, silence ? kSilenceWaitMs : kReplyWaitMs, &log);
    QVERIFY(!exchanges.isEmpty());

    switch (Expectation(expectation)) {
    case AllGood:
    case AllLate:
        QCOMPARE(exchanges.size(), requests);
        for (const Exchange& e : exchanges) {
            QVERIFY2(isGoodReply(e.bytes), e.bytes.toHex().constData());
            // Allows 10 ms for timer tolerance: a delay of 150 passes from 140 on.
            if (expectation == AllLate)
                QVERIFY2(e.firstByteMs >= param - 10, qPrintable(QString::number(e.firstByteMs)));
        }
        break;
    case AllSilent:
        QCOMPARE(pattern(exchanges), QString(requests, QLatin1Char('-')));
        break;
    case SomeSilent:
        QVERIFY(pattern(exchanges).contains(QLatin1Char('-')));
        QVERIFY(pattern(exchanges).contains(QLatin1Char('R')));
        for (const Exchange& e : exchanges)
            QVERIFY(e.bytes.isEmpty() || isGoodReply(e.bytes));
        break;
    case AllBadCrc:
        for (const Exchange& e : exchanges) {
            QCOMPARE(e.bytes.size(), kReplyLength);
            QVERIFY(!parseRtuFrame(e.bytes).valid);
            // Slave, function and byte count must arrive intact even though the frame is not
            // valid.
            QCOMPARE(e.bytes.left(3).toHex(), QByteArray("010304"));
        }
        break;
    case AllException04:
        for (const Exchange& e : exchanges)
            QCOMPARE(e.bytes.toHex(), buildRtuFrame(1, 0x83, QByteArray(1, '\x04')).toHex());
        break;
    case AllWithGarbage:
        for (const Exchange& e : exchanges) {
            // The surplus follows the reply, so the first nine bytes must parse by themselves.
            QVERIFY(e.bytes.size() > kReplyLength);
            QVERIFY(isGoodReply(e.bytes.left(kReplyLength)));
        }
        break;
    case JitteredDelays: {
        QSet<int> delays;
        static const QRegularExpression delayed(QStringLiteral("delayed (\\d+) ms"));
        auto it = delayed.globalMatch(QString::fromUtf8(log));
        while (it.hasNext()) {
            const int ms = it.next().captured(1).toInt();
            QVERIFY(ms >= 0 && ms <= param);
            delays << ms;
        }
        // A set keeps distinct values, so one fixed delay for all replies would fail here.
        QVERIFY2(delays.size() > 1, log.constData());
        for (const Exchange& e : exchanges)
            QVERIFY(isGoodReply(e.bytes));
        break;
    }
    case SomeSplit: {
        int split = 0;
        for (const Exchange& e : exchanges) {
            QVERIFY(isGoodReply(e.bytes));
            split += e.pieces > 1 ? 1 : 0;
        }
        // One split reply is enough, as the pieces of others may have been joined on the way.
        QVERIFY(split > 0);
        break;
    }
    case ClosedAfterLimit:
        // With a limit of 3 there are three good replies and a fourth exchange that finds the
        // connection closed; the fifth is not sent.
        QCOMPARE(exchanges.size(), param + 1);
        for (int k = 0; k < param; ++k)
            QVERIFY(isGoodReply(exchanges.at(k).bytes));
        QVERIFY(exchanges.last().closed);
        QVERIFY(exchanges.last().bytes.isEmpty());
        break;
    }
}

void TestFaultOptions::seedRepeatsARun()
{
    const QStringList args{QStringLiteral("--drop"), QStringLiteral("0.5"), QStringLiteral("--seed"), QStringLiteral("7")};
    const QString first = pattern(runSession(args, 10, kSilenceWaitMs));
    // Without this, two failed sessions would give two empty strings and count as equal.
    QCOMPARE(first.size(), 10);
    QCOMPARE(pattern(runSession(args, 10, kSilenceWaitMs)), first);
}

QTEST_GUILESS_MAIN(TestFaultOptions)
#include "tst_faultoptions.moc"
