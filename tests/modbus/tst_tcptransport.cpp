/*
 * Runs a TcpTransport against a scripted peer on the loopback address and compares what the caller
 * sees (outcomes, log lines, connection changes) with what the peer received and when. The peer
 * takes its replies from a queue filled beforehand and answers normally once that queue is empty.
 * A LinkRecorder notes events from its creation on, so one made after connectLink does not hold
 * the first connection change. The QTRY waits keep the event loop running while replies and
 * time-outs take their course. Request counts at the peer show whether a frame was repeated or
 * never sent.
 */
#include "linkrecorder.h"
#include "replyscenarios.h"
#include "rtuframe.h"
#include "scriptedpeer.h"
#include "tcptransport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

class TestTcpTransport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void replyExamination_data();
    void replyExamination();
    void replyInChunksRestartsTheTimer();
    void unansweredRequestFailsAfterThreeWrites();
    void queuedRequestsAreSpaced();
    void bytesWhileIdleAreDiscarded();
    void peerClosesTheConnection();
    void connectWhereNothingListens();
    void refusedRequests_data();
    void refusedRequests();
    void closeWhenNeverConnected();
    void cancelPendingDropsSilently();
    void handlerClosesTheLink_data();
    void handlerClosesTheLink();
    void handlerQueuesTheNextRequest();
    void followUpDuringLastRetransmission();
    void hostTextWithPlaceholder();

private:
    bool connectLink();

    // Both objects are made in init and deleted in cleanup, so no queued reply or link state
    // carries over to the next test or data row.
    ScriptedPeer* m_peer = nullptr;
    TcpTransport* m_link = nullptr;
    // Chosen by listen() in init; 0 means that listening failed.
    quint16 m_port = 0;
};

void TestTcpTransport::init()
{
    m_peer = new ScriptedPeer(this);
    m_port = m_peer->listen();
    QVERIFY(m_port != 0);
    m_link = new TcpTransport(this);
}

void TestTcpTransport::cleanup()
{
    // Deleting a QObject also takes it out of its parent's list of children, so the test object
    // does not delete it a second time.
    delete m_link;
    delete m_peer;
}

// Returns the result instead of checking it here: QVERIFY only leaves the function it stands in,
// so the check belongs in the test itself.
bool TestTcpTransport::connectLink()
{
    return m_link->connectTo(QStringLiteral("127.0.0.1"), m_port);
}

void TestTcpTransport::replyExamination_data()
{
    ReplyScenarios::addRows();
}

void TestTcpTransport::replyExamination()
{
    QVERIFY(connectLink());
    // The rows and the checks both come from ReplyScenarios; this test only supplies a connected
    // link and its peer.
    ReplyScenarios::run(m_link, m_peer);
}

void TestTcpTransport::replyInChunksRestartsTheTimer()
{
    QVERIFY(connectLink());
    LinkRecorder rec(m_link);
    // Four parts 400 ms apart: the whole reply takes longer than one reply time-out.
    m_peer->enqueue(PeerReply::answer().split(4, 400));
    const QByteArray request = buildReadRequest(1, 2, 33);
    QVERIFY(rec.request(request, 1));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 10000);
    QVERIFY(rec.outcomes.first().ok);
    // Address, function and byte count take 3 bytes, the 33 registers 66 and the CRC 2, together
    // 71.
    QCOMPARE(rec.outcomes.first().reply.size(), 71);
    // A single request at the peer shows that no time-out fired between the parts and caused a
    // retransmission.
    QCOMPARE(m_peer->requests().size(), 1);
    // Four parts have three pauses between them: 3 × 400 = 1200 ms.
    QVERIFY(m_peer->replyTimes().first() - m_peer->requestTimes().first() >= 1200);
}

