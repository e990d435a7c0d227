/*
 * Tests RealtimePanel, which shows one MetricCell tile per value, in two layouts: a plain grid
 * four tiles wide, and a table of 24 quantities by three units and a sum column for the 5560.
 * setRegisters() builds the tiles, and updateValues() then routes texts to them by untranslated
 * register name, so it has to come second. The first tests check layout, routing, rebuilding and
 * column widths through the table's cell widgets. The later ones count paint events per tile, and
 * compare a tile's rendered value pixel by pixel with text drawn by QPainter.
 */
#include "catalog.h"
#include "metriccell.h"
#include "modelregistry.h"
#include "realtimepanel.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>

namespace {
// Names and addresses follow the index: register 4 is 值4 at 0x0108. The names differ from each
// other, which routing by name and counting paints by name both need.
QVector<RegisterDef> plainRegisters(int n)
{
    QVector<RegisterDef> regs;
    for (int i = 0; i < n; ++i)
        regs.append(RegisterDef{quint16(0x0100 + 2 * i), QStringLiteral("值%1").arg(i), QStringLiteral("V"),
                                QStringLiteral("float"), false, QString()});
    return regs;
}

// The order is the row order of the unit table, as unitTableShape() checks, so indexOf() on this
// list gives a quantity's row: 电压频率 is row 7 and 积分时间 row 17.
const QStringList kBaseNames = {
    "电压", "电流", "有功功率", "无功功率", "视在功率", "功率因数", "角度", "电压频率",
    "电流频率", "电压峰值+", "电压峰值-", "电流峰值+", "电流峰值-", "功率峰值+", "功率峰值-",
    "电压波峰系数", "电流波峰系数", "积分时间", "总有功电能", "正有功电能", "负有功电能",
    "总安时", "正安时", "负安时"};

QVector<RegisterDef> threeElementRegisters()
{
    return createProfile(QStringLiteral("5560"))->realtimeRegisters();
}

QTableWidget* tableOf(RealtimePanel& panel)
{
    return panel.findChild<QTableWidget*>();
}

// Gives null for a cell without a tile, which the tests use to tell empty cells from filled ones.
MetricCell* cellAt(RealtimePanel& panel, int row, int col)
{
    return qobject_cast<MetricCell*>(tableOf(panel)->cellWidget(row, col));
}

// A missing tile or an unknown key comes back as a marker text, so a comparison fails with a
// readable message instead of crashing on a null pointer. It also keeps a missing tile apart from
// one that shows "--".
QString labelText(MetricCell* cell, const char* objectName)
{
    if (!cell)
        return QStringLiteral("<no tile>");
    const QByteArray which(objectName);
    if (which == "metricName")
        return cell->nameText();
    if (which == "metricValue")
        return cell->valueText();
    if (which == "metricUnit")
        return cell->unitText();
    return QStringLiteral("<no such text>");
}

QString valueAt(RealtimePanel& panel, int row, int col)
{
    return labelText(cellAt(panel, row, col), "metricValue");
}
} // namespace

class TstRealtimePanel : public QObject
{
    Q_OBJECT
private slots:
    void initialState();
    void plainGridRows_data();
    void plainGridRows();
    void plainGridTiles();
    void realSinglePhaseModels_data();
    void realSinglePhaseModels();
    void unitTableShape();
    void unitTablePermanentDashes();
    void updateRoutesByName();
    void updateIgnoresUnknownAndEmpty();
    void rebuildDropsOldTiles();
    void narrowViewportGivesWideColumns();
    void columnsFollowResize();
    void infoText();
    void repaintsOnlyWhatChanged();
    void hiddenPageIsNotPainted();
    void valueLooksAsQtDrawsIt_data();
    void valueLooksAsQtDrawsIt();
};

