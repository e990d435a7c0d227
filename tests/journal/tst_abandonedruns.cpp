// Which runs of the journal are offered as abandoned: one row per kind of run, the
// answer written out in the table. Another store of the same file stands for a second
// program, which holds its runs by the same locks.

#include "journalstore.h"

#include <QTemporaryDir>
#include <QtTest>

// Each table row holds a history, a comma-separated list of steps that is replayed on two stores
// open on one SQLite file. The answer is then read through the asking store, so the flag is what a
// second program would see.
class TestAbandonedRuns : public QObject
{
    Q_OBJECT
private slots:
    void offered_data();
    void offered();
};

namespace {

JournalConfig sqliteConfig(const QString& path)
{
    JournalConfig c;
    c.backend = JournalConfig::Backend::Sqlite;
    c.sqlitePath = path;
    return c;
}

JournalRun sampleRun()
{
    JournalRun r;
    r.model = QStringLiteral("5340A");
    r.endpoint = QStringLiteral("127.0.0.1:502");
    r.started = QDateTime::currentDateTime();
    r.columns = QStringList{QStringLiteral("时间"), QStringLiteral("电压")};
    return r;
}

} // namespace

void TestAbandonedRuns::offered_data()
{
    QTest::addColumn<QString>("history");
    QTest::addColumn<bool>("abandoned");
    QTest::newRow("ended by its program") << "begin,end,release" << false;
    // The one row that expects true: the run has no end, no store holds it any more, and nobody
    // has dismissed it. The other rows each break at least one of these three conditions.
    QTest::newRow("left by a program that went away") << "begin,release" << true;
    QTest::newRow("left, then dismissed") << "begin,release,dismiss" << false;
    QTest::newRow("ended, dismissed") << "begin,end,release,dismiss" << false;
    QTest::newRow("still held by its program") << "begin" << false;
    // After the resume the lock belongs to the asking store itself, which must not be offered its
    // own open run.
    QTest::newRow("held by the program that asks") << "begin,release,resume" << false;
    QTest::newRow("resumed and ended") << "begin,release,resume,end" << false;
    QTest::newRow("ended, its program still open") << "begin,end" << false;
}

void TestAbandonedRuns::offered()
{
    QFETCH(QString, history);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    // Both stores are open before the first step, so the asking store has to notice what the other
    // one does later, without opening the file again.
    JournalStore other(QStringLiteral("other"));
    JournalStore asking(QStringLiteral("asking"));
    QVERIFY2(other.open(sqliteConfig(path)), qPrintable(other.lastError()));
    QVERIFY2(asking.open(sqliteConfig(path)), qPrintable(asking.lastError()));
    // A run of the asking store's own, ended, beside it: it is never offered.
    const qint64 mine = asking.beginRun(sampleRun());
    // This run is begun before the replay and so gets the lower id, which puts it at index 0 of
    // the list checked below.
    QVERIFY(asking.endRun(mine, QDateTime::currentDateTime()));
    qint64 id = -1;
    const QStringList steps = history.split(QLatin1Char(','));
    for (const QString& step : steps) {
        // An end step goes to the store that holds the run at that time. In
        // "begin,release,resume,end" the list contains resume, so asking ends the run; in
        // "begin,end" the other store does.
        if (step == QLatin1String("begin"))
            id = other.beginRun(sampleRun());
        else if (step == QLatin1String("end"))
            QVERIFY(id > 0 && (steps.contains(QStringLiteral("resume")) ? asking : other)
                                  .endRun(id, QDateTime::currentDateTime()));
        else if (step == QLatin1String("release"))
            other.releaseAll();
        else if (step == QLatin1String("dismiss"))
            QVERIFY(asking.recoverRun(id));
        else if (step == QLatin1String("resume"))
            QVERIFY(asking.resumeRun(id));
    }
    QVERIFY(id > 0);
    const QVector<JournalRun> runs = asking.runs();
    // The list carries both runs whatever their state; being offered is the abandoned flag on an
    // entry, not its presence.
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs.at(0).id, mine);
    QVERIFY(!runs.at(0).abandoned);
    QCOMPARE(runs.at(1).id, id);
    // QTEST compares with the "abandoned" column of the current table row.
    QTEST(runs.at(1).abandoned, "abandoned");
}

QTEST_GUILESS_MAIN(TestAbandonedRuns)
#include "tst_abandonedruns.moc"
