#include "lt5560.h"
#include "recordpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

class TestRecordPanel : public QObject
{
    Q_OBJECT

private slots:
    void columnsFollowUnitsAndView();
    void unitsComeBackAfterAModelWithoutStore();
    void heldRecordsWithoutData();
    void valuesAreNeverCut();

private:
    QTableWidget* table(RecordPanel& p) { return p.findChild<QTableWidget*>(QStringLiteral("recTable")); }
    RecordLayout m_layout = LT5560().recordLayout();
};

void TestRecordPanel::columnsFollowUnitsAndView()
{
    RecordPanel p;
    p.setRecordLayout(true, 12, 75);
    p.beginRead(m_layout.fields);
    p.findChild<QCheckBox*>(QStringLiteral("recUnitBox2"))->setChecked(false);
    QCOMPARE(table(p)->columnCount(), 14);
    QCOMPARE(table(p)->horizontalHeaderItem(5)->text(), QStringLiteral("第1单元\n电压 (V)"));
    QCOMPARE(table(p)->horizontalHeaderItem(13)->text(), QStringLiteral("Σ单元\n有功功率 (W)"));
    p.findChild<QComboBox*>(QStringLiteral("recViewCombo"))->setCurrentIndex(1);
    QCOMPARE(table(p)->columnCount(), 5 + 3 * 5);
    QCOMPARE(table(p)->horizontalHeaderItem(19)->text(), QStringLiteral("Σ单元\n总有功电能 (Wh)"));
}

void TestRecordPanel::unitsComeBackAfterAModelWithoutStore()
{
    RecordPanel p;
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
    for (int seq = 25; seq >= 1; --seq)
        p.addRecord(1, seq, values, seq % 5 == 0 ? RecordNoData : RecordChecksumOk);
    p.finishBatch();
    QCOMPARE(p.recordCount(), 25);
    QCOMPARE(table(p)->rowCount(), 20);
    QCOMPARE(table(p)->item(19, 0)->text(), QStringLiteral("20"));
    QCOMPARE(p.heldSequence(0), 1);
    QVERIFY(p.findChild<QLabel*>(QStringLiteral("recSummaryLabel"))->text().contains(QStringLiteral("显示 20 条")));
    QVERIFY(p.findChild<QLabel*>(QStringLiteral("recNoticeLabel"))->text().contains(QStringLiteral("另有 5 条")));
    const QVector<QStringList> rows = p.exportRows();
    QCOMPARE(rows.size(), 20);
    QCOMPARE(rows.last().first(), QStringLiteral("20"));
    QCOMPARE(rows.last().at(1), QStringLiteral("1.5"));
    QCOMPARE(p.exportHeaders().size(), 419);
}

void TestRecordPanel::valuesAreNeverCut()
{
    RecordPanel p;
    p.setRecordLayout(true, 12, 75);
    p.beginRead(m_layout.fields);
    p.findChild<QComboBox*>(QStringLiteral("recViewCombo"))->setCurrentIndex(1);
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