void TestTcpTransport::unansweredRequestFailsAfterThreeWrites()
{
    QVERIFY(connectLink());
    LinkRecorder rec(m_link);
    // One silent entry for each write of the first request; the second request then finds the
    // queue empty and is answered normally.
    m_peer->enqueue({PeerReply::silent(), PeerReply::silent(), PeerReply::silent()});
    const QByteArray silent = buildReadRequest(1, 0, 1);
    const QByteArray next = buildReadRequest(1, 5, 1);
    QElapsedTimer clock;
    clock.start();
    QString lastLogInHandler;
    // Requested directly rather than through the recorder, so that the handler can look at the log
    // at the moment it runs; it adds its outcome under tag 1 by hand.
    QVERIFY(m_link->request(silent, nullptr, [&](const QString& reason) {
        rec.outcomes << LinkRecorder::Outcome{1, false, QByteArray(), reason};
        lastLogInHandler = rec.logs.last();
    }));
    QVERIFY(rec.request(next, 2));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 2, 20000);

    QCOMPARE(rec.outcomes.at(0).reason, QStringLiteral("响应超时"));
    QVERIFY(rec.outcomes.at(1).ok);
    QVERIFY2(clock.elapsed() >= 2900, qPrintable(QString::number(clock.elapsed())));
    const QList<QByteArray> requests = m_peer->requests();
    QCOMPARE(requests, (QList<QByteArray>{silent, silent, silent, next}));
    const QList<qint64> times = m_peer->requestTimes();
    // A silent peer gives the link nothing to react to, so the gap between two writes is the reply
    // time-out itself, with some tolerance.
    QVERIFY(times.at(1) - times.at(0) >= 950);
    QVERIFY(times.at(2) - times.at(1) >= 950);
    // The three writes are still owed a reply: the next request waits for a quiet line.
    QVERIFY2(times.at(3) - times.at(2) >= kLateReplyWaitMs - 50, qPrintable(QString::number(times.at(3) - times.at(2))));

    const QString sentSilent = QStringLiteral("[发] %1").arg(frameToHex(silent));
    const QString sentNext = QStringLiteral("[发] %1").arg(frameToHex(next));
    // The error line comes once, after the third write and not after each time-out, and the wait
    // before the next request leaves no line of its own.
    QCOMPARE(rec.logs.mid(0, 5), (QStringList{sentSilent, sentSilent, sentSilent, QStringLiteral("[错误] 响应超时"), sentNext}));
    // The line that ends the request is written before its error handler runs.
    QCOMPARE(lastLogInHandler, QStringLiteral("[错误] 响应超时"));
}

void TestTcpTransport::queuedRequestsAreSpaced()
{
    QVERIFY(connectLink());
    LinkRecorder rec(m_link);
    for (int i = 0; i < 3; ++i)
        QVERIFY(rec.request(buildReadRequest(1, quint16(i), 1), i));
    // The request already under way counts as pending too, not just the two behind it.
    QCOMPARE(m_link->pendingCount(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 3, 10000);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rec.outcomes.at(i).tag, i);
        QVERIFY(rec.outcomes.at(i).ok);
    }
    QCOMPARE(m_peer->requests().size(), 3);
    for (int i = 1; i < 3; ++i) {
        // Measured at the peer from its reply to the arrival of the next request, so the pause is
        // checked as the device would see it.
        const qint64 gap = m_peer->requestTimes().at(i) - m_peer->replyTimes().at(i - 1);
        QVERIFY2(gap >= 30, qPrintable(QStringLiteral("gap %1 ms before request %2").arg(gap).arg(i)));
    }
    QCOMPARE(m_link->pendingCount(), 0);
}

void TestTcpTransport::bytesWhileIdleAreDiscarded()
{
    QVERIFY(connectLink());
    LinkRecorder rec(m_link);
    auto* socket = m_link->findChild<QTcpSocket*>();
    QVERIFY(socket);
    // The spy must exist before the peer sends, or the signal could be missed and the wait below
    // would run out.
    QSignalSpy arrived(socket, &QTcpSocket::readyRead);
    // A TCP connect can complete before the server side has accepted, and sendRaw needs the
    // accepted connection.
    QTRY_VERIFY(m_peer->connectionCount() == 1);
    // A well-formed reply that would fit the request below; only its value ffff, against the 0000
    // of the real answer, tells the two apart.
    m_peer->sendRaw(buildRtuFrame(1, 3, QByteArray::fromHex("02ffff")));
    // The bytes must have reached the link before the request goes out; otherwise they could count
    // as its reply.
    QVERIFY(arrived.wait(5000));
    QVERIFY(rec.request(buildReadRequest(1, 0, 1), 1));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 5000);
    QCOMPARE(rec.outcomes.first().reply.toHex(), buildRtuFrame(1, 3, QByteArray::fromHex("020000")).toHex());
}

void TestTcpTransport::peerClosesTheConnection()
{
    QVERIFY(connectLink());
    LinkRecorder rec(m_link);
    m_peer->enqueue(PeerReply::closeConnection());
    for (int i = 0; i < 3; ++i)
        QVERIFY(rec.request(buildReadRequest(1, 0, 1), i));
    QTRY_COMPARE_WITH_TIMEOUT(rec.connectedChanges, QList<bool>{false}, 5000);
    QVERIFY(!m_link->isOpen());
    QCOMPARE(m_link->pendingCount(), 0);
    // A lost connection drops the request in progress and the queued ones without calling their
    // handlers; the caller learns of it from the connection change.
    QVERIFY(rec.outcomes.isEmpty());
    QCOMPARE(rec.logCount(QStringLiteral("[网口] 连接已断开")), 1);
    QCOMPARE(rec.logsStartingWith(QStringLiteral("[网口错误]")), 0);
    QVERIFY(!rec.request(buildReadRequest(1, 0, 1), 9));

    // Reconnecting gives a working link again.
    QVERIFY(connectLink());
    QVERIFY(rec.request(buildReadRequest(1, 0, 1), 10));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 5000);
    QCOMPARE(rec.outcomes.first().tag, 10);
    QCOMPARE(rec.connectedChanges, (QList<bool>{false, true}));
}