void TstRealtimePanel::initialState()
{
    RealtimePanel panel;
    auto* info = panel.findChild<QLabel*>(QStringLiteral("infoBar"));
    QVERIFY(info);
    QCOMPARE(info->text(), translate("未连接"));
    QVERIFY(info->wordWrap());
    // With this policy the label's size hint is ignored, so a long info text wraps and does not
    // force the panel to be wider.
    QCOMPARE(info->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);

    QTableWidget* table = tableOf(panel);
    QVERIFY(table);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    QCOMPARE(table->focusPolicy(), Qt::NoFocus);
    QVERIFY(table->horizontalHeader()->isHidden());
    QVERIFY(table->verticalHeader()->isHidden());
    QCOMPARE(table->verticalHeader()->defaultSectionSize(), 50);
    // The table is not matched by this lookup itself, because QTableWidget derives from
    // QAbstractScrollArea and not from QScrollArea.
    QCOMPARE(panel.findChild<QScrollArea*>()->widget(), table);
}

void TstRealtimePanel::plainGridRows_data()
{
    QTest::addColumn<int>("registers");
    QTest::addColumn<int>("rows");
    // The expected rows are the register count divided by four, rounded up: 4 gives 1, 5 gives 2,
    // 11 gives 3 and 26 gives 7.
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("one full row") << 4 << 1;
    QTest::newRow("five") << 5 << 2;
    QTest::newRow("5120A size") << 11 << 3;
    QTest::newRow("5340A size") << 26 << 7;
}

void TstRealtimePanel::plainGridRows()
{
    QFETCH(int, registers);
    QFETCH(int, rows);
    RealtimePanel panel;
    panel.setRegisters(plainRegisters(registers));
    QTableWidget* table = tableOf(panel);
    QCOMPARE(table->rowCount(), rows);
    QCOMPARE(table->columnCount(), 4);
    QVERIFY(table->horizontalHeader()->isHidden());
    // Counting tiles shows that the rest of the last row stays empty: 26 registers in 7 rows leave
    // 2 of the 28 cells without one.
    int tiles = 0;
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < 4; ++c)
            tiles += cellAt(panel, r, c) ? 1 : 0;
    QCOMPARE(tiles, registers);
}

void TstRealtimePanel::plainGridTiles()
{
    RealtimePanel panel;
    panel.setRegisters(plainRegisters(5));
    // Tiles fill row by row, so the fifth register starts the second row.
    MetricCell* last = cellAt(panel, 1, 0);
    QVERIFY(last);
    QCOMPARE(last->objectName(), QStringLiteral("metricCell"));
    // The tile paints its own white background (no per-tile style sheet to polish).
    last->resize(200, 50);
    QCOMPARE(last->grab().toImage().pixelColor(1, 1), QColor(0xFF, 0xFF, 0xFF));
    QCOMPARE(labelText(last, "metricName"), QStringLiteral("值4"));
    QCOMPARE(labelText(last, "metricValue"), QStringLiteral("--"));
    QCOMPARE(labelText(last, "metricUnit"), QStringLiteral("V"));
    for (int c = 1; c < 4; ++c)
        QVERIFY(!cellAt(panel, 1, c));
    QCOMPARE(labelText(cellAt(panel, 0, 3), "metricName"), QStringLiteral("值3"));
}

void TstRealtimePanel::realSinglePhaseModels_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("rows");
    QTest::newRow("5120A/5128A") << "5120A/5128A" << 3;
    QTest::newRow("5340A") << "5340A" << 7;
}

