#include "tst_singlemeter_support.h"

#include "modelregistry.h"
#include "replyscenarios.h"
#include "scriptedpeer.h"
#include "theme.h"

#include <QSettings>

using namespace SingleMeter;

// How a failed poll shows: only a meter that stays silent turns the connection state to
// "无响应"; a refused or garbled block marks its values stale; a request that succeeds
// on a later write shows nothing at all. The meter is a scripted peer, whose script is
// the reference for what went wrong.
class TstPollFailures : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void shownAfterTheCycle_data();
    void shownAfterTheCycle();
};

void TstPollFailures::init()
{
    QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).clear();
}

void TstPollFailures::shownAfterTheCycle_data()
{
    QTest::addColumn<QList<PeerReply>>("script");
    QTest::addColumn<int>("writes");
    QTest::addColumn<bool>("noResponse");
    QTest::addColumn<bool>("stale");
    const PeerReply silent = PeerReply::silent();
    const PeerReply bad = PeerReply::answer().badCrc();
    QTest::newRow("silent for three writes") << QList<PeerReply>{silent, silent, silent} << 3 << true << true;
    QTest::newRow("exception") << QList<PeerReply>{PeerReply::exception(4)} << 1 << false << true;
    QTest::newRow("garbled three times") << QList<PeerReply>{bad, bad, bad} << 3 << false << true;
    QTest::newRow("silent once, then answered") << QList<PeerReply>{silent} << 2 << false << false;
    QTest::newRow("garbled once, then answered") << QList<PeerReply>{bad} << 2 << false << false;
}

void TstPollFailures::shownAfterTheCycle()
{
    QFETCH(QList<PeerReply>, script);
    QFETCH(int, writes);
    QFETCH(bool, noResponse);
    QFETCH(bool, stale);
    // The 5340A polls its realtime values in one block: one request is one poll cycle.
    const QString model = QStringLiteral("5340A");
    ScriptedPeer meter;
    meter.setRegisters(0x0100, QVector<quint16>(0x100, 0x4120));
    const quint16 port = meter.listen();
    QVERIFY(port != 0);
    Window w;
    w.connectTcp(model, port);
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    QTRY_VERIFY_WITH_TIMEOUT(!tileValue(w.tiles().first()).isEmpty(), kSequenceTimeoutMs);
    QVERIFY(!w.stateLabel()->text().contains(QStringLiteral("无响应")));

    // What the window shows when the request of the next cycle reaches the meter.
    const int failing = meter.requests().size();
    const int next = failing + writes;
    int staleSeen = -1;
    QString labelSeen;
    QString styleSeen;
    const QVector<RegisterDef> regs = createProfile(model)->realtimeRegisters();
    QObject::connect(&meter, &ScriptedPeer::requestReceived, &meter, [&](int index) {
        if (index != next)
            return;
        labelSeen = w.stateLabel()->text();
        styleSeen = w.stateLabel()->styleSheet();
        staleSeen = 0;
        for (const RegisterDef& r : regs)
            staleSeen += w.realtime()->isStale(r.name) ? 1 : 0;
    });
    meter.enqueue(script);
    QTRY_VERIFY_WITH_TIMEOUT(staleSeen >= 0, kSequenceTimeoutMs);
    // The failing request and each of its writes are the same poll.
    for (int i = failing + 1; i < next; ++i)
        QCOMPARE(meter.requests().at(i), meter.requests().at(failing));
    QVERIFY(meter.requests().at(next).startsWith(QByteArray::fromHex("0103")));
    QCOMPARE(labelSeen.contains(QStringLiteral("无响应")), noResponse);
    QCOMPARE(staleSeen, stale ? int(regs.size()) : 0);
    QCOMPARE(styleSeen, QString::fromLatin1(noResponse ? ConnStateNoResponseStyle : ConnStateConnectedStyle));
}

QTEST_MAIN(TstPollFailures)
#include "tst_pollfailures.moc"