void TestTcpTransport::connectWhereNothingListens()
{
    quint16 port = 0;
    {
        // Listening on port 0 lets the system pick a free port. The probe closes at the end of
        // this block, which leaves a port number where nothing listens.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    LinkRecorder rec(m_link);
    QVERIFY(!m_link->connectTo(QStringLiteral("127.0.0.1"), port));
    const QString prefix = QStringLiteral("连接 127.0.0.1:%1 失败: ").arg(port);
    QVERIFY2(m_link->lastError().startsWith(prefix), qPrintable(m_link->lastError()));
    // The prefix alone is not enough: a reason must follow it.
    QVERIFY(m_link->lastError().size() > prefix.size());
    QCOMPARE(rec.logCount(QStringLiteral("[错误] %1").arg(m_link->lastError())), 1);
    QVERIFY(rec.connectedChanges.isEmpty());
    QVERIFY(!m_link->isOpen());
    // The endpoint names the last target tried, even though the attempt failed.
    QCOMPARE(m_link->endpoint(), QStringLiteral("127.0.0.1:%1").arg(port));

    QVERIFY(connectLink());
    QVERIFY(m_link->lastError().isEmpty());
    QCOMPARE(rec.connectedChanges, QList<bool>{true});
}

void TestTcpTransport::refusedRequests_data()
{
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QByteArray>("frame");
    // This frame is valid, so the closed link is the sole reason for refusing it.
    QTest::newRow("closed link") << false << buildReadRequest(1, 0, 1);
    QTest::newRow("5 bytes") << true << buildReadRequest(1, 0, 1).left(5);
    QTest::newRow("function 0x06") << true << buildRtuFrame(1, 0x06, QByteArray::fromHex("00000001"));
    // 128 registers are 256 bytes, one more than the one-byte count field of a Modbus write can
    // express.
    QTest::newRow("write of 128 values") << true << buildWriteRequest(1, 0, RegisterVector(128));
}

void TestTcpTransport::refusedRequests()
{
    QFETCH(bool, connect);
    QFETCH(QByteArray, frame);
    if (connect)
        QVERIFY(connectLink());
    LinkRecorder rec(m_link);
    QVERIFY(!rec.request(frame, 1));
    QCOMPARE(m_link->pendingCount(), 0);
    QVERIFY(rec.logs.isEmpty());
    if (!connect)
        return;
    // The link must still work after a refusal, and the single request at the peer below proves
    // that the refused frame was never written.
    QVERIFY(rec.request(buildReadRequest(1, 0, 1), 2));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 5000);
    QCOMPARE(rec.outcomes.first().tag, 2);
    QCOMPARE(m_peer->requests().size(), 1);
}

void TestTcpTransport::closeWhenNeverConnected()
{
    LinkRecorder rec(m_link);
    m_link->close();
    QVERIFY(rec.logs.isEmpty());
    QVERIFY(rec.connectedChanges.isEmpty());

    QVERIFY(connectLink());
    m_link->close();
    // The second close finds the link closed already and must not report another change; a close
    // by the caller leaves no log line either.
    m_link->close();
    QCOMPARE(rec.connectedChanges, (QList<bool>{true, false}));
    QVERIFY(rec.logs.isEmpty());
}

void TestTcpTransport::cancelPendingDropsSilently()
{
    QVERIFY(connectLink());
    LinkRecorder rec(m_link);
    m_peer->enqueue(PeerReply::silent());
    for (int i = 0; i < 3; ++i)
        QVERIFY(rec.request(buildReadRequest(1, 0, 1), i));
    // Waits until the first request is really on the line, so that the cancel meets one request in
    // progress and two still queued.
    QTRY_COMPARE(m_peer->requests().size(), 1);
    m_link->cancelPending();
    QCOMPARE(m_link->pendingCount(), 0);
    QVERIFY(m_link->isOpen());

    QVERIFY(rec.request(buildReadRequest(1, 3, 1), 3));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 5000);
    QCOMPARE(rec.outcomes.first().tag, 3);
    QVERIFY(rec.outcomes.first().ok);
    // One write from before the cancel and one after it: the cancelled request is not
    // retransmitted and the queued two are never sent.
    QCOMPARE(m_peer->requests().size(), 2);
    QCOMPARE(rec.connectedChanges, QList<bool>{});
}

void TestTcpTransport::handlerClosesTheLink_data()
{
    QTest::addColumn<PeerReply>("reply");
    QTest::newRow("response handler") << PeerReply::answer();
    QTest::newRow("error handler") << PeerReply::exception(2);
}

