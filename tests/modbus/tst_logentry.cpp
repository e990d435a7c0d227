/*
 * Feeds sample log lines to parseLogEntry and attempt numbers to reconnectDelayMs and compares the
 * results with fixed expectations. Qt Test runs each test slot once per row of its _data function,
 * and QTEST compares a result with the column of the given name, so columns and test bodies must
 * change together.
 */
#include "logentry.h"
#include "reconnector.h"

#include <QtTest>

// The log lines of the links taken apart for the frames pane, and the reconnect back-off.
class TstLogEntry : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void backOff_data();
    void backOff();
};

void TstLogEntry::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("error");
    QTest::newRow("sent") << "[发] 01 03 00 00 00 01 84 0A" << "发" << "01 03 00 00 00 01 84 0A" << "" << false;
    QTest::newRow("received") << "[收] 01 03 02 00 2A 39 9B" << "收" << "01 03 02 00 2A 39 9B" << "" << false;
    // The text in parentheses becomes the reason without its brackets, and the bytes before it
    // become the frame.
    QTest::newRow("rejected") << "[拒收] 02 03 02 00 2A 39 9B (从站地址不符)" << "拒收" << "02 03 02 00 2A 39 9B"
                              << "从站地址不符" << true;
    QTest::newRow("exception") << "[拒收] 01 83 02 C0 F1 (仪表返回异常码 0x2)" << "拒收" << "01 83 02 C0 F1"
                               << "仪表返回异常码 0x2" << true;
    // No hex bytes follow the tag, so the rest of the line is the reason and the frame stays
    // empty.
    QTest::newRow("time-out") << "[错误] 响应超时" << "错误" << "" << "响应超时" << true;
    QTest::newRow("closed") << "[网口] 连接已断开" << "网口" << "" << "连接已断开" << true;
    QTest::newRow("port error") << "[串口错误] Input/output error" << "串口错误" << "" << "Input/output error" << true;
    // A line without a tag is kept whole as the reason and counts as an error.
    QTest::newRow("no tag") << "something else" << "" << "" << "something else" << true;
}

void TstLogEntry::parse()
{
    QFETCH(QString, text);
    const LogEntry e = parseLogEntry(text);
    QTEST(e.tag, "tag");
    QTEST(e.frame, "frame");
    QTEST(e.reason, "reason");
    QTEST(e.error, "error");
}

void TstLogEntry::backOff_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("1") << 1 << 1000;
    QTest::newRow("2") << 2 << 2000;
    QTest::newRow("3") << 3 << 4000;
    QTest::newRow("4") << 4 << 8000;
    // Doubling from 1000 ms would give 16000 here; the delay is held at 10000.
    QTest::newRow("5") << 5 << 10000;
    // Plain doubling would need 1000 * 2^39, far beyond an int, so the cap must hold without
    // overflow.
    QTest::newRow("40") << 40 << 10000;
}

void TstLogEntry::backOff()
{
    QFETCH(int, attempt);
    QTEST(reconnectDelayMs(attempt), "delayMs");
}

QTEST_GUILESS_MAIN(TstLogEntry)
#include "tst_logentry.moc"
