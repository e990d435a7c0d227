/*
 * Drives a chart widget the way a user would, with wheel, mouse and key events, and checks the
 * view range, mode and readout it reports. The tests start from a fresh widget and most of them
 * load it through one helper, whose values follow from the sample index, so expected numbers can
 * be worked out by hand. Ranges are in epoch milliseconds on the time axis and in sample indexes
 * once that axis is switched off. Painting is checked through rendered images, most of them only
 * for not being null.
 */
#include "trendgeometry.h"
#include "waveformwidget.h"

#include <QSignalSpy>
#include <QtTest>

using TrendAxis::ViewRange;

// The chart as the operator uses it: follow, zoom, pan, box zoom, reset, the cursors.
class TstWaveformWidget : public QObject
{
    Q_OBJECT
private slots:
    void drawnChannels();
    void followsTheNewest();
    void wheelZoomLeavesFollow();
    void dragPansAndBoxZooms();
    void keys_data();
    void keys();
    void cursorReadsStoredValues();
    void panesByUnit();
    void twoMillionSamples();
    void rendersImage();

private:
    void fill(WaveformWidget& w, int count, qint64 stepMs = 1000);
};

namespace {
const qint64 kStart = 1714528800000;   // 2024-05-01 10:00 +08:00

// A move with a button held, as the window system sends it.
void move(QWidget& w, const QPoint& to, Qt::MouseButton held)
{
    // A move is caused by no button, so the button argument is NoButton and the held one goes in
    // the buttons argument, which a drag handler reads.
    QMouseEvent e(QEvent::MouseMove, to, w.mapToGlobal(to), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}
} // namespace

// Each channel gets its own pattern: 230 to 236 repeating, i/8 (exact in a float) and 3i. The
// index starts at 0 on every call, so a second call sends times from kStart again, earlier than
// those already held.
void TstWaveformWidget::fill(WaveformWidget& w, int count, qint64 stepMs)
{
    for (int i = 0; i < count; ++i) {
        const float v[3] = {float(230 + i % 7), float(i) / 8, float(i * 3)};
        w.appendSample(kStart + i * stepMs, v, 3);
    }
}

void TstWaveformWidget::drawnChannels()
{
    WaveformWidget w;
    QCOMPARE(w.minimumHeight(), 220);
    w.append(1, 2, 3);
    // One sample only: nothing is drawn yet.
    QVERIFY(w.drawnChannels().isEmpty());
    w.append(1, 2, 3);
    QCOMPARE(w.drawnChannels(), (QVector<int>{0, 1, 2}));
    w.setChannelVisible(1, false);
    // Index 3 is past the three channels; the call must change nothing, hence {0, 2} below.
    w.setChannelVisible(3, false);
    QCOMPARE(w.drawnChannels(), (QVector<int>{0, 2}));
    w.setChannelVisible(0, false);
    w.setChannelVisible(2, false);
    QVERIFY(w.drawnChannels().isEmpty());
    // A negative window is stored as 0.
    w.setXWindow(-4);
    QCOMPARE(w.xWindow(), 0);
    w.clear();
    QCOMPARE(w.series(0).size(), 0);
}

void TstWaveformWidget::followsTheNewest()
{
    WaveformWidget w;
    w.setXWindow(200);
    fill(w, 350);
    // The whole run is kept; following shows the newest 200.
    QCOMPARE(w.series(0).size(), 350);
    QCOMPARE(w.viewMode(), WaveformWidget::ViewMode::Follow);
    // The newest 200 of 350 samples are indexes 150 to 349, so the range ends on the last sample
    // and spans 199 steps.
    QCOMPARE(w.viewRange(), (ViewRange{double(kStart + 150 * 1000), double(kStart + 349 * 1000)}));
    // The same view, now given in sample indexes instead of times.
    w.setTimeAxis(false);
    QCOMPARE(w.viewRange(), (ViewRange{150, 349}));
    w.showAll();
    QCOMPARE(w.viewRange(), (ViewRange{0, 349}));
    // After showAll the end still moves with new data: the 351st sample has index 350. The index
    // axis keeps its older time out of the check.
    fill(w, 1);
    QCOMPARE(w.viewRange().to, 350.0);
}

void TstWaveformWidget::wheelZoomLeavesFollow()
{
    WaveformWidget w;
    w.resize(800, 400);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    fill(w, 1000);
    w.showAll();
    // The spy starts after showAll, so that only changes made by the wheel are counted.
    QSignalSpy modes(&w, &WaveformWidget::viewModeChanged);
    const ViewRange before = w.viewRange();
    const QPoint at(w.width() / 2, w.height() / 2);
    // An angle delta of 120 is one wheel notch; the pointer is at the centre of the widget.
    QWheelEvent wheel(at, w.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(&w, &wheel);
    QCOMPARE(w.viewMode(), WaveformWidget::ViewMode::Manual);
    QCOMPARE(modes.count(), 1);
    QVERIFY(w.viewRange().span() < before.span() * 0.9);
    // New samples do not move a view the operator chose.
    const ViewRange zoomed = w.viewRange();
    fill(w, 5);
    QCOMPARE(w.viewRange(), zoomed);
    w.followLatest();
    QCOMPARE(w.viewMode(), WaveformWidget::ViewMode::Follow);
}

void TstWaveformWidget::dragPansAndBoxZooms()
{
    WaveformWidget w;
    w.resize(800, 400);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.setTimeAxis(false);
    fill(w, 1000);
    w.setViewRange({400, 600});
    // A pan is measured against the plot, which is narrower than the widget, so the drag length is
    // taken from the plot's width.
    const double plotWidth = TrendGeometry::paneRects(QSizeF(w.size()), 1, 60).first().plot.width();
    // Dragging right by a quarter of the plot shows earlier samples.
    const QPoint to(400 + int(plotWidth / 4), 200);
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, QPoint(400, 200));
    move(w, to, Qt::LeftButton);
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, to);
    // A quarter of the 200 shown is 50, so the view starts near 350. The tolerance covers the drag
    // being cut to whole pixels; the span must not change at all.
    QVERIFY2(qAbs(w.viewRange().from - 350) < 3, qPrintable(QString::number(w.viewRange().from)));
    QVERIFY(qAbs(w.viewRange().span() - 200) < 1e-6);
    // A right-button box zooms to what it spans.
    w.setViewRange({0, 999});
    QTest::mousePress(&w, Qt::RightButton, Qt::NoModifier, QPoint(200, 200));
    move(w, QPoint(300, 200), Qt::RightButton);
    QTest::mouseRelease(&w, Qt::RightButton, Qt::NoModifier, QPoint(300, 200));
    const ViewRange box = w.viewRange();
    // The box is 100 pixels wide. On a plot somewhat under 800 pixels showing 999 steps that is
    // over 125 samples, so loose bounds do.
    QVERIFY(box.span() < 200 && box.span() > 100);
    // Past the end a pan stops at the last sample.
    w.panBy(50);
    QCOMPARE(w.viewRange().to, 999.0);
}