void TstRealtimePanel::realSinglePhaseModels()
{
    QFETCH(QString, model);
    QFETCH(int, rows);
    const QVector<RegisterDef> regs = createProfile(model)->realtimeRegisters();
    RealtimePanel panel;
    panel.setRegisters(regs);
    QCOMPARE(tableOf(panel)->rowCount(), rows);
    QVERIFY(tableOf(panel)->horizontalHeader()->isHidden());
    QMap<QString, QString> values;
    // Each register's value is its own name, so a text that lands in the wrong tile is caught by
    // the comparison below.
    for (const RegisterDef& r : regs)
        values.insert(r.name, r.name);
    panel.updateValues(values);
    // Register 6, for example, is expected at row 1, column 2. The tile shows the translated name
    // while the value was routed by the untranslated one.
    for (int i = 0; i < regs.size(); ++i) {
        QCOMPARE(labelText(cellAt(panel, i / 4, i % 4), "metricName"), translate(regs[i].name));
        QCOMPARE(labelText(cellAt(panel, i / 4, i % 4), "metricUnit"), regs[i].unit);
        QCOMPARE(valueAt(panel, i / 4, i % 4), regs[i].name);
    }
}

void TstRealtimePanel::unitTableShape()
{
    RealtimePanel panel;
    panel.setRegisters(threeElementRegisters());
    QTableWidget* table = tableOf(panel);
    QCOMPARE(table->rowCount(), 24);
    QCOMPARE(table->columnCount(), 4);
    QVERIFY(!table->horizontalHeader()->isHidden());
    const QStringList headers = {"第1单元", "第2单元", "第3单元", "Σ单元"};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(table->horizontalHeaderItem(c)->text(), translate(headers[c]));
    // The name appears in all four columns, also where the profile gives that unit no such
    // quantity.
    for (int r = 0; r < 24; ++r) {
        for (int c = 0; c < 4; ++c)
            QCOMPARE(labelText(cellAt(panel, r, c), "metricName"), translate(kBaseNames[r]));
    }
    QCOMPARE(labelText(cellAt(panel, 0, 3), "metricUnit"), QStringLiteral("V"));
    QCOMPARE(labelText(cellAt(panel, 17, 0), "metricUnit"), QStringLiteral("S"));
    // 积分时间 takes its unit text from unit 1's register; the tile of unit 2 has no register behind
    // it and so no unit.
    QCOMPARE(labelText(cellAt(panel, 17, 1), "metricUnit"), QString());
}

void TstRealtimePanel::unitTablePermanentDashes()
{
    RealtimePanel panel;
    const QVector<RegisterDef> regs = threeElementRegisters();
    panel.setRegisters(regs);
    QMap<QString, QString> all;
    for (const RegisterDef& r : regs)
        all.insert(r.name, QStringLiteral("1.0000"));
    panel.updateValues(all);

    const int integration = kBaseNames.indexOf("积分时间");
    const int frequency = kBaseNames.indexOf("电压频率");
    for (int r = 0; r < 24; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Cells that keep their dashes even after every register has been given a value: 积分时间
            // of units 2 and 3, and rows 7 to 17 of the sum column. That is 2 + 11 = 13 of the 96
            // cells.
            const bool permanent = ((c == 1 || c == 2) && r == integration)
                || (c == 3 && r >= frequency && r <= integration);
            QCOMPARE(valueAt(panel, r, c), permanent ? QStringLiteral("--") : QStringLiteral("1.0000"));
        }
    }
}

void TstRealtimePanel::updateRoutesByName()
{
    RealtimePanel panel;
    panel.setRegisters(threeElementRegisters());
    const int active = kBaseNames.indexOf("有功功率");
    panel.updateValues({{QStringLiteral("Σ单元有功功率"), QStringLiteral("12.5000")}});
    QCOMPARE(valueAt(panel, active, 3), QStringLiteral("12.5000"));
    // The same quantity in the three unit columns must stay untouched, so the prefix of the name
    // counts as well as the quantity.
    for (int c = 0; c < 3; ++c)
        QCOMPARE(valueAt(panel, active, c), QStringLiteral("--"));

    panel.updateValues({{QStringLiteral("第2单元电压"), QStringLiteral("230.1000")}});
    QCOMPARE(valueAt(panel, 0, 1), QStringLiteral("230.1000"));
    // An update that names only some registers leaves the others with their last value.
    QCOMPARE(valueAt(panel, active, 3), QStringLiteral("12.5000"));

    RealtimePanel plain;
    plain.setRegisters(plainRegisters(5));
    plain.updateValues({{QStringLiteral("值4"), QStringLiteral("0.5")}});
    QCOMPARE(valueAt(plain, 1, 0), QStringLiteral("0.5"));
}

