/*
 * Cuts the link while an exclusive procedure runs, then checks how the procedure ends and how the
 * session recovers. The table crosses five procedures with three kinds of loss, and one test body
 * serves them all through small helpers that pick the procedure, start it and give its expected
 * message. A log of sent frames drives the later steps: its length tells when to cut the link, and
 * its content shows what the session sent after reconnecting.
 */
#include "session_support.h"
#include "session_traffic.h"

#include "harmonicdecode.h"
#include "harmonicread.h"
#include "paramaccess.h"
#include "paramreadall.h"
#include "paramwritechanged.h"
#include "recordcontrol.h"
#include "recordread.h"
#include "serialtransport.h"
#include "socatptypair.h"

#include <QCoreApplication>
#include <QtTest>

using namespace SessionTest;

namespace {

// With PeerClose the simulator drops the connection itself and can be reached again. For the other
// two the test kills the simulator or stops the pty pair, so there is nothing to reconnect to.
enum class Loss { PeerClose, KilledMeter, PtyTornDown };
// A new kind needs a case in procedureOf(), start() and linkLostText(), and an entry in the table
// of kinds.
enum class Kind { Harmonic, RecordRead, RecordControl, ReadAll, WriteChanged };

// Replies of the connect sequence of a 5560 with polling off: page 0, the device
// information, the logging switch.
constexpr int kSequenceReplies = 3;
constexpr int kEndWithinMs = 1000;

// Returns the common base, so the test can connect to finished() and ask isRunning() in the same
// way for each kind.
Procedure* procedureOf(MeterSession& s, Kind k)
{
    switch (k) {
    case Kind::Harmonic: return s.harmonicRead();
    case Kind::RecordRead: return s.recordRead();
    case Kind::RecordControl: return s.recordControl();
    case Kind::ReadAll: return s.params()->readAll();
    case Kind::WriteChanged: return s.params()->writeChanged();
    }
    return nullptr;
}

bool start(MeterSession& s, Kind k)
{
    switch (k) {
    case Kind::Harmonic: return s.harmonicRead()->start(1);
    case Kind::RecordRead: return s.recordRead()->start(false);
    case Kind::RecordControl: return s.recordControl()->start(0);
    case Kind::ReadAll:
        return s.params()->readAll()->start({{0x0046, 2}, {0x0080, 2}, {0x0402, 2}, {0x021C, 2}, {0x0244, 2}});
    case Kind::WriteChanged:
        return s.params()->writeChanged()->start(
            {{0x0402, {0x4148, 0x0000}, 2}, {0x0400, {0x3F80, 0x0000}, 2}, {0x0404, {0x3F80, 0x0000}, 2}}, 0);
    }
    return false;
}

// What the procedure's own page says when its link goes away.
QString linkLostText(Kind k)
{
    // Only the beginnings of the messages: the test compares with startsWith(), as some go on
    // after the colon.
    switch (k) {
    case Kind::Harmonic: return QStringLiteral("连接已断开, 谐波读取中止");
    case Kind::RecordRead: return QStringLiteral("连接已断开, 读取中止");
    case Kind::RecordControl: return QStringLiteral("停止记录失败: 连接已断开");
    case Kind::ReadAll: return QStringLiteral("连接已断开, 读取全部中止: ");
    case Kind::WriteChanged: return QStringLiteral("连接已断开, 写入已修改中止: ");
    }
    return {};
}

} // namespace
// The macro specialises a Qt template, which has to happen outside the unnamed namespace.
Q_DECLARE_METATYPE(Loss)
Q_DECLARE_METATYPE(Kind)

// The link goes away at a step of an exclusive procedure: the procedure ends with its
// message within a second and may run again; with auto-reconnect the next connection
// starts by undoing the lock or the record page that the lost one left.
class TstLinkLoss : public QObject
{
    Q_OBJECT
private slots:
    void lostAtEveryStep_data();
    void lostAtEveryStep();
};

