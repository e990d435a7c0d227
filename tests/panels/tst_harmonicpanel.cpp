/*
 * Checks the harmonic page from the arithmetic up. The bar chart and the waveform view expose
 * their scaling and layout as static functions, so most expectations are exact numbers worked out
 * for a fixed widget size, with no painting involved. The panel tests then find the child widgets
 * by object name, feed the panel through its setters and look at what each child received and
 * which signals came out. The last tests cover the column count of the summary and the colour of
 * the status line, which depends on its text.
 */
#include "harmonicpanel.h"
#include "harmonicwidget.h"
#include "waveformview.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

namespace {
// Plot 400 x 200 for both charts: bar chart at (66, 26), waveform at (66, 8).
const QSize kBarSize(476, 252);
// The sizes are chosen so that a plot is exactly 400 x 200: both charts leave 66 px at the left
// and 10 at the right, the waveform 8 above and 24 below. A change to a chart's margins means new
// sizes here, or the round numbers below no longer hold.
const QSize kWaveSize(476, 232);

QStringList texts(const QVector<HarmonicWidget::Label>& labels)
{
    QStringList t;
    for (const auto& l : labels)
        t << l.text;
    return t;
}
QStringList texts(const QVector<WaveformView::Label>& labels)
{
    QStringList t;
    for (const auto& l : labels)
        t << l.text;
    return t;
}
} // namespace

// Each X_data() runs before its X(), which is then called once per row. Column names and types
// must match the QFETCH lines, and a mismatch shows up at run time, not when compiling.
class TstHarmonicPanel : public QObject
{
    Q_OBJECT
private slots:
    void barScale_data();
    void barScale();
    void barGeometry();
    void barSingleValue();
    void barEmpty();
    void waveRange_data();
    void waveRange();
    void waveTicks_data();
    void waveTicks();
    void waveGeometry();
    void waveSmallLabels();
    void panelUnits();
    void panelTableAndInfo();
    void panelCharts();
    void summaryColumns_data();
    void summaryColumns();
    void statusColour_data();
    void statusColour();
};

// The scale's top is 1.1 times the largest value after the first. The first is the fundamental, at
// 100 %, and would flatten the rest: {100, 2, 4} gives 4 x 1.1 = 4.4. Where nothing positive
// follows it, 1 stands in for the largest value and the top is 1.1, so later divisions never meet
// a zero scale.
void TstHarmonicPanel::barScale_data()
{
    QTest::addColumn<QVector<float>>("values");
    QTest::addColumn<double>("top");
    QVector<float> fundamentalOnly(50, 0.0f);
    fundamentalOnly[0] = 100.0f;
    QTest::newRow("100 % fundamental only") << fundamentalOnly << 1.1;
    QTest::newRow("one value") << QVector<float>{3.0f} << 1.1;
    QTest::newRow("fundamental left out") << QVector<float>{100.0f, 2.0f, 4.0f} << 4.4;
    QTest::newRow("negatives only") << QVector<float>{100.0f, -2.0f} << 1.1;
}

void TstHarmonicPanel::barScale()
{
    QFETCH(QVector<float>, values);
    QFETCH(double, top);
    QCOMPARE(HarmonicWidget::scaleTop(values), top);
    const HarmonicWidget::Geometry g = HarmonicWidget::geometry(kBarSize, values);
    QCOMPARE(g.top, top);
    // Applies to the row of 50 values, whose harmonics are all zero: the scale exists but no bar
    // is drawn.
    if (values.size() > 1 && values.mid(1).indexOf(0.0f) >= 0)
        QVERIFY(g.bars.isEmpty());
}

