// A journal that was damaged, edited or filled behind the program's back: a page of
// rows overwritten byte-wise is found at open, the file is kept aside read-only, and the
// fresh store holds every row that could still be read, with the count of the rest; a
// run id whose rows are still there is never handed out again; rows already stored are
// never silently skipped. Python's sqlite3 module is the reader that checks the files.

#include "journalstore.h"
#include "tst_journal_support.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace JournalTest;

namespace {

constexpr int kRows = 400;

JournalRow rowFor(qint64 run, int seq)
{
    return {QStringLiteral("2024-01-02 03:%1:%2").arg(seq / 60, 2, 10, QLatin1Char('0')).arg(seq % 60, 2, 10, QLatin1Char('0')),
            {QString::number(run), QString::number(seq), QStringLiteral("230.%1").arg(seq)}};
}

// Overwrites all but the header of the middle leaf page of journal_rows, as a bad
// sector or a torn write would; prints how many leaf pages the table has.
const char* const kDamage =
    "import sqlite3, sys, json\n"
    "db = sqlite3.connect(sys.argv[1])\n"
    "pages = [r[0] for r in db.execute(\"SELECT pageno FROM dbstat WHERE name='journal_rows' AND pagetype='leaf' "
    "ORDER BY pageno\")]\n"
    "size = db.execute('PRAGMA page_size').fetchone()[0]\n"
    "db.close()\n"
    "with open(sys.argv[1], 'r+b') as f:\n"
    "    f.seek((pages[len(pages) // 2] - 1) * size + 8)\n"
    "    f.write(b'\\xa5' * (size - 8))\n"
    "print(json.dumps({'leaves': len(pages)}))\n";

const char* const kCheck =
    "import sqlite3, sys, json\n"
    "db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
    "try:\n"
    "    result = [r[0] for r in db.execute('PRAGMA integrity_check')]\n"
    "except sqlite3.DatabaseError as e:\n"
    "    result = [str(e)]\n"
    "print(json.dumps(result))\n";

} // namespace

class TestJournalIntegrity : public QObject
{
    Q_OBJECT
private slots:
    void damagedStoreIsRescued();
    void runIdWithLeftRowsIsSkipped();
    void storedRowsAreNeverSkippedSilently();
};

void TestJournalIntegrity::damagedStoreIsRescued()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    qint64 ended = -1;
    qint64 abandoned = -1;
    {
        JournalStore writer(QStringLiteral("writer"));
        QVERIFY(writer.open(sqliteConfig(path)));
        JournalRun labelled = sampleRun(QStringLiteral("5340A"));
        labelled.info.device = QStringLiteral("被测 PM-3");
        labelled.info.note = QStringLiteral("kept by the rescue");
        ended = writer.beginRun(labelled);
        abandoned = writer.beginRun(sampleRun(QStringLiteral("5560")));
        for (int seq = 0; seq < kRows; ++seq) {
            QVERIFY(writer.appendRows(ended, seq, {rowFor(ended, seq)}));
            QVERIFY(writer.appendRows(abandoned, seq, {rowFor(abandoned, seq)}));
        }
        QVERIFY(writer.endRun(ended, QDateTime::currentDateTime()));
        writer.releaseAll();
    }
    const QJsonObject damage = python(QString::fromLatin1(kDamage), {path}).object();
    QVERIFY(damage.value(QStringLiteral("leaves")).toInt() > 4);
    QVERIFY(python(QString::fromLatin1(kCheck), {path}).array().first().toString() != QLatin1String("ok"));

    JournalStore store(QStringLiteral("store"));
    QVERIFY2(store.open(sqliteConfig(path)), qPrintable(store.lastError()));
    const JournalStore::Rescue rescue = store.takeRescue();
    QVERIFY(!rescue.copyPath.isEmpty());
    QVERIFY(store.takeRescue().copyPath.isEmpty());
    // The damaged file is kept as it was, and nobody may write to it.
    QVERIFY(QFileInfo(rescue.copyPath).isFile());
    QVERIFY(!(QFile::permissions(rescue.copyPath) & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)));
    QVERIFY(python(QString::fromLatin1(kCheck), {rescue.copyPath}).array().first().toString() != QLatin1String("ok"));
    QCOMPARE(python(QString::fromLatin1(kCheck), {path}).array(), QJsonArray{QStringLiteral("ok")});

    const QVector<JournalRun> runs = store.runs();
    QCOMPARE(runs.size(), 2);
    QCOMPARE(runs[0].id, ended);
    QCOMPARE(runs[1].id, abandoned);
    QVERIFY(!runs[0].abandoned);
    QVERIFY(runs[1].abandoned);
    QCOMPARE(runs[0].info.device, QStringLiteral("被测 PM-3"));
    QCOMPARE(runs[0].info.note, QStringLiteral("kept by the rescue"));
    QVERIFY(runs[1].info.isEmpty());
    qint64 lost = 0;
    for (const JournalRun& run : runs) {
        // Every row read is the row that was written there; the rest is counted.
        QCOMPARE(run.rowCount + run.lostRows, qint64(kRows));
        lost += run.lostRows;
        const QVector<JournalRow> rows = store.rows(run.id);
        QCOMPARE(qint64(rows.size()), run.rowCount);
        for (const JournalRow& r : rows) {
            const int seq = r.values.value(1).toInt();
            QCOMPARE(r.time, rowFor(run.id, seq).time);
            QCOMPARE(r.values, rowFor(run.id, seq).values);
        }
    }
    QVERIFY(lost > 0);
    QVERIFY(lost < kRows);
    QCOMPARE(rescue.rows + lost, qint64(2 * kRows));

    const qint64 next = store.beginRun(sampleRun(QStringLiteral("5560")));
    QVERIFY(next > abandoned);
    store.releaseAll();
}

