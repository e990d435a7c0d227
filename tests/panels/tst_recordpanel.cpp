/*
 * Drives a RecordPanel the way a record read would and checks what its widgets then show: the
 * table's columns, rows and order, the summary and notice texts, the export and the progress bar.
 * A typical test sets the layout, starts a read with the LT5560 field list, feeds records and
 * closes the batch with finishBatch. Results are read back from child widgets found by object
 * name, so those names are part of what the tests depend on.
 */
#include "lt5560.h"
#include "recordpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <algorithm>

class TestRecordPanel : public QObject
{
    Q_OBJECT

private slots:
    void columnsFollowUnitsAndView();
    void unitsComeBackAfterAModelWithoutStore();
    void heldRecordsWithoutData();
    // QtTest pairs a slot with the _data slot of the same name and runs it once per row; rename
    // both together.
    void pagesSlideIntoPlace_data();
    void pagesSlideIntoPlace();
    void progressFollowsClosely();
    void valuesAreNeverCut();

private:
    // findChild gives null for an unknown name and the tests use the pointer at once, so a renamed
    // table would crash them rather than fail a check. The panel keeps ownership.
    QTableWidget* table(RecordPanel& p) { return p.findChild<QTableWidget*>(QStringLiteral("recTable")); }
    // Built once and shared, because QtTest runs the slots on one object; the tests only read it.
    RecordLayout m_layout = LT5560().recordLayout();
};

void TestRecordPanel::columnsFollowUnitsAndView()
{
    RecordPanel p;
    p.setRecordLayout(true, 12, 75);
    p.beginRead(m_layout.fields);
    // With one of the four units off, 5 fixed columns plus 3 units of 3 quantities make 14, and
    // index 13 is the last quantity of the Σ unit.
    p.findChild<QCheckBox*>(QStringLiteral("recUnitBox2"))->setChecked(false);
    QCOMPARE(table(p)->columnCount(), 14);
    QCOMPARE(table(p)->horizontalHeaderItem(5)->text(), QStringLiteral("第1单元\n电压 (V)"));
    QCOMPARE(table(p)->horizontalHeaderItem(13)->text(), QStringLiteral("Σ单元\n有功功率 (W)"));
    // This view has 5 quantities per unit. The unit switched off above must stay off across the
    // change, hence 3 units and a last index of 19.
    p.findChild<QComboBox*>(QStringLiteral("recViewCombo"))->setCurrentIndex(1);
    QCOMPARE(table(p)->columnCount(), 5 + 3 * 5);
    QCOMPARE(table(p)->horizontalHeaderItem(19)->text(), QStringLiteral("Σ单元\n总有功电能 (Wh)"));
}

void TestRecordPanel::unitsComeBackAfterAModelWithoutStore()
{
    RecordPanel p;
    // An empty field list leaves the unit box unchecked and disabled. The next beginRead has to
    // undo both, or the unit's columns would stay away after a change of model.
    p.beginRead({});   // start-up on a model without a store
    auto* box = p.findChild<QCheckBox*>(QStringLiteral("recUnitBox0"));
    QVERIFY(!box->isChecked() && !box->isEnabled());
    QVERIFY(!p.findChild<QPushButton*>(QStringLiteral("primaryBtn"))->isEnabled());
    p.setRecordLayout(true, 12, 75);
    p.beginRead(m_layout.fields);
    QVERIFY(box->isChecked() && box->isEnabled());
    QCOMPARE(table(p)->columnCount(), 5 + 4 * 3);
}

void TestRecordPanel::heldRecordsWithoutData()
{
    RecordPanel p;
    p.setRecordLayout(true, 12, 75);
    p.beginRead(m_layout.fields);
    const QVector<double> values(m_layout.fields.size(), 1.5);
    // Fed from 25 down to 1, so ascending rows can only come from the panel's own ordering.
    // Sequences 5, 10, 15, 20 and 25 carry no data: 25 records are held, 20 are shown.
    for (int seq = 25; seq >= 1; --seq)
        p.addRecord(1, seq, values, seq % 5 == 0 ? RecordNoData : RecordChecksumOk);
    p.finishBatch();
    QCOMPARE(p.recordCount(), 25);
    QCOMPARE(table(p)->rowCount(), 20);
    QCOMPARE(table(p)->item(19, 0)->text(), QStringLiteral("20"));
    QCOMPARE(p.heldSequence(0), 1);
    QVERIFY(p.findChild<QLabel*>(QStringLiteral("recSummaryLabel"))->text().contains(QStringLiteral("显示 20 条")));
    QVERIFY(p.findChild<QLabel*>(QStringLiteral("recNoticeLabel"))->text().contains(QStringLiteral("另有 5 条")));
    // The export leaves out the five empty records too, but its columns are not the table's: a
    // value directly follows the row number, and there are 419 headers whatever the view shows.
    const QVector<QStringList> rows = p.exportRows();
    QCOMPARE(rows.size(), 20);
    QCOMPARE(rows.last().first(), QStringLiteral("20"));
    QCOMPARE(rows.last().at(1), QStringLiteral("1.5"));
    QCOMPARE(p.exportHeaders().size(), 419);
}