void TstHarmonicPanel::barGeometry()
{
    const HarmonicWidget::Geometry g = HarmonicWidget::geometry(kBarSize, {100.0f, 2.0f, 1.0f, 0.0f, -1.0f});
    QCOMPARE(g.plot, QRectF(66, 26, 400, 200));
    QVERIFY(!g.empty);
    QVERIFY(g.frame);
    QCOMPARE(g.top, 2.2);
    // Slots of 400 / 4 = 100 px for orders 2 ... 5; zero and negative values draw nothing.
    QCOMPARE(g.bars.size(), 2);
    // Each bar leaves 1 px free on both sides of its slot: order 2 has the slot from 66 to 166, so
    // its bar starts at 67 and is 98 wide.
    QCOMPARE(g.bars[0].left(), 67.0);
    QCOMPARE(g.bars[0].width(), 98.0);
    QCOMPARE(g.bars[0].bottom(), 226.0);
    // Height is the value's share of the top, not of the largest value: 2.0 / 2.2 of 200 px is
    // about 181.8, which leaves room above the tallest bar.
    QVERIFY(qAbs(g.bars[0].height() - 2.0 / 2.2 * 200) < 1e-9);
    QCOMPARE(g.bars[1].left(), 167.0);
    QVERIFY(qAbs(g.bars[1].height() - 1.0 / 2.2 * 200) < 1e-9);
    // Five labels at quarters of the top, from the bottom up: 2.2 / 4 = 0.55 per step. Zero has
    // three decimals, the larger values two.
    QCOMPARE(texts(g.valueLabels), (QStringList{"0.000", "0.55", "1.10", "1.65", "2.20"}));
    // The label is 16 px high and centred on its grid line: the lowest line is at 226, so the
    // label starts at 218.
    QCOMPARE(g.valueLabels[0].rect, QRectF(0, 218, 60, 16));
    QCOMPARE(g.valueLabels[4].rect, QRectF(0, 18, 60, 16));
    QCOMPARE(g.gridLines.size(), 5);
    QCOMPARE(g.gridLines[2], QLineF(66, 126, 466, 126));
    // Labels go under order 2 and then under the tens that are below the number of values; with
    // five values that leaves the 2 alone.
    QCOMPARE(texts(g.orderLabels), QStringList{"2"});
    QCOMPARE(g.orderLabels[0].rect, QRectF(66 + 100 - 15, 230, 30, 16));
    QCOMPARE(g.unitRect, QRectF(0, 30, 60, 60));

    // 50 orders: labels under 2, 10, ..., 40; 50 is not below n.
    QVector<float> full(50, 1.0f);
    QCOMPARE(texts(HarmonicWidget::geometry(kBarSize, full).orderLabels),
             (QStringList{"2", "10", "20", "30", "40"}));
    // 50 values give 49 bars, as the fundamental has none. Order 50 has its bar although it has no
    // label.
    QCOMPARE(HarmonicWidget::geometry(kBarSize, full).bars.size(), 49);
    // Tiny ratios get three decimals.
    QCOMPARE(texts(HarmonicWidget::geometry(kBarSize, {100.0f, 0.004f}).valueLabels),
             (QStringList{"0.000", "0.001", "0.002", "0.003", "0.004"}));
}

void TstHarmonicPanel::barSingleValue()
{
    // The fundamental alone counts as data, so the grid, value labels and unit are there. There
    // are no harmonics to draw, hence no bars, order labels or frame.
    const HarmonicWidget::Geometry g = HarmonicWidget::geometry(kBarSize, {100.0f});
    QVERIFY(!g.empty);
    QCOMPARE(g.gridLines.size(), 5);
    // Quarters of the fallback top 1.1: 0.275 and 0.825 are shown rounded to two decimals.
    QCOMPARE(texts(g.valueLabels), (QStringList{"0.000", "0.28", "0.55", "0.83", "1.10"}));
    QVERIFY(!g.unitRect.isNull());
    QVERIFY(g.bars.isEmpty());
    QVERIFY(g.orderLabels.isEmpty());
    QVERIFY(!g.frame);
}

void TstHarmonicPanel::barEmpty()
{
    const HarmonicWidget::Geometry g = HarmonicWidget::geometry(kBarSize, {});
    // No values at all is a different state from one value: the empty flag is set and even the
    // grid is left out.
    QVERIFY(g.empty);
    QVERIFY(g.gridLines.isEmpty() && g.bars.isEmpty() && !g.frame);
}