void TestJournalIntegrity::runIdWithLeftRowsIsSkipped()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    qint64 left = -1;
    {
        JournalStore writer(QStringLiteral("writer"));
        QVERIFY(writer.open(sqliteConfig(path)));
        writer.beginRun(sampleRun(QStringLiteral("5340A")));
        left = writer.beginRun(sampleRun(QStringLiteral("5560")));
        QVERIFY(writer.appendRows(left, 0, {rowFor(left, 0), rowFor(left, 1)}));
        writer.releaseAll();
    }
    // The run's record goes and the id sequence goes back, its rows stay.
    QVERIFY(python(QStringLiteral("import sqlite3, sys\n"
                                  "db = sqlite3.connect(sys.argv[1])\n"
                                  "db.execute('DELETE FROM journal_runs WHERE id = ?', (int(sys.argv[2]),))\n"
                                  "db.execute(\"UPDATE sqlite_sequence SET seq = 1 WHERE name = 'journal_runs'\")\n"
                                  "db.commit()\n"
                                  "print('[]')\n"),
                   {path, QString::number(left)})
                .isArray());

    JournalStore store(QStringLiteral("store"));
    QVERIFY(store.open(sqliteConfig(path)));
    const qint64 id = store.beginRun(sampleRun(QStringLiteral("5120A")));
    QVERIFY2(id > left, qPrintable(QString::number(id)));
    QVERIFY(store.appendRows(id, 0, {rowFor(id, 0), rowFor(id, 1), rowFor(id, 2)}));
    store.releaseAll();

    const QJsonArray seqs = python(QStringLiteral("import sqlite3, sys, json\n"
                                                  "db = sqlite3.connect(sys.argv[1])\n"
                                                  "print(json.dumps([r[0] for r in db.execute("
                                                  "'SELECT cells FROM journal_rows WHERE run_id = ? ORDER BY seq', "
                                                  "(int(sys.argv[2]),))]))\n"),
                                   {path, QString::number(id)})
                                .array();
    QCOMPARE(seqs.size(), 3);
    QCOMPARE(seqs.at(2).toString(), JournalText::encodeList(rowFor(id, 2).values));
}

void TestJournalIntegrity::storedRowsAreNeverSkippedSilently()
{
    QTemporaryDir dir;
    JournalStore store(QStringLiteral("store"));
    QVERIFY(store.open(sqliteConfig(dir.filePath(QStringLiteral("journal.sqlite")))));
    const qint64 id = store.beginRun(sampleRun(QStringLiteral("5560")));
    QVERIFY(store.appendRows(id, 0, {rowFor(id, 0), rowFor(id, 1)}));
    // The same batch again (a commit that was reported failed) is no news...
    QVERIFY(store.appendRows(id, 0, {rowFor(id, 0), rowFor(id, 1), rowFor(id, 2)}));
    QCOMPARE(store.rows(id).size(), 3);
    // ...another row where one is stored is an error, and nothing of the batch goes in.
    QVERIFY(!store.appendRows(id, 2, {rowFor(id, 9), rowFor(id, 3)}));
    QVERIFY(store.lastError().contains(QStringLiteral("already holds")));
    QCOMPARE(store.rows(id).size(), 3);
    QCOMPARE(store.rows(id).at(2).values, rowFor(id, 2).values);
    store.releaseAll();
}

QTEST_GUILESS_MAIN(TestJournalIntegrity)

#include "tst_journalintegrity.moc"
