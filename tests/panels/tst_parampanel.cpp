/*
 * Tests ParamPanel from the outside: its table, buttons and tip label are found as child widgets,
 * and its requests are caught with signal spies instead of being sent to a meter. No panel is
 * shared between tests; each is filled through setRegisters(), either with the three registers of
 * settings() or with a real model's profile. A test then puts values in with setValue(), or picks
 * the current row and triggers a read or write, and compares cell texts or emitted signals. The
 * editing test at the end also asks which rows count as edited and what value each would give to a
 * file.
 */
#include "catalog.h"
#include "modelregistry.h"
#include "parampanel.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

namespace {
// Addresses out of order, as in the three-element meter's settings list.
QVector<RegisterDef> settings()
{
    // The tests rely on list order being row order: 0x0040 is row 0, 0x004C row 1 and 0x0030 row
    // 2. The last entry has an empty range, which rows() expects as an empty cell.
    return {
        RegisterDef{0x0040, QStringLiteral("电压变比"), QString(), QStringLiteral("float"), true,
                    QStringLiteral("0.001~9999")},
        RegisterDef{0x004C, QStringLiteral("通讯地址"), QString(), QStringLiteral("int"), true,
                    QStringLiteral("1~247")},
        RegisterDef{0x0030, QStringLiteral("积分时间"), QStringLiteral("S"), QStringLiteral("ulong"), true,
                    QString()},
    };
}

QTableWidget* tableOf(ParamPanel& panel)
{
    return panel.findChild<QTableWidget*>();
}

// Matches on the translated label, so the lookup follows whatever language translate() gives. The
// result is null when no button carries the text; layout() checks the three labels the other tests
// click.
QPushButton* button(ParamPanel& panel, const char* text)
{
    const QList<QPushButton*> buttons = panel.findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        if (b->text() == translate(text))
            return b;
    }
    return nullptr;
}
} // namespace

class TstParamPanel : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void rows();
    void realProfiles_data();
    void realProfiles();
    void rebuildResetsValues();
    void readAllEmitsOncePerRow();
    void readRow();
    void writeRowSendsCellText();
    void noCurrentRowDoesNothing();
    void setValue();
    void editAfterFullRead_data();
    void editAfterFullRead();
};

void TstParamPanel::layout()
{
    ParamPanel panel;
    QTableWidget* table = tableOf(panel);
    QVERIFY(table);
    QCOMPARE(table->columnCount(), 3);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), translate("参数"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), translate("当前值"));
    QCOMPARE(table->horizontalHeaderItem(2)->text(), translate("取值范围"));
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    QVERIFY(table->horizontalHeader()->stretchLastSection());
    QCOMPARE(table->columnWidth(0), 200);
    QCOMPARE(table->columnWidth(1), 160);

    // Looked up by type alone, so the tip must be the first label findChild() reaches; another
    // label added ahead of it would break this test.
    auto* tip = panel.findChild<QLabel*>();
    QVERIFY(tip);
    QCOMPARE(tip->text(), translate("提示: 双击「当前值」可编辑, 修改后点击页面最下方的「写入本行」按钮下发到仪表。"));
    QCOMPARE(tip->styleSheet(), QStringLiteral("color:#606266;"));
    QVERIFY(tip->wordWrap());
    QVERIFY(button(panel, "读取全部"));
    QVERIFY(button(panel, "读取本行"));
    QVERIFY(button(panel, "写入本行"));
}

void TstParamPanel::rows()
{
    ParamPanel panel;
    panel.setRegisters(settings());
    QTableWidget* table = tableOf(panel);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(0, 0)->text(), translate("电压变比"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("0.001~9999"));
    QCOMPARE(table->item(2, 2)->text(), QString());
    // Until a value arrives each row shows the placeholder, and only the middle column may be
    // edited.
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(table->item(r, 1)->text(), QStringLiteral("--"));
        QVERIFY(!(table->item(r, 0)->flags() & Qt::ItemIsEditable));
        QVERIFY(table->item(r, 1)->flags() & Qt::ItemIsEditable);
        QVERIFY(!(table->item(r, 2)->flags() & Qt::ItemIsEditable));
    }

    panel.setRegisters({});
    QCOMPARE(table->rowCount(), 0);
}