// The range always takes in zero and is then widened by a tenth of its span at both ends. Values
// from 0.5 to 2.0 become 0 to 2, then -0.2 to 2.2; -1 and 4 span 5 and become -1.5 to 4.5. With
// nothing but zeros, or no samples, -1 to 1 is used and padded to -1.2 and 1.2, so the span is
// never zero.
void TstHarmonicPanel::waveRange_data()
{
    QTest::addColumn<QVector<float>>("voltage");
    QTest::addColumn<QVector<float>>("current");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::newRow("positive only 0.5 ... 2.0") << QVector<float>{0.5f, 2.0f, 1.0f} << QVector<float>() << -0.2 << 2.2;
    QTest::newRow("negative only") << QVector<float>() << QVector<float>{-3.0f, -1.0f} << -3.3 << 0.3;
    QTest::newRow("both vectors") << QVector<float>{-1.0f} << QVector<float>{4.0f} << -1.5 << 4.5;
    QTest::newRow("all zero") << QVector<float>{0.0f, 0.0f} << QVector<float>() << -1.2 << 1.2;
    QTest::newRow("nothing") << QVector<float>() << QVector<float>() << -1.2 << 1.2;
}

void TstHarmonicPanel::waveRange()
{
    QFETCH(QVector<float>, voltage);
    QFETCH(QVector<float>, current);
    QFETCH(double, bottom);
    QFETCH(double, top);
    const WaveformView::Range r = WaveformView::valueRange(voltage, current);
    // A tolerance is used because the samples are floats while the range is compared as doubles.
    QVERIFY2(qAbs(r.bottom - bottom) < 1e-6, qPrintable(QString::number(r.bottom)));
    QVERIFY2(qAbs(r.bottom + r.span - top) < 1e-6, qPrintable(QString::number(r.bottom + r.span)));
}

// Seven ticks at sixths of the sample count, rounded to whole samples: 2048 / 6 is 341.33, giving
// 341, and twice that is 682.67, giving 683. The row with 3 samples pins the halves: 0.5, 1.5 and
// 2.5 become 1, 2 and 3, where rounding to even would give 0, 2 and 2.
void TstHarmonicPanel::waveTicks_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<QVector<int>>("ticks");
    QTest::newRow("2048") << 2048 << QVector<int>{0, 341, 683, 1024, 1365, 1707, 2048};
    QTest::newRow("1000") << 1000 << QVector<int>{0, 167, 333, 500, 667, 833, 1000};
    QTest::newRow("halves up") << 3 << QVector<int>{0, 1, 1, 2, 2, 3, 3};
}

void TstHarmonicPanel::waveTicks()
{
    QFETCH(int, samples);
    QFETCH(QVector<int>, ticks);
    QCOMPARE(WaveformView::sampleTicks(samples), ticks);
}

void TstHarmonicPanel::waveGeometry()
{
    QVector<float> voltage(2048, 1.0f);
    // Two samples differ from the rest so that the range is 0.5 to 2.0, the first case of
    // waveRange_data(), and the axis runs from -0.2 to 2.2 in steps of 0.6.
    voltage[0] = 0.5f;
    voltage[1] = 2.0f;
    const WaveformView::Geometry g = WaveformView::geometry(kWaveSize, voltage, {});
    QCOMPARE(g.plot, QRectF(66, 8, 400, 200));
    QCOMPARE(texts(g.valueLabels), (QStringList{"-0.200", "0.400", "1.000", "1.600", "2.200"}));
    QCOMPARE(texts(g.sampleLabels), (QStringList{"0", "341", "683", "1024", "1365", "1707", "2048"}));
    // Labels are 60 px wide and centred on their tick: the first tick is at 66, so its label
    // starts at 36; the middle one is at 266 and starts at 236.
    QCOMPARE(g.sampleLabels[0].rect, QRectF(36, 212, 60, 14));
    QCOMPARE(g.sampleLabels[3].rect, QRectF(236, 212, 60, 14));
    // Centred on the right edge it would be cut by the widget's border.
    QCOMPARE(g.sampleLabels[6].rect, QRectF(476 - 60, 212, 60, 14));
    QCOMPARE(g.verticalLines.size(), 7);
    QCOMPARE(g.horizontalLines.size(), 5);
    // One point for every sample, with no thinning even though the plot is only 400 px wide.
    QCOMPARE(g.voltagePath.size(), 2048);
    QVERIFY(g.currentPath.isEmpty());
    // Sample 1 (2.0, the top of the range less the padding) at x = 66 + 400 / 2047.
    QVERIFY(qAbs(g.voltagePath[1].x() - (66 + 400.0 / 2047)) < 1e-9);
    // Worked out by hand: the plot's bottom is at 208, and (2.0 + 0.2) / 2.4 of 200 px is about
    // 183.3, so the point lies near y = 24.7.
    QVERIFY(qAbs(g.voltagePath[1].y() - (208 - (2.0 + 0.2) * 200 / 2.4)) < 1e-6);
    // 2048 samples span 2047 steps, so the last one falls exactly on the right edge, 66 + 400.
    // Dividing by 2048 would stop short of it.
    QCOMPARE(g.voltagePath.last().x(), 466.0);

    // One sample: grid, no curve.
    const WaveformView::Geometry one = WaveformView::geometry(kWaveSize, {}, {3.0f});
    // A single sample is data and gets its axes, but a line needs two points; the division by
    // samples - 1 would have nothing to divide by either.
    QVERIFY(!one.empty);
    QVERIFY(one.currentPath.isEmpty());
    QCOMPARE(one.horizontalLines.size(), 5);
    QVERIFY(WaveformView::geometry(kWaveSize, {}, {}).empty);
}

