/*
 * Holds a table of faulty and proper replies, and one test body that checks a link against a row
 * of it. addRows() gives each row a request, the peer's script and the expected result; run()
 * queues the script, sends the request through a LinkRecorder and compares outcome, transmissions
 * and log lines. A second, ordinary request then shows that the link is usable again. The rows
 * count on the peer giving the proper answer once its script is used up, so an empty script means
 * a plain exchange.
 */
#include "replyscenarios.h"

#include "linkrecorder.h"
#include "rtuframe.h"
#include "scriptedpeer.h"

#include <QtTest>

namespace ReplyScenarios {

void addRows()
{
    // Each row streams its values in the order of these columns, and run() fetches them by the
    // same names and types.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QList<PeerReply>>("script");
    QTest::addColumn<QString>("reason");      // empty: the response handler runs
    QTest::addColumn<QByteArray>("reply");    // what the response handler receives
    QTest::addColumn<int>("writes");
    QTest::addColumn<QStringList>("rejected");   // reasons of the "[拒收]" lines, in order

    const QByteArray read2 = buildReadRequest(1, 0x10, 2);
    // Byte count 4, then the two words that run() puts into the peer's registers at 0x10. Both
    // places must change together.
    const QByteArray goodRead = buildRtuFrame(1, 3, QByteArray::fromHex("0412345678"));
    const QByteArray write2 = buildWriteRequest(1, 0x20, {0x1111, 0x2222});
    // The reply to a write repeats the start address 0x0020 and the count 2 but not the values: 1
    // + 1 + 4 + 2 CRC bytes make 8.
    const QByteArray goodWrite = buildRtuFrame(1, 0x10, QByteArray::fromHex("00200002"));
    const QByteArray read33 = buildReadRequest(1, 0x40, 33);
    // 33 registers are 66 = 0x42 data bytes, and 3 bytes before and 2 after them make 71. The
    // words are zero because run() sets no registers at 0x40.
    QByteArray reply33Payload("\x42", 1);
    for (int i = 0; i < 33; ++i)
        reply33Payload += QByteArray::fromHex("0000");
    const QByteArray goodRead33 = buildRtuFrame(1, 3, reply33Payload);

        const QStringList none;
    const QString crc = QStringLiteral("CRC 校验失败");
    QTest::newRow("read") << read2 << QList<PeerReply>{} << QString() << goodRead << 1 << none;
    QTest::newRow("read of 33 expects 71 bytes") << read33 << QList<PeerReply>{} << QString() << goodRead33 << 1 << none;
    QTest::newRow("write expects 8 bytes") << write2 << QList<PeerReply>{} << QString() << goodWrite << 1 << none;
    // The damaged reply costs one retransmission: two writes, one rejected line.
    QTest::newRow("bad CRC, then good") << read2 << QList<PeerReply>{PeerReply::answer().badCrc()} << QString()
                                        << goodRead << 2 << QStringList{crc};
    QTest::newRow("bad CRC twice, then good")
        << read2 << QList<PeerReply>{PeerReply::answer().badCrc(), PeerReply::answer().badCrc()} << QString()
        << goodRead << 3 << QStringList{crc, crc};
    // The third damaged reply ends the request, so three transmissions are the limit and the CRC
    // error becomes its reason.
    QTest::newRow("bad CRC three times")
        << read2
        << QList<PeerReply>{PeerReply::answer().badCrc(), PeerReply::answer().badCrc(), PeerReply::answer().badCrc()}
        << crc << QByteArray() << 3 << QStringList{crc, crc, crc};
    // An exception with a good CRC is final even when it answers a retransmission. Both replies
    // leave a rejected line, but only the last one gives the reason.
    QTest::newRow("bad CRC, then exception")
        << read2 << QList<PeerReply>{PeerReply::answer().badCrc(), PeerReply::exception(4)}
        << QStringLiteral("仪表返回异常码 0x4") << QByteArray() << 2 << QStringList{crc, QStringLiteral("仪表返回异常码 0x4")};
    QTest::newRow("exception 2") << read2 << QList<PeerReply>{PeerReply::exception(2)}
                                 << QStringLiteral("仪表返回异常码 0x2") << QByteArray() << 1
                                 << QStringList{QStringLiteral("仪表返回异常码 0x2")};
    QTest::newRow("exception code in lower-case hex")
        << read2 << QList<PeerReply>{PeerReply::exception(0x1A)} << QStringLiteral("仪表返回异常码 0x1a") << QByteArray() << 1
        << QStringList{QStringLiteral("仪表返回异常码 0x1a")};
    // A 5-byte exception reply is complete even when bytes follow it at once.
    QTest::newRow("exception to a write, trailing bytes")
        << write2 << QList<PeerReply>{PeerReply::exception(3).withExtra(QByteArray::fromHex("000000"))}
        << QStringLiteral("仪表返回异常码 0x3") << QByteArray() << 1 << QStringList{QStringLiteral("仪表返回异常码 0x3")};
    // The CRC counts before the exception code does: a damaged exception is asked for again, not
    // reported.
    QTest::newRow("exception with a bad CRC is retransmitted")
        << read2 << QList<PeerReply>{PeerReply::exception(2).badCrc()} << QString() << goodRead << 2 << QStringList{crc};
    // The surplus bytes leave no rejected line, although they begin like another reply.
    QTest::newRow("bytes beyond the reply dropped")
        << read2 << QList<PeerReply>{PeerReply::answer().withExtra(QByteArray::fromHex("0103deadbeef"))} << QString()
        << goodRead << 1 << none;

    // Frames that do not belong to the request are dropped; the link waits on for the
    // real reply, which here comes to the retransmission.
    QTest::newRow("other function dropped") << read2 << QList<PeerReply>{PeerReply::answer().withFunction(0x04)}
                                            << QString() << goodRead << 2 << QStringList{QStringLiteral("功能码不符")};
    QTest::newRow("write answered as read dropped")
        << write2 << QList<PeerReply>{PeerReply::answer().withFunction(0x03)} << QString() << goodWrite << 2
        << QStringList{QStringLiteral("功能码不符")};
    // Another slave's frame first, the real reply 100 ms later within the same time-out.
    const QByteArray otherSlave = buildRtuFrame(7, 3, QByteArray::fromHex("0412345678"));
    const QByteArray otherException = buildRtuFrame(7, 0x83, QByteArray::fromHex("02"));
    // Both frames are 9 bytes long, so the split falls exactly between them. One write is expected
    // because the foreign frame must not use up the request.
    QTest::newRow("other slave dropped")
        << read2 << QList<PeerReply>{PeerReply::rawBytes(otherSlave + goodRead).split(2, 100)} << QString() << goodRead
        << 1 << QStringList{QStringLiteral("从站地址不符")};
    // Here 5 + 9 bytes split into 7 and 7, so the first part also brings 2 bytes of the real
    // reply. The link has to keep those while it drops the exception.
    QTest::newRow("exception of another slave dropped")
        << read2 << QList<PeerReply>{PeerReply::rawBytes(otherException + goodRead).split(2, 100)} << QString()
        << goodRead << 1 << QStringList{QStringLiteral("从站地址不符")};
    // The CRC of this frame is right, so its byte count of 2 instead of 4 is the only thing to
    // object to.
    QTest::newRow("wrong byte count dropped")
        << read2 << QList<PeerReply>{PeerReply::rawBytes(QByteArray::fromHex("0103021234b533"))} << QString() << goodRead << 2
        << QStringList{QStringLiteral("字节数不符")};
    // Again a valid CRC; the echoed start address is 0x21 where 0x20 was written.
    QTest::newRow("wrong write echo dropped")
        << write2 << QList<PeerReply>{PeerReply::rawBytes(QByteArray::fromHex("01100021000211c2"))} << QString() << goodWrite
        << 2 << QStringList{QStringLiteral("写入回显不符")};
    // Another slave's reply of the same shape ahead of the real one, in one write.
    QTest::newRow("foreign frame, then the reply")
        << read2 << QList<PeerReply>{PeerReply::rawBytes(buildRtuFrame(2, 3, QByteArray::fromHex("04aaaabbbb")) + goodRead)}
        << QString() << goodRead << 1 << QStringList{QStringLiteral("从站地址不符")};
}

void run(Transport* link, ScriptedPeer* peer)
{
    QFETCH(QByteArray, request);
    QFETCH(QList<PeerReply>, script);
    QFETCH(QString, reason);
    QFETCH(QByteArray, reply);
    QFETCH(int, writes);
    QFETCH(QStringList, rejected);

    peer->setRegisters(0x10, {0x1234, 0x5678});
    peer->enqueue(script);
    // A new recorder for each row, so that log lines of earlier rows are not counted.
    LinkRecorder rec(link);
    // The peer's list may already hold requests, so only those from this index on belong to the
    // row.
    const int before = peer->requests().size();
    QVERIFY(rec.request(request, 1));
    // The limit must leave room for rows in which the link times out before it sends again.
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 1, 10000);
    const LinkRecorder::Outcome outcome = rec.outcomes.first();
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(outcome.ok, reason.isEmpty());
    QCOMPARE(outcome.reply.toHex(), reply.toHex());
    QCOMPARE(peer->requests().size() - before, writes);
    // A retransmission has to repeat the request byte for byte.
    for (int i = before; i < peer->requests().size(); ++i)
        QCOMPARE(peer->requests().at(i).toHex(), request.toHex());