void TstParamPanel::realProfiles_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("rows");
    // The row counts are pinned to the profiles: adding or removing a parameter register of one of
    // these models means changing its number here.
    QTest::newRow("5120A/5128A") << "5120A/5128A" << 49;
    QTest::newRow("5340A") << "5340A" << 71;
    QTest::newRow("5560") << "5560" << 35;
}

void TstParamPanel::realProfiles()
{
    QFETCH(QString, model);
    QFETCH(int, rows);
    // The profile itself may go away at the end of this statement; regs keeps its own list for the
    // comparisons below.
    const QVector<RegisterDef> regs = createProfile(model)->paramRegisters();
    ParamPanel panel;
    panel.setRegisters(regs);
    QTableWidget* table = tableOf(panel);
    QCOMPARE(table->rowCount(), rows);
    for (int r = 0; r < rows; ++r) {
        QCOMPARE(table->item(r, 0)->text(), translate(regs[r].name));
        QCOMPARE(table->item(r, 2)->text(), translate(regs[r].range));
    }
    // The spy starts after the table is filled, so the count covers onReadAll() alone: 49 signals
    // for 49 rows, for example.
    QSignalSpy reads(&panel, &ParamPanel::readRequested);
    panel.onReadAll();
    QCOMPARE(reads.count(), rows);
}

void TstParamPanel::rebuildResetsValues()
{
    ParamPanel panel;
    panel.setRegisters(settings());
    panel.setValue(0x0040, QStringLiteral("1"));
    // The same addresses are set again, so a value carried over by address would show up as "1"
    // instead of the placeholder.
    panel.setRegisters(settings());
    QCOMPARE(tableOf(panel)->item(0, 1)->text(), QStringLiteral("--"));
}

void TstParamPanel::readAllEmitsOncePerRow()
{
    ParamPanel panel;
    panel.setRegisters(settings());
    QSignalSpy reads(&panel, &ParamPanel::readRequested);
    button(panel, "读取全部")->click();
    QCOMPARE(reads.count(), 3);
    // Three signals with three distinct addresses mean that no row was skipped or asked for twice.
    // A set is used because the order of the requests is not part of the check.
    QSet<ushort> addresses;
    for (const QList<QVariant>& args : reads)
        addresses.insert(args.at(0).value<ushort>());
    QCOMPARE(addresses, (QSet<ushort>{0x0040, 0x004C, 0x0030}));
}

void TstParamPanel::readRow()
{
    ParamPanel panel;
    panel.setRegisters(settings());
    // Row 2 holds the lowest address. Had the panel sorted by address, this row would be 0x004C
    // and the check below would fail. Column 0 is enough, since the request goes by row.
    tableOf(panel)->setCurrentCell(2, 0);
    QSignalSpy reads(&panel, &ParamPanel::readRequested);
    button(panel, "读取本行")->click();
    QCOMPARE(reads.count(), 1);
    QCOMPARE(reads.at(0).at(0).value<ushort>(), ushort(0x0030));
}

void TstParamPanel::writeRowSendsCellText()
{
    ParamPanel panel;
    panel.setRegisters(settings());
    QTableWidget* table = tableOf(panel);
    table->setCurrentCell(1, 0);
    QSignalSpy writes(&panel, &ParamPanel::writeRequested);
    button(panel, "写入本行")->click();
    QCOMPARE(writes.count(), 1);
    QCOMPARE(writes.at(0).at(0).value<ushort>(), ushort(0x004C));
    // A row that was never read sends its placeholder as it stands.
    QCOMPARE(writes.at(0).at(1).toString(), QStringLiteral("--"));

    // The text leaves the panel untouched: the spaces stay, and 40000 goes out although the row's
    // range is 1~247.
    table->item(1, 1)->setText(QStringLiteral(" 40000 "));
    panel.onWriteRow();
    QCOMPARE(writes.count(), 2);
    QCOMPARE(writes.at(1).at(1).toString(), QStringLiteral(" 40000 "));
}