void TestRecordPanel::pagesSlideIntoPlace_data()
{
    // Batches as a read delivers them, one per page: (page, first sequence, count, step).
    QTest::addColumn<QVector<QVector<int>>>("batches");
    QTest::newRow("newest page first") << QVector<QVector<int>>{{3, 151, 75, 1}, {2, 76, 75, 1}, {1, 1, 75, 1}};
    // The last batch runs 10, 13, 16, 19, 22 and so has to interleave with page 1, which holds 1
    // to 25.
    QTest::newRow("wrapped ring") << QVector<QVector<int>>{{2, 26, 75, 1}, {1, 1, 25, 1}, {12, 101, 75, 1}, {11, 10, 5, 3}};
    QTest::newRow("pages in no order") << QVector<QVector<int>>{{5, 40, 10, -2}, {7, 90, 10, 1}, {6, 41, 10, 2}, {1, 1, 3, 1}};
    QTest::newRow("same sequence on two pages") << QVector<QVector<int>>{{4, 10, 5, 1}, {2, 10, 5, 1}, {3, 8, 5, 1}};
}

void TestRecordPanel::pagesSlideIntoPlace()
{
    QFETCH(QVector<QVector<int>>, batches);
    RecordPanel p;
    p.setRecordLayout(true, 12, 75);
    p.beginRead(m_layout.fields);
    struct Expected
    {
        int sequence, page, index;
        RecordStatus status;
    };
    QVector<Expected> expected;
    for (const QVector<int>& b : batches) {
        for (int k = 0; k < b[2]; ++k) {
            // Sequence 77 divides by both 7 and 11; the first condition wins, so it counts as
            // without data and gets no row.
            const int sequence = b[1] + k * b[3];
            // Every seventh without data, every eleventh with a bad checksum.
            const RecordStatus status = sequence % 7 == 0 ? RecordNoData
                : sequence % 11 == 0                      ? RecordChecksumBad
                                                          : RecordChecksumOk;
            // Sequence times 100 plus page tells records of equal sequence apart: sequence 151 on
            // page 3 gives 15103. The largest value, 22503, still fits six significant digits, so
            // it can be compared as integer text.
            p.addRecord(b[0], sequence, QVector<double>(m_layout.fields.size(), sequence * 100 + b[0]), status, k);
            expected.append({sequence, b[0], k, status});
        }
        // Closing each batch before the next one starts makes later pages go in among records
        // already handed over.
        p.finishBatch();
    }
    // The reference order, worked out here: by sequence, then page, ties as delivered.
    std::stable_sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence : a.page < b.page;
    });
    expected.erase(std::remove_if(expected.begin(), expected.end(),
                                  [](const Expected& e) { return e.status == RecordNoData; }),
                   expected.end());
    QTableWidget* t = table(p);
    QCOMPARE(t->rowCount(), int(expected.size()));
    for (int row = 0; row < t->rowCount(); ++row) {
        const Expected& e = expected.at(row);
        const QString where = QStringLiteral("row %1").arg(row);
        QCOMPARE(t->item(row, 0)->text(), QString::number(row + 1));
        QCOMPARE(t->item(row, 1)->text(), recordStatusText(e.status));
        QCOMPARE(t->item(row, 2)->text(), QString::number(e.sequence));
        QCOMPARE(t->item(row, 3)->text(), QString::number(e.page));
        QCOMPARE(t->item(row, 4)->text(), QString::number(e.index + 1));
        for (int c = 5; c < t->columnCount(); ++c)
            QVERIFY2(t->item(row, c)->text() == QString::number(e.sequence * 100 + e.page), qPrintable(where));
        QVERIFY2((t->item(row, 2)->background().style() != Qt::NoBrush) == (e.status == RecordChecksumBad),
                 qPrintable(where));
    }
}

void TestRecordPanel::progressFollowsClosely()
{
    // A long read's bar may trail by less than 0.5 % of it, never shows more than is done,
    // and ends exactly; a short one shows every step.
    RecordPanel p;
    auto* bar = p.findChild<QProgressBar*>(QStringLiteral("recProgress"));
    for (int total : {6543, 40}) {
        p.setProgress(0, total);
        QCOMPARE(bar->text(), QStringLiteral("0/%1").arg(total));
        for (int done = 1; done <= total; ++done) {
            p.setProgress(done, total);
            QVERIFY(bar->value() <= done);
            // For 6543 the limit is 6543 / 200 = 32, so the bar may trail by 31 at most. For 40
            // the quotient is 0 and max raises it to 1, which allows no lag.
            QVERIFY2(done - bar->value() < std::max(1, total / 200), qPrintable(QString::number(done)));
            QCOMPARE(bar->text(), QStringLiteral("%1/%2").arg(bar->value()).arg(total));
        }
        QCOMPARE(bar->value(), total);
        p.setProgress(0, 0);
        QCOMPARE(bar->value(), 0);
    }
}

void TestRecordPanel::valuesAreNeverCut()
{
    RecordPanel p;
    p.setRecordLayout(true, 12, 75);
    p.beginRead(m_layout.fields);
    p.findChild<QComboBox*>(QStringLiteral("recViewCombo"))->setCurrentIndex(1);
    // A sign, six digits and a two-digit exponent give a 12-character text; the strict comparison
    // below leaves at least one pixel to spare.
    p.addRecord(1, 1, QVector<double>(m_layout.fields.size(), -1.23457e-38), RecordChecksumOk);
    QTableWidget* t = table(p);
    for (int c = 0; c < t->columnCount(); ++c) {
        const QFontMetrics m(t->item(0, c)->font());
        QVERIFY2(m.horizontalAdvance(t->item(0, c)->text()) < t->columnWidth(c),
                 qPrintable(t->horizontalHeaderItem(c)->text()));
    }
}

QTEST_MAIN(TestRecordPanel)
#include "tst_recordpanel.moc"
