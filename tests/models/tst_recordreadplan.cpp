/*
 * Checks the arithmetic that plans a read of stored records, without any meter attached.
 * recordRing turns the count of records written into a ring description, recordReadSegments turns
 * the layout into register segments, and planRecordOps joins the two into page switches and reads.
 * The tests summarise those operations, replay them against a hit counter per register, or compare
 * them with worked numbers. All expected numbers follow from the LT5560 layout: 12 pages of 75
 * records, 866 registers to a record.
 */
#include "lt5560.h"
#include "recordreadplan.h"

#include <QtTest>

namespace {

// The two lists grow together, one entry per switch, so the same index means the same visit to a
// page.
struct PlanFigures
{
    int switches = 0;
    int reads = 0;
    int fullReads = 0;        // reads of exactly kRecordReadChunk registers
    QList<int> pages;         // pages in switch order
    QList<int> lastCounts;    // registers of the last read of each page
};

// Folds the operations in order. A plan has to open with a SwitchPage: a read overwrites the entry
// the latest switch appended, and last() needs a list that is not empty.
PlanFigures figures(const QVector<RecordOp>& ops)
{
    PlanFigures f;
    for (const RecordOp& op : ops) {
        if (op.kind == RecordOp::SwitchPage) {
            ++f.switches;
            f.pages << op.page;
            // The 0 stands until the page's first read, so a page that is switched to and not read
            // shows as 0.
            f.lastCounts << 0;
        } else {
            ++f.reads;
            f.fullReads += op.count == 120 ? 1 : 0;
            f.lastCounts.last() = op.count;
        }
    }
    return f;
}

QList<int> pageList(const QString& text)
{
    QList<int> pages;
    // Empty parts are dropped, so an empty text gives an empty list rather than a page 0; the
    // "nothing" row relies on this.
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& p : parts)
        pages << p.trimmed().toInt();
    return pages;
}

} // namespace

class TestRecordReadPlan : public QObject
{
    Q_OBJECT

private slots:
    void ringFromHeader_data();
    void ringFromHeader();
    void planFigures_data();
    void planFigures();
    void rangesCoverExactlyTheSegments_data();
    void rangesCoverExactlyTheSegments();
    void sequenceNumbers_data();
    void sequenceNumbers();
    void readFieldsAndSegments();

private:
    RecordLayout m_layout = LT5560().recordLayout();
};

// Slots count from 0 and pages from 1. Past 900 records the oldest slot is count % 900 and the
// newest is (count - 1) % 900: for 1000 that is slot 100 and slot 99, the latter on page 99 / 75 +
// 1 = 2.
void TestRecordReadPlan::ringFromHeader_data()
{
    QTest::addColumn<qint32>("count");
    QTest::addColumn<int>("toRead");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("oldest");
    QTest::addColumn<int>("newest");
    QTest::addColumn<bool>("wrapped");
    QTest::newRow("empty") << 0 << 0 << 0 << 0 << 0 << false;
    QTest::newRow("one") << 1 << 1 << 1 << 0 << 1 << false;
    QTest::newRow("one page exactly") << 75 << 75 << 1 << 0 << 1 << false;
    QTest::newRow("one past a page") << 76 << 76 << 2 << 0 << 2 << false;
    QTest::newRow("200") << 200 << 200 << 3 << 0 << 3 << false;
    QTest::newRow("full, not wrapped") << 900 << 900 << 12 << 0 << 12 << false;
    QTest::newRow("one past full") << 901 << 900 << 12 << 1 << 1 << true;
    QTest::newRow("1000") << 1000 << 900 << 12 << 100 << 2 << true;
    // The oldest slot is 0 again, as in a store filled once, so the wrapped flag cannot be derived
    // from that slot.
    QTest::newRow("twice round") << 1800 << 900 << 12 << 0 << 12 << true;
    QTest::newRow("largest count") << qint32(0x7FFFFFFF) << 900 << 12 << 2147483647 % 900
                                   << (2147483646 % 900) / 75 + 1 << true;
    // A negative count comes through as -1 records to read, which keeps it distinct from an empty
    // store.
    QTest::newRow("negative count") << qint32(-1) << -1 << 0 << 0 << 0 << false;
}