void TstHarmonicPanel::waveSmallLabels()
{
    const WaveformView::Geometry g = WaveformView::geometry(kWaveSize, {0.001f}, {});
    // The range is -0.0001 to 0.0011 in steps of 0.0003. With three decimals the second label
    // would read 0.000, so small ranges get a fourth.
    QCOMPARE(texts(g.valueLabels), (QStringList{"-0.0001", "0.0002", "0.0005", "0.0008", "0.0011"}));
}

void TstHarmonicPanel::panelUnits()
{
    HarmonicPanel panel;
    auto* combo = panel.findChild<QComboBox*>(QStringLiteral("harmUnitCombo"));
    QVERIFY(combo);
    QCOMPARE(panel.currentUnit(), -1);
    // The panel is never shown here, so isVisible() would be false whatever the code did;
    // isHidden() reports the combo's own state.
    QVERIFY(combo->isHidden());
    QSignalSpy changed(&panel, &HarmonicPanel::unitChanged);
    panel.setUnits({"第1单元", "第2单元", "第3单元"});
    // Filling the combo selects the first unit, and this must be reported exactly once, since a
    // listener would act on each signal.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 0);
    QVERIFY(!combo->isHidden());
    QCOMPARE(combo->count(), 3);
    // With three units the valid indexes are 0 to 2. Both 3 and -1 are ignored: the selection
    // stays and no signal goes out.
    panel.setCurrentUnit(3);
    panel.setCurrentUnit(-1);
    QCOMPARE(panel.currentUnit(), 0);
    QCOMPARE(changed.size(), 1);
    panel.setCurrentUnit(2);
    QCOMPARE(panel.currentUnit(), 2);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(1).at(0).toInt(), 2);
    // A refill starts at the first unit again, reported once.
    panel.setUnits({"第1单元", "第2单元"});
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.at(2).at(0).toInt(), 0);
    panel.setUnits({});
    // Emptying the list is not reported, so a listener never receives -1 as a unit through this
    // path.
    QCOMPARE(changed.size(), 3);
    QCOMPARE(panel.currentUnit(), -1);
    QVERIFY(combo->isHidden());
}