void TstLinkLoss::lostAtEveryStep_data()
{
    QTest::addColumn<Loss>("loss");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("step");   // requests of the procedure sent (or answered) before the loss
    const QVector<QPair<Kind, const char*>> kinds = {{Kind::Harmonic, "harmonic read"},
                                                     {Kind::RecordRead, "record read"},
                                                     {Kind::RecordControl, "record control"},
                                                     {Kind::ReadAll, "read all"},
                                                     {Kind::WriteChanged, "write changed"}};
    // Three peer closes and two forced losses for each of five kinds give 25 rows; the two longer
    // runs below make 27.
    for (const auto& k : kinds) {
        for (int step : {1, 3, 5})
            QTest::addRow("peer close, %s, after %d replies", k.second, step) << Loss::PeerClose << k.first << step;
        QTest::addRow("killed meter, %s, at request 2", k.second) << Loss::KilledMeter << k.first << 2;
        QTest::addRow("pty torn down, %s, at request 2", k.second) << Loss::PtyTornDown << k.first << 2;
    }
    QTest::addRow("peer close, harmonic read, in the waveform") << Loss::PeerClose << Kind::Harmonic << 12;
    QTest::addRow("peer close, record read, in the pages") << Loss::PeerClose << Kind::RecordRead << 7;
}