void TestTcpTransport::handlerClosesTheLink()
{
    QFETCH(PeerReply, reply);
    QVERIFY(connectLink());
    LinkRecorder rec(m_link);
    m_peer->enqueue(reply);
    int handled = 0;
    // Closing from inside a handler pulls the link from under the code that called it; the state
    // must already be consistent when close() returns.
    auto closeLink = [&] {
        ++handled;
        m_link->close();
        QVERIFY(!m_link->isOpen());
        QCOMPARE(m_link->pendingCount(), 0);
    };
    // Both handlers close the link, so a count of 1 also shows that just one of them ran, and
    // once.
    QVERIFY(m_link->request(buildReadRequest(1, 0, 1), [&](const QByteArray&) { closeLink(); },
                            [&](const QString&) { closeLink(); }));
    QVERIFY(rec.request(buildReadRequest(1, 1, 1), 2));
    QTRY_COMPARE_WITH_TIMEOUT(handled, 1, 5000);
    QCOMPARE(rec.connectedChanges, QList<bool>{false});
    QTRY_COMPARE(m_peer->connectionCount(), 1);
    QVERIFY(rec.outcomes.isEmpty());
    QCOMPARE(rec.logCount(QStringLiteral("[网口] 连接已断开")), 0);

    QVERIFY(connectLink());
    QVERIFY(rec.request(buildReadRequest(1, 1, 1), 3));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 5000);
    QCOMPARE(rec.outcomes.first().tag, 3);
    // The first request and the one after reconnecting; the request queued behind the first was
    // dropped by the close and never reached the peer.
    QCOMPARE(m_peer->requests().size(), 2);
}

void TestTcpTransport::handlerQueuesTheNextRequest()
{
    QVERIFY(connectLink());
    LinkRecorder rec(m_link);
    const QByteArray follow = buildReadRequest(1, 7, 1);
    // The reply to the follow-up is still outstanding when the 30 ms call of the first
    // exchange arrives; that call must not count as a time-out.
    m_peer->enqueue({PeerReply::answer(), PeerReply::answer().delayed(250)});
    QString lastLogInHandler;
    QVERIFY(m_link->request(buildReadRequest(1, 0, 1), [&](const QByteArray&) {
        // The finished request has left the queue before its handler runs, so the handler may
        // queue another as if the link were idle.
        QCOMPARE(m_link->pendingCount(), 0);
        QVERIFY(rec.request(follow, 2));
        lastLogInHandler = rec.logs.last();
    }, nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 5000);
    QCOMPARE(rec.outcomes.first().tag, 2);
    // The follow-up is written within the request() call itself, not after the pause that
    // separates requests queued in advance.
    QCOMPARE(lastLogInHandler, QStringLiteral("[发] %1").arg(frameToHex(follow)));
    QVERIFY(rec.outcomes.first().ok);
    QCOMPARE(m_peer->requests().size(), 2);
    QCOMPARE(m_link->pendingCount(), 0);
}

void TestTcpTransport::followUpDuringLastRetransmission()
{
    QVERIFY(connectLink());
    LinkRecorder rec(m_link);
    const QByteArray follow = buildReadRequest(1, 7, 1);
    // The follow-up's first two replies fail the CRC at once, so its third write is
    // out before the 30 ms call of the first exchange; that call must not end it.
    m_peer->enqueue({PeerReply::answer(), PeerReply::answer().badCrc(), PeerReply::answer().badCrc(),
                     PeerReply::answer().delayed(200)});
    QVERIFY(m_link->request(buildReadRequest(1, 0, 1), [&](const QByteArray&) { rec.request(follow, 2); },
                            nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 5000);
    QVERIFY2(rec.outcomes.first().ok, qPrintable(rec.outcomes.first().reason));
    // One write for the first exchange and three for the follow-up, whose third is answered.
    QCOMPARE(m_peer->requests().size(), 4);
}

void TestTcpTransport::hostTextWithPlaceholder()
{
    // A host typed with a percent sign must appear as typed, not be filled in.
    QVERIFY(!m_link->connectTo(QStringLiteral("%2"), m_port));
    // arg() fills the lowest-numbered marker, here %1, so %2 stays as text. Filling host and port
    // one after the other into "%1:%2" would turn the host's own %2 into the port as well.
    QCOMPARE(m_link->endpoint(), QStringLiteral("%2:%1").arg(m_port));
    QVERIFY2(m_link->lastError().startsWith(QStringLiteral("连接 %2:") + QString::number(m_port) + QStringLiteral(" 失败: ")),
             qPrintable(m_link->lastError()));
}

// Sockets and timers need an application object and its event loop, but no GUI.
QTEST_GUILESS_MAIN(TestTcpTransport)
#include "tst_tcptransport.moc"