    const QString sent = QStringLiteral("[发] %1").arg(frameToHex(request));
    // Every transmission is logged, retransmissions included.
    QCOMPARE(rec.logCount(sent), writes);
    QStringList reasons;
    // Captures the reason in the final brackets: "[拒收] 01 83 02 C0 F1 (仪表返回异常码 0x2)" gives
    // "仪表返回异常码 0x2". A rejected line of another form fails the test.
    static const QRegularExpression rejectedLine(QStringLiteral("^\\[拒收\\] [0-9A-F ]+ \\((.*)\\)$"));
    for (const QString& line : rec.logs) {
        if (line.startsWith(QStringLiteral("[拒收]"))) {
            const QRegularExpressionMatch m = rejectedLine.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            reasons << m.captured(1);
        }
    }
    QCOMPARE(reasons, rejected);
    QCOMPARE(rec.logsStartingWith(QStringLiteral("[收] ")), reason.isEmpty() ? 1 : 0);
    // The received line comes last and shows the reply alone, without dropped bytes.
    if (reason.isEmpty())
        QCOMPARE(rec.logs.last(), QStringLiteral("[收] %1").arg(frameToHex(reply)));
    QCOMPARE(rec.logsStartingWith(QStringLiteral("[错误] ")), 0);
    QCOMPARE(link->pendingCount(), 0);

    // Whatever went wrong, the next exchange is clean: nothing of the last reply is left over.
    const QByteArray next = buildReadRequest(2, 0x11, 1);
    QVERIFY(rec.request(next, 2));
    QTRY_COMPARE_WITH_TIMEOUT(rec.outcomes.size(), 2, 10000);
    QCOMPARE(rec.outcomes.at(1).reply.toHex(), buildRtuFrame(2, 3, QByteArray::fromHex("025678")).toHex());
}

} // namespace ReplyScenarios
