#include "multirowfeed.h"

#include <QtTest>

namespace {

SampleRow row(int n)
{
    SampleRow r;
    r.time = QStringLiteral("t%1").arg(n);
    return r;
}

QStringList times(const QVector<SampleRow>& rows)
{
    QStringList out;
    for (const SampleRow& r : rows)
        out << r.time;
    return out;
}

} // namespace

// The way a multi-meter row reaches the table: not before the journal holds it.
class TstMultiRowFeed : public QObject
{
    Q_OBJECT
private slots:
    void releases_data();
    void releases();
    void clearDropsWhatWaits();
};

void TstMultiRowFeed::releases_data()
{
    // A script of steps: "t" takes the next row, "cN" the journal holds N rows of the
    // run, "s" the journal stops, "r" hands out what is released (checked against the
    // expected list, one entry per "r").
    QTest::addColumn<bool>("waitForJournal");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("handedOut");
    QTest::addColumn<int>("waitingAtEnd");
    QTest::newRow("without journal, as taken") << false << "t t r t r" << QStringList{"t0 t1", "t2"} << 0;
    QTest::newRow("nothing before the commit") << true << "t t r c1 r c2 r" << QStringList{"", "t0", "t1"} << 0;
    QTest::newRow("commit beyond what was taken") << true << "t c5 r t r" << QStringList{"t0", ""} << 1;
    QTest::newRow("commits never go back") << true << "t t t c2 c1 r" << QStringList{"t0 t1"} << 1;
    QTest::newRow("journal fails: all out") << true << "t t c1 s r t r" << QStringList{"t0 t1", "t2"} << 0;
}

void TstMultiRowFeed::releases()
{
    QFETCH(bool, waitForJournal);
    QFETCH(QString, steps);
    QFETCH(QStringList, handedOut);
    QFETCH(int, waitingAtEnd);
    MultiRowFeed feed;
    feed.startRun(waitForJournal);
    int taken = 0;
    QStringList out;
    for (const QString& step : steps.split(QLatin1Char(' '))) {
        if (step == QLatin1String("t"))
            feed.take(row(taken++));
        else if (step.startsWith(QLatin1Char('c')))
            feed.committed(step.mid(1).toInt());
        else if (step == QLatin1String("s"))
            feed.stopWaiting();
        else if (step == QLatin1String("r"))
            out << times(feed.takeReleased()).join(QLatin1Char(' '));
    }
    QCOMPARE(out, handedOut);
    QCOMPARE(feed.waitingCount(), qint64(waitingAtEnd));
}

void TstMultiRowFeed::clearDropsWhatWaits()
{
    MultiRowFeed feed;
    feed.startRun(true);
    feed.take(row(0));
    feed.take(row(1));
    feed.committed(1);
    feed.clear();
    QCOMPARE(feed.waitingCount(), qint64(0));
    QVERIFY(feed.takeReleased().isEmpty());
    // The journal numbers on through the clear: its third row is the first after it.
    feed.take(row(2));
    feed.committed(2);
    QVERIFY(feed.takeReleased().isEmpty());
    QCOMPARE(feed.waitingCount(), qint64(1));
    feed.committed(3);
    QCOMPARE(times(feed.takeReleased()), QStringList{"t2"});
    // A new run numbers from 0 again.
    feed.startRun(true);
    feed.take(row(3));
    feed.committed(1);
    QCOMPARE(times(feed.takeReleased()), QStringList{"t3"});
}

QTEST_GUILESS_MAIN(TstMultiRowFeed)
#include "tst_multirowfeed.moc"