void TstHarmonicPanel::panelTableAndInfo()
{
    HarmonicPanel panel;
    auto* table = panel.findChild<QTableWidget*>(QStringLiteral("harmTable"));
    auto* exportBtn = panel.findChild<QPushButton*>(QStringLiteral("harmExportBtn"));
    QVERIFY(table && exportBtn);
    QVERIFY(!exportBtn->isEnabled());
    const QStringList headers{"谐波次数", "电压含有率 (%)", "电流含有率 (%)"};
    // The headers decide the number of columns; the fourth cell of the second row has no column
    // and is dropped.
    panel.setTable(headers, {{"1", "100.000", "--"}, {"2", "1.250", "0.500", "extra"}});
    QCOMPARE(table->columnCount(), 3);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->horizontalHeaderItem(1)->text(), headers[1]);
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("1.250"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("--"));
    QVERIFY(exportBtn->isEnabled());
    panel.setTable(headers, {});
    QCOMPARE(table->rowCount(), 0);
    // Export is possible just while the table has rows, so an empty refill must switch the button
    // off again.
    QVERIFY(!exportBtn->isEnabled());

    auto value = [&panel](const char* key) {
        return panel.findChild<QLabel*>(QStringLiteral("harmInfo:") + QString::fromUtf8(key))->text();
    };
    QCOMPARE(panel.summaryKeys().size(), 7);
    // A key the summary does not know is ignored and adds no item. Known keys that are not given
    // keep their placeholder "--".
    panel.setInfo({{"THDu", "3.2000"}, {"标准", "CSA"}, {"不存在", "1"}});
    QCOMPARE(value("THDu"), QStringLiteral("3.2000"));
    QCOMPARE(value("标准"), QStringLiteral("CSA"));
    QCOMPARE(value("THDi"), QStringLiteral("--"));
    // A second call updates the keys it names and leaves the others, so the summary can be filled
    // in parts.
    panel.setInfo({{"THDi", "1.0000"}});
    QCOMPARE(value("THDu"), QStringLiteral("3.2000"));
    QCOMPARE(value("THDi"), QStringLiteral("1.0000"));
}

void TstHarmonicPanel::panelCharts()
{
    HarmonicPanel panel;
    // A panel that is never shown gets a sensible size here for the painting at the end.
    panel.resize(900, 1000);
    QSignalSpy read(&panel, &HarmonicPanel::readRequested);
    QSignalSpy exported(&panel, &HarmonicPanel::exportRequested);
    panel.findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
    QCOMPARE(read.size(), 1);
    // Needed before the click: without rows the export button is disabled, and click() on a
    // disabled button does nothing.
    panel.setTable({"a"}, {{"1"}});
    panel.findChild<QPushButton*>(QStringLiteral("harmExportBtn"))->click();
    QCOMPARE(exported.size(), 1);

    auto* vTitle = panel.findChild<QLabel*>(QStringLiteral("harmVoltageWaveTitle"));
    auto* iTitle = panel.findChild<QLabel*>(QStringLiteral("harmCurrentWaveTitle"));
    QCOMPARE(vTitle->text(), QStringLiteral("电压波形 (2048 点)"));
    panel.setWavePoints(1000);
    QCOMPARE(vTitle->text(), QStringLiteral("电压波形 (1000 点)"));
    QCOMPARE(iTitle->text(), QStringLiteral("电流波形 (1000 点)"));
    // A count of 0 is ignored, so the titles keep the last real number of points.
    panel.setWavePoints(0);
    QCOMPARE(vTitle->text(), QStringLiteral("电压波形 (1000 点)"));

    auto* vChart = panel.findChild<HarmonicWidget*>(QStringLiteral("harmVoltageChart"));
    auto* iChart = panel.findChild<HarmonicWidget*>(QStringLiteral("harmCurrentChart"));
    panel.setVoltageRatios({100.0f, 3.0f});
    panel.setCurrentRatios({100.0f, 5.0f, 1.0f});
    // The panel passes the ratios on with the fundamental still first; leaving it out is up to the
    // chart.
    QCOMPARE(vChart->values(), (QVector<float>{100.0f, 3.0f}));
    QCOMPARE(iChart->values(), (QVector<float>{100.0f, 5.0f, 1.0f}));
    QCOMPARE(vChart->color(), QColor(226, 75, 74));
    QCOMPARE(iChart->color(), QColor(24, 95, 165));

    auto* vWave = panel.findChild<WaveformView*>(QStringLiteral("harmVoltageWave"));
    auto* iWave = panel.findChild<WaveformView*>(QStringLiteral("harmCurrentWave"));
    QVERIFY(!vWave->hasData());
    // Each view can hold both curves, but here the voltage goes to one and the current to the
    // other, with the unused vector left empty.
    panel.setWaves({1.0f, 2.0f}, {3.0f});
    QCOMPARE(vWave->voltage(), (QVector<float>{1.0f, 2.0f}));
    QVERIFY(vWave->current().isEmpty());
    QVERIFY(iWave->voltage().isEmpty());
    QCOMPARE(iWave->current(), QVector<float>{3.0f});
    QVERIFY(vWave->hasData() && iWave->hasData());
    // Two charts share a tab beside the table; each keeps a readable least height.
    QVERIFY(vWave->minimumHeight() >= 100);
    // Painting what the geometry gives must not trip over anything.
    QVERIFY(!panel.grab().isNull());
}