void TstLinkLoss::lostAtEveryStep()
{
    QFETCH(Loss, loss);
    QFETCH(Kind, kind);
    QFETCH(int, step);

    SocatPtyPair pty;
    Meter meter;
    QStringList args{"--model", "5560", "--records", "10"};
    // The replies of the connect sequence count as well, so they are added to the step: step 5
    // closes the connection after 3 + 5 = 8 replies.
    if (loss == Loss::PeerClose)
        args << QStringLiteral("--disconnect-after") << QString::number(kSequenceReplies + step);
    // The pair starts before the simulator, which needs its device name as an argument.
    if (loss == Loss::PtyTornDown) {
        QVERIFY2(pty.start(), qPrintable(pty.errorString()));
        args << QStringLiteral("--serial") << pty.secondDevice();
    }
    QVERIFY(meter.start(args));

    MeterSession s;
    // Polling would put its own requests between those of the procedure and shift the step at
    // which the link is lost.
    s.setAutoPoll(false);
    s.setAutoReconnect(loss == Loss::PeerClose);
    s.setProfile(createProfile(QStringLiteral("5560")));
    QSignalSpy ready(&s, &MeterSession::connectSequenceFinished);
    Transport* link = loss == Loss::PtyTornDown ? static_cast<Transport*>(s.serialLink())
                                                 : static_cast<Transport*>(s.tcpLink());
    // Connected to the log before anything else here. Slots run in the order of their connection,
    // so a frame is already in the list when the handler further down asks for the size.
    Traffic traffic(link, *s.profile());
    if (loss == Loss::PtyTornDown)
        QVERIFY(s.openSerial(pty.firstDevice(), 115200, 1));
    else
        QVERIFY(s.connectTcp(QStringLiteral("127.0.0.1"), meter.port(), 1));
    QVERIFY(ready.wait(kWaitMs));
    // Requests still under way would otherwise be mixed with those of the procedure, which are
    // counted from here on.
    QVERIFY(waitFor([&] { return link->pendingCount() == 0; }));

    Procedure* p = procedureOf(s, kind);
    // Doubles as a flag: the timer is invalid until the loss has been noticed or caused.
    QElapsedTimer sinceLoss;
    connect(link, &Transport::connectedChanged, &s, [&](bool up) {
        // Only the first loss starts the clock. A forced loss has started it already, and a later
        // drop must not restart it.
        if (!up && !sinceLoss.isValid())
            sinceLoss.start();
    });
    // -1 until the procedure has finished; the wait below looks at this value.
    qint64 endedAfter = -1;
    Procedure::Outcome outcome = Procedure::Outcome::Done;
    QString message;
    connect(p, &Procedure::finished, &s, [&](Procedure::Outcome o, const QString& text) {
        // The first end counts; a later one, as after a reconnect, must not overwrite its outcome
        // and message.
        if (endedAfter >= 0)
            return;
        endedAfter = sinceLoss.isValid() ? sinceLoss.elapsed() : 0;
        outcome = o;
        message = text;
    });
    const int from = traffic.size();
    bool triggered = false;
    connect(link, &Transport::logMessage, &s, [&](const QString& line) {
        if (triggered || loss == Loss::PeerClose || !line.startsWith(QStringLiteral("[发] ")))
            return;
        // With 3 frames logged before the start and step 2, the fifth frame is the first to pass:
        // 5 - 3 is no longer below 2.
        if (traffic.size() - from < step)
            return;
        // Set before the timer fires, so that further frames logged in the meantime do not cause a
        // second loss.
        triggered = true;
        // Not inside the link's own signal: the loss comes from outside, as it does.
        QTimer::singleShot(0, &s, [&] {
            // Started before the kill, so the measured time includes how long the link takes to
            // notice.
            sinceLoss.start();
            if (loss == Loss::KilledMeter)
                meter.process().kill();
            else
                pty.stop();
        });
    });

    QVERIFY(start(s, kind));
    QVERIFY2(waitFor([&] { return endedAfter >= 0; }), "the procedure never ended");
    QVERIFY(!p->isRunning());
    QVERIFY(!s.exclusive());
    if (outcome == Procedure::Outcome::Done && !sinceLoss.isValid())
        return;   // it was over before its link went
    // The time limit and the text apply when the procedure itself reports the lost link.
    if (outcome == Procedure::Outcome::LinkLost) {
        QVERIFY2(endedAfter <= kEndWithinMs, qPrintable(QString::number(endedAfter)));
        QVERIFY2(message.startsWith(linkLostText(kind)), qPrintable(message));
    }
    // The procedure may finish before the link's signal has started the clock, so the loss is
    // waited for separately.
    QVERIFY(waitFor([&] { return sinceLoss.isValid(); }));

    if (loss != Loss::PeerClose)
        return;
    // Back again, the lock or the record page the lost link left is undone before
    // anything is read.
    QVERIFY(waitFor([&] { return !link->isOpen(); }));
    // Divides the log: frames before this index went out on the lost connection, and replaying
    // their commands gives the lock and page it left behind.
    const int lostAt = traffic.size();
    const Traffic::MeterState left = traffic.stateBefore(lostAt);
    // Waits for the first frame with function 0x03 after the loss, the first register read of the
    // new connection.
    QVERIFY(waitFor([&] {
        for (int i = lostAt; i < traffic.size(); ++i) {
            if (quint8(traffic.sent().at(i).at(1)) == 0x03)
                return true;
        }
        return false;
    }));
    bool released = false;
    bool page0 = false;
    // The loop needs no bound, because the wait above has already seen the 0x03 frame that ends
    // it. Whatever comes before that frame was sent ahead of the first read.
    for (int i = lostAt; quint8(traffic.sent().at(i).at(1)) != 0x03; ++i) {
        released = released || traffic.sent().at(i) == buildWriteRequest(1, 0, Harmonics::releaseCommand());
        page0 = page0 || traffic.sent().at(i) == buildWriteRequest(1, 0, {0, 0});
    }
    // Page 0 is asked for after each reconnect, the release only when the lost connection had left
    // the lock on.
    QVERIFY(page0);
    if (left.locked)
        QVERIFY(released);
    // Turned off before the disconnect, so that it is not taken as one more loss to recover from.
    s.setAutoReconnect(false);
    s.disconnectLink();
}

QTEST_GUILESS_MAIN(TstLinkLoss)
#include "tst_linkloss.moc"