void TestRecordReadPlan::ringFromHeader()
{
    QFETCH(qint32, count);
    const RecordRing ring = recordRing(m_layout, count);
    QCOMPARE(ring.totalWritten, count);
    QTEST(ring.recordsToRead, "toRead");
    QTEST(ring.pagesToRead, "pages");
    QTEST(ring.oldestSlot, "oldest");
    QTEST(ring.newestPage, "newest");
    QTEST(ring.storeWrapped, "wrapped");
}

void TestRecordReadPlan::planFigures_data()
{
    QTest::addColumn<qint32>("count");
    QTest::addColumn<bool>("harmonics");
    QTest::addColumn<int>("switches");
    QTest::addColumn<int>("reads");
    QTest::addColumn<int>("fullReads");
    QTest::addColumn<QString>("pages");
    QTest::addColumn<int>("lastCount");
    // A full page with harmonics is one range of 75 * 866 = 64 950 registers.
    QTest::newRow("one page, harmonics") << 75 << true << 1 << 542 << 541 << "1" << 30;
    QTest::newRow("900, harmonics") << 900 << true << 12 << 6504 << 6492 << "12,11,10,9,8,7,6,5,4,3,2,1" << 30;
    // Without harmonics a record has four segments, but its last (62) touches the first of the
    // next record (68): 130 registers, read as 120 + 10. A page thus takes 1 + 75 * 2 + 74 * 2 + 1
    // = 300 reads, 74 of them full, and ends on the lone 62.
    QTest::newRow("900, no harmonics") << 900 << false << 12 << 3600 << 888 << "12,11,10,9,8,7,6,5,4,3,2,1" << 62;
    // Page 3 holds the last 50 records: 50 * 866 = 43 300 registers, so 360 full reads and one of
    // 100.
    QTest::newRow("200, harmonics") << 200 << true << 3 << 361 + 542 + 542 << 360 + 541 + 541 << "3,2,1" << 100;
    // Pages go from the newest downwards and pass from 1 to 12; page 3, holding none of the newest
    // 100 records, comes last.
    QTest::newRow("1000, harmonics") << 1000 << true << 12 << 6504 << 6492 << "2,1,12,11,10,9,8,7,6,5,4,3" << 30;
    QTest::newRow("one record, no harmonics") << 1 << false << 1 << 4 << 0 << "1" << 62;
    QTest::newRow("nothing") << 0 << true << 0 << 0 << 0 << "" << 0;
}

void TestRecordReadPlan::planFigures()
{
    QFETCH(qint32, count);
    QFETCH(bool, harmonics);
    QFETCH(QString, pages);
    QFETCH(int, lastCount);
    const RecordRing ring = recordRing(m_layout, count);
    const QVector<RecordOp> ops = planRecordOps(m_layout, recordReadSegments(m_layout, harmonics), ring);
    const PlanFigures f = figures(ops);
    QTEST(f.switches, "switches");
    QTEST(f.reads, "reads");
    QTEST(f.fullReads, "fullReads");
    QCOMPARE(f.pages, pageList(pages));
    // The first page visited is the newest, the one that may be partly filled. An empty plan has
    // no first entry, so the guard must stay.
    if (!f.lastCounts.isEmpty())
        QCOMPARE(f.lastCounts.first(), lastCount);
}

void TestRecordReadPlan::rangesCoverExactlyTheSegments_data()
{
    QTest::addColumn<qint32>("count");
    QTest::addColumn<bool>("harmonics");
    QTest::newRow("200 with") << 200 << true;
    QTest::newRow("200 without") << 200 << false;
    QTest::newRow("1000 without") << 1000 << false;
    QTest::newRow("7 without") << 7 << false;
}