void TstRealtimePanel::updateIgnoresUnknownAndEmpty()
{
    RealtimePanel panel;
    panel.setRegisters(threeElementRegisters());
    panel.updateValues({{QStringLiteral("第1单元电压"), QStringLiteral("1.0000")}});
    // None of these names has a register: the first lacks a unit prefix, and the other two point
    // at cells that exist but permanently show dashes.
    panel.updateValues({{QStringLiteral("电压"), QStringLiteral("9.0000")},
                        {QStringLiteral("Σ单元电压频率"), QStringLiteral("50.0000")},
                        {QStringLiteral("第2单元积分时间"), QStringLiteral("3.0000")}});
    // An empty update is not a reset; the voltage set first must survive it.
    panel.updateValues({});
    QCOMPARE(valueAt(panel, 0, 0), QStringLiteral("1.0000"));
    QCOMPARE(valueAt(panel, kBaseNames.indexOf("电压频率"), 3), QStringLiteral("--"));
    QCOMPARE(valueAt(panel, kBaseNames.indexOf("积分时间"), 1), QStringLiteral("--"));
}

void TstRealtimePanel::rebuildDropsOldTiles()
{
    RealtimePanel panel;
    panel.setRegisters(threeElementRegisters());
    // Going from the unit table to the plain grid has to shrink 24 rows to 2 and hide the column
    // headers again.
    panel.setRegisters(plainRegisters(5));
    QTableWidget* table = tableOf(panel);
    QCOMPARE(table->rowCount(), 2);
    QVERIFY(table->horizontalHeader()->isHidden());
    // A value for a register of the previous model must reach no tile.
    panel.updateValues({{QStringLiteral("第1单元电压"), QStringLiteral("1.0000")}});
    QCOMPARE(valueAt(panel, 0, 0), QStringLiteral("--"));

    panel.setRegisters({});
    QCOMPARE(table->rowCount(), 0);
    // Nothing is left to compare; the call only has to get through without reaching a tile that
    // was removed.
    panel.updateValues({{QStringLiteral("值0"), QStringLiteral("1.0000")}});
}