// The most columns that fit fix the number of rows; then the fewest columns that keep that number
// are taken, for evenly filled rows. Seven items of 100 with gaps of 10 need 7 x 100 + 6 x 10 =
// 760 for one row. At 650 six would fit, in two rows of six and one, but four columns also make
// two rows. At 429 four columns miss their 430 by one, so three are used.
void TstHarmonicPanel::summaryColumns_data()
{
    QTest::addColumn<QVector<int>>("widths");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("columns");
    const QVector<int> even(7, 100);
    QTest::newRow("one row, exactly") << even << 10 << 760 << 7;
    QTest::newRow("two rows, four and three") << even << 10 << 759 << 4;
    QTest::newRow("six would fit, four suffice") << even << 10 << 650 << 4;
    QTest::newRow("three rows") << even << 10 << 429 << 3;
    QTest::newRow("four rows of two") << even << 10 << 300 << 2;
    QTest::newRow("nothing fits: one column") << even << 10 << 50 << 1;
    // Columns as wide as their widest item: five fit in 700 (157+93+157+93+91 and four
    // gaps of 14), and four (91+157+157+93) keep the two rows.
    QTest::newRow("uneven") << QVector<int>{68, 91, 157, 93, 91, 157, 93} << 14 << 700 << 4;
    // The result is at least 1, even without items, so a caller can divide by it.
    QTest::newRow("no items") << QVector<int>{} << 14 << 700 << 1;
}

void TstHarmonicPanel::summaryColumns()
{
    QFETCH(QVector<int>, widths);
    QFETCH(int, spacing);
    QFETCH(int, available);
    QFETCH(int, columns);
    QCOMPARE(HarmonicPanel::summaryColumns(widths, spacing, available), columns);
}

// The colour follows from the wording alone. "读取中止" (aborted) contains "读取中" (reading), so a test
// for the shorter text would take a broken link for a read in progress. New or changed status
// texts in either language need a row here.
void TstHarmonicPanel::statusColour_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("amber");
    QTest::newRow("complete") << "读取完成(50 次)" << false;
    QTest::newRow("reading") << "读取中..." << false;
    QTest::newRow("partly failed") << "部分失败: 电流谐波含有率: 响应超时" << true;
    QTest::newRow("link lost") << "连接已断开, 谐波读取中止" << true;
    QTest::newRow("cancelled") << "已取消, 只显示已读到的部分" << true;
    QTest::newRow("English complete") << "Read complete (50 orders)" << false;
    QTest::newRow("English failed") << "Partly failed: Current harmonic content: Response timeout" << true;
    QTest::newRow("English aborted") << "Connection lost, harmonic read aborted" << true;
    QTest::newRow("English cancelled") << "Cancelled: only what was read is shown" << true;
}

// A failure or a cancel reads as one in either language.
void TstHarmonicPanel::statusColour()
{
    QFETCH(QString, text);
    QFETCH(bool, amber);
    HarmonicPanel panel;
    panel.setStatus(text);
    auto* label = panel.findChild<QLabel*>(QStringLiteral("harmStatusLabel"));
    // Looks for the amber colour code in the style sheet, so the rest of the style may change
    // freely but a new shade has to be changed here too.
    QCOMPARE(label->styleSheet().contains(QLatin1String("#B45309")), amber);
}

QTEST_MAIN(TstHarmonicPanel)
#include "tst_harmonicpanel.moc"