// Every register of every planned record segment is read exactly once and nothing else is.
void TestRecordReadPlan::rangesCoverExactlyTheSegments()
{
    QFETCH(qint32, count);
    QFETCH(bool, harmonics);
    const RecordRing ring = recordRing(m_layout, count);
    const QVector<RecordOp> ops = planRecordOps(m_layout, recordReadSegments(m_layout, harmonics), ring);
    const int size = m_layout.registersPerRecord;
    QVector<bool> wanted(size, false);
    for (int o = 0; o < size; ++o) {
        bool inHarmonic = false;
        for (const auto& a : m_layout.harmonicAreas)
            inHarmonic = inHarmonic || (o >= a.first && o < a.first + a.second);
        wanted[o] = harmonics || !inHarmonic;
    }
    int page = -1;
    int records = 0;
    QVector<int> hits;
    // A failed QVERIFY2 leaves only this lambda; the loop over the operations then carries on with
    // the next page.
    auto checkPage = [&]() {
        for (int k = 0; k < hits.size(); ++k)
            QVERIFY2(hits.at(k) == (wanted.at(k % size) ? 1 : 0),
                     qPrintable(QStringLiteral("page %1 register %2 read %3 times").arg(page).arg(k).arg(hits.at(k))));
    };
    for (const RecordOp& op : ops) {
        if (op.kind == RecordOp::SwitchPage) {
            if (page >= 0)
                checkPage();
            page = op.page;
            records = op.recordCount;
            // Offsets in the reads start at the page's first record, so the counters are sized
            // anew for each page and a partly filled page gets fewer.
            QCOMPARE(op.registerCount, records * size);
            hits = QVector<int>(records * size, 0);
            continue;
        }
        QVERIFY(op.count > 0 && op.count <= 120);
        QVERIFY(op.offset >= 0 && op.offset + op.count <= hits.size());
        // Register addresses are 16 bits wide, so a range may end at 0x10000 but not beyond it.
        QVERIFY(m_layout.firstRecordRegister + op.offset + op.count <= 0x10000);
        for (int k = op.offset; k < op.offset + op.count; ++k)
            ++hits[k];
    }
    // Inside the loop a page is checked when the next switch arrives, which leaves the last one to
    // be checked here.
    checkPage();
}

// The sequence is the slot's distance from the oldest slot round the ring, plus 1. With 1000
// written, page 1 index 0 is slot 0: (0 - 100 + 900) % 900 + 1 = 801.
void TestRecordReadPlan::sequenceNumbers_data()
{
    QTest::addColumn<qint32>("count");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("sequence");
    QTest::newRow("200: first") << 200 << 1 << 0 << 1;
    QTest::newRow("200: last") << 200 << 3 << 49 << 200;
    QTest::newRow("200: page 2 start") << 200 << 2 << 0 << 76;
    QTest::newRow("1000: oldest") << 1000 << 2 << 25 << 1;
    QTest::newRow("1000: newest") << 1000 << 2 << 24 << 900;
    QTest::newRow("1000: page 3 start") << 1000 << 3 << 0 << 51;
    QTest::newRow("1000: page 1 start") << 1000 << 1 << 0 << 801;
    QTest::newRow("901: newest at slot 0") << 901 << 1 << 0 << 900;
    QTest::newRow("901: oldest at slot 1") << 901 << 1 << 1 << 1;
}

void TestRecordReadPlan::sequenceNumbers()
{
    QFETCH(qint32, count);
    QFETCH(int, page);
    QFETCH(int, index);
    const RecordRing ring = recordRing(m_layout, count);
    QTEST(recordSequence(m_layout, page, index, ring.oldestSlot), "sequence");
}

void TestRecordReadPlan::readFieldsAndSegments()
{
    QCOMPARE(recordReadFields(m_layout, true).size(), 414);
    const QVector<RecordField> plain = recordReadFields(m_layout, false);
    // The 300 fields fewer match the 600 registers left out below, two registers to a field.
    QCOMPARE(plain.size(), 114);
    for (const RecordField& f : plain)
        QVERIFY(!f.harmonic);
    QCOMPARE(recordReadSegments(m_layout, true), (QVector<RegisterSegment>{{0, 866}}));
    QCOMPARE(recordReadSegments(m_layout, false),
             (QVector<RegisterSegment>{{0, 68}, {268, 68}, {536, 68}, {804, 62}}));
    // A store that never divides: the default layout plans nothing.
    const RecordLayout none;
    QCOMPARE(planRecordOps(none, recordReadSegments(none, false), recordRing(none, 10)).size(), 0);
}

QTEST_GUILESS_MAIN(TestRecordReadPlan)
#include "tst_recordreadplan.moc"