void TstRealtimePanel::narrowViewportGivesWideColumns()
{
    RealtimePanel panel;
    panel.resize(150, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* scroll = panel.findChild<QScrollArea*>();
    // Confirms that the window really became this narrow, since the fixed width is only expected
    // then. It is no general minimum: at 700 pixels columnsFollowResize() expects columns below
    // 175.
    QVERIFY(scroll->viewport()->width() < 200);

    panel.setRegisters(plainRegisters(5));
    for (int c = 0; c < 4; ++c)
        QCOMPARE(tableOf(panel)->columnWidth(c), 200);

    panel.setRegisters(threeElementRegisters());
    for (int c = 0; c < 4; ++c)
        QCOMPARE(tableOf(panel)->columnWidth(c), 200);
}

void TstRealtimePanel::columnsFollowResize()
{
    RealtimePanel panel;
    panel.setRegisters(threeElementRegisters());
    panel.resize(900, 500);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* scroll = panel.findChild<QScrollArea*>();
    QTableWidget* table = tableOf(panel);
    // Fitted to the table's own viewport, inside its vertical scroll bar: no sideways scrolling.
    QTRY_COMPARE(table->columnWidth(0), table->viewport()->width() / 4);
    // 24 rows of 50 pixels need 1200, far more than the 500 of the window, so the vertical bar has
    // to be there.
    QVERIFY(table->verticalScrollBar()->isVisible());
    QVERIFY(!table->horizontalScrollBar()->isVisible());

    panel.resize(700, 500);
    QTRY_COMPARE(scroll->viewport()->width(), 700);
    // The outer viewport has the full 700 pixels, but the table's own bar takes part of them.
    // Columns of 700 / 4 = 175 would therefore not fit, and the horizontal bar would appear.
    QVERIFY(table->viewport()->width() < 700);
    for (int c = 0; c < 4; ++c)
        QCOMPARE(table->columnWidth(c), table->viewport()->width() / 4);
    QVERIFY(!table->horizontalScrollBar()->isVisible());
}

void TstRealtimePanel::infoText()
{
    RealtimePanel panel;
    panel.setInfoText(QStringLiteral("型号: 5560  |  软件版本: V1.00"));
    QCOMPARE(panel.findChild<QLabel*>(QStringLiteral("infoBar"))->text(),
             QStringLiteral("型号: 5560  |  软件版本: V1.00"));
}

namespace {
// Counts the paint events of every tile of a panel.
class PaintCounter : public QObject
{
public:
    // Only tiles that exist now are watched, so the counter has to be created after
    // setRegisters().
    explicit PaintCounter(RealtimePanel& panel)
    {
        for (MetricCell* cell : panel.findChildren<MetricCell*>())
            cell->installEventFilter(this);
    }
    QHash<QString, int> paints;   // by tile name
    int total() const
    {
        int n = 0;
        for (int v : paints)
            n += v;
        return n;
    }

protected:
    // Returning false lets the event go on to the tile, which still paints as usual. The cast
    // holds because the filter is installed on MetricCell objects alone. Tiles of the same name
    // share one count.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints[static_cast<MetricCell*>(watched)->nameText()];
        return false;
    }
};
} // namespace

