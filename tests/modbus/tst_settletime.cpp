#include "settletime.h"

#include <QtTest>

// The settle time as the link learns it from the replies of one line.
class TestSettleTime : public QObject
{
    Q_OBJECT
private slots:
    void learnt_data();
    void learnt();
};

void TestSettleTime::learnt_data()
{
    // Events: "t<ms>" a reply in time after ms, "t<ms>:<line ms>" the same on a line whose
    // bytes take that long, "l<ms>" a reply that came ms after the first write it may answer.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("settleMs");
    const QStringList prompt{"t5", "t3", "t8"};
    QTest::newRow("a new line: the longest wait") << QStringList() << 4000;
    QTest::newRow("two prompt replies are not yet enough") << QStringList{"t5", "t5"} << 4000;
    QTest::newRow("three prompt replies: short") << prompt << 100;
    QTest::newRow("a late reply: 1.5 times it") << prompt + QStringList{"l1500"} << 2250;
    QTest::newRow("very late: at most 4 s") << prompt + QStringList{"l3000"} << 4000;
    QTest::newRow("hardly late: at least 100 ms") << prompt + QStringList{"l40"} << 100;
    QTest::newRow("the longest of the latest counts") << prompt + QStringList{"l2000", "l1000"} << 3000;
    QTest::newRow("learnt before the line was known") << QStringList{"l2000", "t5", "t5", "t5"} << 3000;
    QStringList forgotten = prompt + QStringList{"l2000"};
    for (int i = 0; i < 8; ++i)
        forgotten << QStringLiteral("l600");
    QTest::newRow("older late replies are forgotten") << forgotten << 900;
    QTest::newRow("a slow reply in time: the longest again") << prompt + QStringList{"t400"} << 4000;
    QTest::newRow("line time is not slowness") << QStringList{"t180:100", "t150:100", "t199:100"} << 100;
    QTest::newRow("slow beyond the line time") << QStringList{"t180:100", "t150:100", "t201:100"} << 4000;
}

void TestSettleTime::learnt()
{
    QFETCH(QStringList, events);
    QFETCH(int, settleMs);
    SettleTime settle;
    for (const QString& e : events) {
        const QStringList parts = e.mid(1).split(QLatin1Char(':'));
        const double ms = parts.at(0).toDouble();
        if (e.startsWith(QLatin1Char('t')))
            settle.replyInTime(ms, parts.size() > 1 ? parts.at(1).toDouble() : 0.0);
        else
            settle.lateReply(ms);
    }
    QCOMPARE(settle.settleMs(), settleMs);
    settle.reset();
    QCOMPARE(settle.settleMs(), 4000);
    QCOMPARE(settle.latestLateMs(), 0.0);
}

QTEST_GUILESS_MAIN(TestSettleTime)
#include "tst_settletime.moc"