void TstParamPanel::noCurrentRowDoesNothing()
{
    ParamPanel panel;
    panel.setRegisters(settings());
    // Filling the table must not select a row by itself, otherwise the two calls below would have
    // something to act on.
    QCOMPARE(tableOf(panel)->currentRow(), -1);
    QSignalSpy reads(&panel, &ParamPanel::readRequested);
    QSignalSpy writes(&panel, &ParamPanel::writeRequested);
    panel.onReadRow();
    panel.onWriteRow();
    QCOMPARE(reads.count(), 0);
    QCOMPARE(writes.count(), 0);

    ParamPanel empty;
    QSignalSpy emptyReads(&empty, &ParamPanel::readRequested);
    empty.onReadAll();
    empty.onReadRow();
    QCOMPARE(emptyReads.count(), 0);
}

void TstParamPanel::setValue()
{
    ParamPanel panel;
    panel.setRegisters(settings());
    QTableWidget* table = tableOf(panel);
    panel.setValue(0x004C, QStringLiteral("-25536"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("-25536"));
    // Only an exact address match may change a cell. 0x0041 is next to row 0's 0x0040 and 0x1234
    // is far from all three, so both values must be dropped.
    panel.setValue(0x0041, QStringLiteral("7"));
    panel.setValue(0x1234, QStringLiteral("7"));
    for (int r = 0; r < 3; ++r) {
        if (r != 1)
            QCOMPARE(table->item(r, 1)->text(), QStringLiteral("--"));
    }
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("-25536"));
}

void TstParamPanel::editAfterFullRead_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::newRow("float row") << 0 << "2.5";
    QTest::newRow("int row") << 1 << "17";
    QTest::newRow("last row") << 2 << "600";
    // Here the typed text equals the shown one but not the exact value 0.100000001, so the edit
    // must still replace the exact value with 0.1.
    QTest::newRow("typed back the shown text") << 0 << "0.1";
}

// After a full read every row holds a value; an edit then counts as an edit, and what
// the row holds for a file and a write is what was typed. The rows not edited keep
// their exact value.
void TstParamPanel::editAfterFullRead()
{
    QFETCH(int, row);
    QFETCH(QString, typed);
    const QVector<quint16> addresses{0x0040, 0x004C, 0x0030};
    const QStringList shown{"0.1", "5", "60"};
    const QStringList exact{"0.100000001", "5", "60"};
    ParamPanel panel;
    panel.setRegisters(settings());
    QTableWidget* table = tableOf(panel);
    for (int r = 0; r < 3; ++r)
        panel.setValue(addresses[r], shown[r], exact[r]);
    // setValue() changes the same cells a user edits, yet values that come in this way must not
    // mark a row as edited.
    for (int r = 0; r < 3; ++r)
        QVERIFY(!panel.isEdited(addresses[r]));

    QSignalSpy writes(&panel, &ParamPanel::writeRequested);
    table->setCurrentCell(row, 1);
    // A table item reports no change when it is given the text it already has. The trailing space
    // makes the text differ even in the "0.1" case, and fileValue() is expected to return it
    // without the space.
    table->item(row, 1)->setText(typed + QStringLiteral(" "));
    QVERIFY(panel.isEdited(addresses[row]));
    for (int r = 0; r < 3; ++r) {
        QString value;
        QVERIFY(panel.fileValue(addresses[r], &value));
        // With 17 typed in row 1, row 0 must still give 0.100000001, not the 0.1 it shows, and row
        // 2 gives 60.
        QCOMPARE(value, r == row ? typed : exact[r]);
        if (r != row)
            QVERIFY(!panel.isEdited(addresses[r]));
    }
    button(panel, "写入本行")->click();
    QCOMPARE(writes.count(), 1);
    QCOMPARE(writes.first().at(0).value<quint16>(), addresses[row]);
    // Trimmed here because the write request may carry the cell's text with its trailing space.
    QCOMPARE(writes.first().at(1).toString().trimmed(), typed);
}

QTEST_MAIN(TstParamPanel)
#include "tst_parampanel.moc"