void TstRealtimePanel::repaintsOnlyWhatChanged()
{
    RealtimePanel panel;
    panel.setRegisters(plainRegisters(8));
    panel.resize(900, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QMap<QString, QString> values;
    for (int i = 0; i < 8; ++i)
        values.insert(QStringLiteral("值%1").arg(i), QStringLiteral("1.0000"));
    panel.updateValues(values);
    // Lets the paints of showing the window and of the first values finish, so that the counter
    // created next starts from a quiet panel.
    QCoreApplication::processEvents();
    QTest::qWait(50);

    PaintCounter counter(panel);
    // The same texts again and one new one: one tile to paint.
    values[QStringLiteral("值3")] = QStringLiteral("2.5000");
    panel.updateValues(values);
    QTRY_COMPARE(counter.total(), 1);
    QCOMPARE(counter.paints.value(QStringLiteral("值3")), 1);
    // The check above passes as soon as one paint has arrived; waiting a little longer catches a
    // second one that comes late.
    QTest::qWait(50);
    QCOMPARE(counter.total(), 1);
    QCOMPARE(valueAt(panel, 0, 3), QStringLiteral("2.5000"));
}

void TstRealtimePanel::hiddenPageIsNotPainted()
{
    RealtimePanel panel;
    panel.setRegisters(plainRegisters(4));
    panel.resize(900, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    MetricCell* tile = cellAt(panel, 0, 0);
    // Taken while the tile still shows "--", so this is the width the name has when an ordinary
    // value's place is reserved.
    const int reservedNameWidth = tile->geometryNow().name.width();
    panel.hide();

    PaintCounter counter(panel);
    // Wider than the width kept for a value: the name must give way once it shows.
    const QString wide = QStringLiteral("-123456789.000");
    // Values and the stale mark arrive while the panel is hidden. They must be kept for later
    // without causing a paint.
    panel.updateValues({{QStringLiteral("值0"), wide}, {QStringLiteral("值1"), QStringLiteral("3.0000")}});
    panel.markStale({QStringLiteral("值1")});
    QTest::qWait(50);
    QCOMPARE(counter.total(), 0);

    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Only checked to be above zero, because showing a window may paint a tile more than once.
    QTRY_VERIFY(counter.paints.value(QStringLiteral("值0")) > 0);
    QCOMPARE(tile->valueText(), wide);
    QVERIFY(panel.isStale(QStringLiteral("值1")));
    const MetricCell::Geometry g = tile->geometryNow();
    // The value takes exactly its text's width in the value font, and the name loses the space
    // that this needs.
    QCOMPARE(g.value.width(), QFontMetrics(tile->valueFont()).horizontalAdvance(wide));
    QVERIFY(g.name.width() < reservedNameWidth);
}

void TstRealtimePanel::valueLooksAsQtDrawsIt_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<int>("width");
    QTest::newRow("number") << QStringLiteral("230.2206") << false << 260;
    QTest::newRow("negative, stale") << QStringLiteral("-331.3028") << true << 260;
    QTest::newRow("exponent") << QStringLiteral("1.5e+07") << false << 260;
    QTest::newRow("small exponent") << QStringLiteral("1.5e-05") << false << 260;
    QTest::newRow("no value") << QStringLiteral("--") << false << 260;
    QTest::newRow("not a number") << QStringLiteral("nan") << false << 260;
    QTest::newRow("wider than kept") << QStringLiteral("-123456789.000") << false << 260;
    // The tile is only 120 pixels wide here, so the value's place reaches past its left edge and
    // only part of the text can be compared.
    QTest::newRow("wider than the tile") << QStringLiteral("-123456789012345.000") << false << 120;
    // Other tile widths and text lengths put the text's start on other fractions of a pixel.
    for (int width : {199, 200, 201, 223, 247}) {
        // Gives 25 rows with names such as "0.000 at 199". Odd widths are drawn stale, so of the
        // five widths only 200 uses the normal colour.
        for (const char* text : {"0.000", "50.0000", "-0.01234", "9999.999", "12345.678"})
            QTest::addRow("%s at %d", text, width) << QString::fromLatin1(text) << (width % 2 == 1) << width;
    }
}

// The value's pixels against Qt's own text drawing of the same text, font and colour,
// right-aligned and centred in the value's place.
void TstRealtimePanel::valueLooksAsQtDrawsIt()
{
    QFETCH(QString, value);
    QFETCH(bool, stale);
    QFETCH(int, width);
    MetricCell cell(QStringLiteral("电压"), QStringLiteral("V"));
    cell.resize(width, 50);
    cell.setValue(value);
    cell.setStale(stale);
    QImage shown(cell.size(), QImage::Format_ARGB32_Premultiplied);
    // Both images start out white, so the smoothed edges of the glyphs blend with the same
    // background.
    shown.fill(Qt::white);
    // Renders the tile straight into the image, without showing it in a window.
    cell.render(&shown);

    const QRect place = cell.geometryNow().value;
    QImage expected(place.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixels are read.
        QPainter p(&expected);
        p.setFont(cell.valueFont());
        // These are the tile's two value colours, grey when stale and near black otherwise; a
        // change of either in the tile has to be made here too.
        p.setPen(stale ? QColor(0xA8, 0xAB, 0xB2) : QColor(0x11, 0x18, 0x27));
        p.drawText(QRect(QPoint(0, 0), place.size()), Qt::AlignRight | Qt::AlignVCenter, value);
    }
    // A value wider than the tile starts left of it: the part inside the tile is compared.
    const QRect visible = place & cell.rect();
    // Without an overlap the comparison below would say nothing about the value.
    QVERIFY(visible.width() > 0);
    // The expected image has its origin at the place's top left corner, so the visible part is
    // shifted into it. If the place began at x = -30, pixel 0 of the tile would be compared with
    // pixel 30 of the expected image.
    QCOMPARE(shown.copy(visible), expected.copy(visible.translated(-place.topLeft())));
}

QTEST_MAIN(TstRealtimePanel)
#include "tst_realtimepanel.moc"
