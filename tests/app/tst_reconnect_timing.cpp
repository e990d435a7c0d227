#include "tst_singlemeter_support.h"

#include <QSettings>
#include <QTcpServer>

using namespace SingleMeter;

// The back-off of the window's reconnect, seen from the meter's side: a listener takes
// the connections and notes when each arrives, drops them, and refuses for a while.
class TstReconnectTiming : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void backOffBetweenTries();
};

namespace {

// A TCP listener on loopback that notes, on its own clock, when each connection came
// and when it was dropped. It never answers; the window's requests only show that the
// connection is in use.
class Listener : public QObject
{
public:
    Listener()
    {
        m_clock.start();
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                accepted << m_clock.elapsed();
                m_socket = s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    s->readAll();
                    ++requestsSeen;
                });
            }
        });
    }
    bool open(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return m_server.serverPort(); }
    // Closes the connection and stops listening: the next tries are refused.
    qint64 dropAndRefuse()
    {
        m_server.close();
        if (m_socket)
            m_socket->abort();
        return m_clock.elapsed();
    }
    qint64 drop()
    {
        if (m_socket)
            m_socket->abort();
        return m_clock.elapsed();
    }

    QList<qint64> accepted;
    int requestsSeen = 0;

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QElapsedTimer m_clock;
};

// The promised schedule: the first try 1 s after the loss, each later wait twice the one
// before (written out here, apart from the code that computes it).
constexpr qint64 kFirstDelayMs = 1000;

// The back-off runs on a coarse timer, which Qt may fire up to 5 % early: harmless for
// a reconnect, so the band starts there.
qint64 lowerBound(qint64 statedMs)
{
    return statedMs * 95 / 100;
}

qint64 upperBound(qint64 statedMs)
{
    return 2 * statedMs + 500;
}

} // namespace

void TstReconnectTiming::init()
{
    QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).clear();
}

void TstReconnectTiming::backOffBetweenTries()
{
    Listener meter;
    QVERIFY(meter.open());
    const quint16 port = meter.port();
    Window w;
    auto* link = w.window->findChild<TcpTransport*>();
    const QString refused = QStringLiteral("[错误] 连接 127.0.0.1:%1 失败").arg(port);
    // A refusing listener comes back as soon as a try has been refused.
    int refusals = 0;
    QObject::connect(link, &Transport::logMessage, &meter, [&](const QString& line) {
        if (line.startsWith(refused)) {
            ++refusals;
            QVERIFY(meter.open(port));
        }
    });
    w.connectTcp(QStringLiteral("5340A"), port);
    QTRY_COMPARE_WITH_TIMEOUT(meter.requestsSeen >= 1, true, kSequenceTimeoutMs);

    // Each loss: with the listener there the first try takes it after the first delay;
    // refused once, the second try takes it after the first and the second delay. Each
    // loss after a connection starts from the first step again.
    const QList<bool> refuseOnce{false, true, true};
    for (int round = 0; round < refuseOnce.size(); ++round) {
        const int seen = meter.requestsSeen;
        QTRY_COMPARE_WITH_TIMEOUT(meter.requestsSeen > seen || round == 0, true, kSequenceTimeoutMs);
        const int accepted = meter.accepted.size();
        const int refusedBefore = refusals;
        const qint64 lost = refuseOnce[round] ? meter.dropAndRefuse() : meter.drop();
        QTRY_COMPARE_WITH_TIMEOUT(meter.accepted.size(), accepted + 1, kSequenceTimeoutMs);
        QCOMPARE(refusals, refusedBefore + (refuseOnce[round] ? 1 : 0));
        const qint64 stated = refuseOnce[round] ? kFirstDelayMs + 2 * kFirstDelayMs : kFirstDelayMs;
        const qint64 waited = meter.accepted.last() - lost;
        QVERIFY2(waited >= lowerBound(stated) && waited <= upperBound(stated),
                 qPrintable(QStringLiteral("loss %1: taken again %2 ms after it, promised %3 ms")
                                .arg(round + 1)
                                .arg(waited)
                                .arg(stated)));
    }
}

QTEST_MAIN(TstReconnectTiming)
#include "tst_reconnect_timing.moc"