void TstWaveformWidget::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    // The start view is 400 to 600. An arrow moves it by a tenth of its span, 20. Plus takes the
    // span to 0.8 of itself, 160 around the middle at 500; minus divides by 0.8, giving 250.
    QTest::newRow("left pans back") << int(Qt::Key_Left) << 380.0 << 580.0;
    QTest::newRow("right pans on") << int(Qt::Key_Right) << 420.0 << 620.0;
    QTest::newRow("plus zooms in") << int(Qt::Key_Plus) << 420.0 << 580.0;
    QTest::newRow("minus zooms out") << int(Qt::Key_Minus) << 375.0 << 625.0;
    QTest::newRow("home shows all") << int(Qt::Key_Home) << 0.0 << 999.0;
}

void TstWaveformWidget::keys()
{
    QFETCH(int, key);
    QFETCH(double, from);
    QFETCH(double, to);
    WaveformWidget w;
    w.setTimeAxis(false);
    fill(w, 1000);
    w.setViewRange({400, 600});
    QTest::keyClick(&w, Qt::Key(key));
    // A tolerance is used because the zoom factors may leave rounding in the last digits.
    QVERIFY2(qAbs(w.viewRange().from - from) < 1e-6 && qAbs(w.viewRange().to - to) < 1e-6,
             qPrintable(QStringLiteral("%1 %2").arg(w.viewRange().from).arg(w.viewRange().to)));
}

