/*
 * Checks, from tables of frames, the two length rules for replies: how many bytes a request's
 * normal reply takes, and how many bytes at the front of a buffer form a complete reply. In both,
 * 0 means there is no such length.
 */
#include "linkrules.h"

#include <QtTest>

class TestLinkRules : public QObject
{
    Q_OBJECT
private slots:
    void expectedLength_data();
    void expectedLength();
    void completeLength_data();
    void completeLength();
};

void TestLinkRules::expectedLength_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("length");
    QTest::newRow("read 1") << buildReadRequest(1, 0, 1) << 7;
    QTest::newRow("read 33") << buildReadRequest(1, 2, 33) << 71;
    // 517 bytes; with the quantity's bytes swapped it would read as 1 and give 7.
    QTest::newRow("read 0x0100, quantity big-endian") << buildReadRequest(1, 0, 0x100) << 5 + 2 * 256;
    // A write reply has a fixed length, whatever the number of registers written.
    QTest::newRow("write") << buildWriteRequest(1, 0, {1, 2, 3}) << 8;
    QTest::newRow("function 0x06") << buildRtuFrame(1, 6, QByteArray::fromHex("00000001")) << 0;
    QTest::newRow("5 bytes") << buildReadRequest(1, 0, 1).left(5) << 0;
    QTest::newRow("empty write frame") << buildWriteRequest(1, 0, RegisterVector(128)) << 0;
}

void TestLinkRules::expectedLength()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, length);
    QCOMPARE(expectedReplyLength(frame), length);
    // A request counts as supported exactly when its reply length is known.
    QCOMPARE(isSupportedRequest(frame), length > 0);
}

void TestLinkRules::completeLength_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("length");
    QTest::newRow("short") << QByteArray::fromHex("010302") << 7 << 0;
    QTest::newRow("exact") << QByteArray::fromHex("01030200003845") << 7 << 7;
    QTest::newRow("more than expected") << QByteArray::fromHex("0103020000384501") << 7 << 7;
    // 0x83 is function 0x03 with the top bit set, so the reply is complete at 5 bytes although 71
    // were expected.
    QTest::newRow("exception at 5") << QByteArray::fromHex("018302c0f1") << 71 << 5;
    QTest::newRow("exception before 5") << QByteArray::fromHex("018302c0") << 71 << 0;
    // The buffer already holds the 8 bytes expected, yet the exception's own length must win.
    QTest::newRow("exception followed by bytes") << QByteArray::fromHex("019002cdc1000000") << 8 << 5;
}

void TestLinkRules::completeLength()
{
    QFETCH(QByteArray, buffer);
    QFETCH(int, expected);
    QFETCH(int, length);
    QCOMPARE(completeReplyLength(buffer, expected), length);
}

QTEST_GUILESS_MAIN(TestLinkRules)
#include "tst_linkrules.moc"