void TstWaveformWidget::cursorReadsStoredValues()
{
    WaveformWidget w;
    w.resize(800, 400);
    fill(w, 500, 250);
    // The key lies 100 ms after sample 123. With 250 ms between samples that is less than half a
    // step, so the readout takes 123 and gives its stored time, not the key.
    w.setCursorKey(double(kStart + 123 * 250 + 100));
    WaveformWidget::Readout r = w.readout();
    QCOMPARE(r.index, 123);
    QCOMPARE(r.timeMs, kStart + 123 * 250);
    // For index 123 the values are 230 + 4, 15.375 and 369.
    QCOMPARE(r.values, (QVector<float>{float(230 + 123 % 7), 123.0f / 8, 369.0f}));
    // An index of -1 means that no reference is set.
    QCOMPARE(r.referenceIndex, -1);
    w.setReferenceKey(double(kStart + 100 * 250));
    r = w.readout();
    QCOMPARE(r.referenceIndex, 100);
    QCOMPARE(r.timeMs - r.referenceTimeMs, qint64(23 * 250));
    // The samples are 23 apart and this channel rises by 3 for each, so the difference is 69.
    QCOMPARE(r.values[2] - r.referenceValues[2], 69.0f);
    // Grabbing paints the widget while both the cursor and the reference are set.
    QVERIFY(!w.grab().isNull());
    w.clearReference();
    w.clearCursor();
    QCOMPARE(w.readout().index, -1);
}

void TstWaveformWidget::panesByUnit()
{
    WaveformWidget w;
    // The channel count follows this list; it stays at three because fill passes three values per
    // sample.
    w.setChannels({{1, "电压", "V", Qt::red, true}, {2, "电压峰值", "V", Qt::darkRed, true},
                   {3, "频率", "Hz", Qt::blue, true}});
    QCOMPARE(w.data().channelCount(), 3);
    fill(w, 10);
    QCOMPARE(w.drawnChannels(), (QVector<int>{0, 1, 2}));
    w.resize(700, 360);
    // Two panes: the voltages together, the frequency apart (the picture is the check
    // that painting copes; the grouping rule is the units).
    QVERIFY(!w.renderImage(QSize(700, 360)).isNull());
}

void TstWaveformWidget::twoMillionSamples()
{
    // A run of two million samples at 100 ms (more than two days): all, then 10 s, pan,
    // the cursor on stored values, and back to all.
    constexpr int kCount = 2000000;
    WaveformWidget w;
    w.resize(1000, 400);
    w.setNominalIntervalMs(100);
    w.reserve(kCount);
    // One sample alone is raised by 50, so a readout off by one index cannot pass. In channel 0 it
    // is 100 + 5.6 + 50.
    auto valueAt = [](int c, int i) { return float((c + 1) * 100 + (i % 1009) * 0.01 + (i == 1234567 ? 50 : 0)); };
    for (int i = 0; i < kCount; ++i) {
        const float v[3] = {valueAt(0, i), valueAt(1, i), valueAt(2, i)};
        w.appendSample(kStart + qint64(i) * 100, v, 3);
    }
    w.showAll();
    QVERIFY(!w.renderImage(w.size()).isNull());
    // Epoch milliseconds of this size are exact in a double, so the ranges below can be compared
    // without a tolerance.
    const double middle = double(kStart + 1234567LL * 100);
    w.setViewRange({middle - 5000, middle + 5000});
    QCOMPARE(w.viewRange().span(), 10000.0);
    QVERIFY(!w.renderImage(w.size()).isNull());
    // panBy counts in widths of the view: half of 10 s moves the start from middle - 5000 to
    // middle.
    w.panBy(0.5);
    QCOMPARE(w.viewRange().from, middle);
    // 30 ms is under half of the 100 ms step, so the marked sample stays the nearest.
    w.setCursorKey(middle + 30);
    const WaveformWidget::Readout r = w.readout();
    QCOMPARE(r.index, 1234567);
    QCOMPARE(r.timeMs, kStart + 1234567LL * 100);
    for (int c = 0; c < 3; ++c)
        QCOMPARE(r.values[c], valueAt(c, 1234567));
    QTest::keyClick(&w, Qt::Key_Home);
    QCOMPARE(w.viewRange(), (ViewRange{double(kStart), double(kStart + (kCount - 1) * 100LL)}));
    QVERIFY(!w.renderImage(w.size()).isNull());
}

void TstWaveformWidget::rendersImage()
{
    WaveformWidget w;
    fill(w, 100);
    const QImage shown = w.renderImage(QSize(640, 300));
    QCOMPARE(shown.size(), QSize(640, 300));
    // Something other than the background was drawn.
    bool coloured = false;
    // Every third pixel each way is enough to meet a curve; the loops end at the first exact match
    // of the colour.
    for (int y = 0; y < shown.height() && !coloured; y += 3)
        for (int x = 0; x < shown.width() && !coloured; x += 3)
            coloured = shown.pixelColor(x, y) == QColor(226, 75, 74);
    QVERIFY(coloured);
}

QTEST_MAIN(TstWaveformWidget)
#include "tst_waveformwidget.moc"
