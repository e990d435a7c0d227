#include "trendgeometry.h"
#include "waveformwidget.h"

#include <QtTest>

using namespace TrendGeometry;

class TstWaveformWidget : public QObject
{
    Q_OBJECT
private slots:
    void scaleRule_data();
    void scaleRule();
    void stackedPlots_data();
    void stackedPlots();
    void windowAndLabels_data();
    void windowAndLabels();
    void linePoints();
    void drawnChannels();
    void trimsToNewest();
};

void TstWaveformWidget::scaleRule_data()
{
    QTest::addColumn<QVector<float>>("values");
    QTest::addColumn<double>("bottom");
    QTest::addColumn<double>("top");
    QTest::newRow("constant 230") << QVector<float>{230, 230, 230} << 228.8 << 231.2;
    QTest::newRow("all zeros") << QVector<float>{0, 0} << -1.2 << 1.2;
    QTest::newRow("range 10..20") << QVector<float>{10, 20, 15} << 9.0 << 21.0;
    QTest::newRow("negative range") << QVector<float>{-5, -1} << -5.4 << -0.6;
    QTest::newRow("crossing zero is never flat") << QVector<float>{-0.001f, 0.001f} << -0.0012 << 0.0012;
    // Flat when the smaller magnitude is at least 100000 times the range: just at that
    // point, and just short of it.
    QTest::newRow("nearly flat, at the limit") << QVector<float>{100000, 100001} << 99998.7 << 100002.3;
    QTest::newRow("just not flat") << QVector<float>{99999, 100000} << 99998.9 << 100000.1;
    QTest::newRow("negative, at the limit") << QVector<float>{-100001, -100000} << -100002.3 << -99998.7;
    QTest::newRow("negative, just not flat") << QVector<float>{-100000, -99999} << -100000.1 << -99998.9;
}

void TstWaveformWidget::scaleRule()
{
    QFETCH(QVector<float>, values);
    QFETCH(double, bottom);
    QFETCH(double, top);
    const Scale s = scale(values.constData(), values.size());
    QVERIFY2(qAbs(s.bottom - bottom) < 1e-9 * qMax(1.0, qAbs(bottom)), qPrintable(QString::number(s.bottom, 'g', 17)));
    QVERIFY2(qAbs(s.top - top) < 1e-9 * qMax(1.0, qAbs(top)), qPrintable(QString::number(s.top, 'g', 17)));
    const QVector<double> grid = gridValues(s);
    QCOMPARE(grid.size(), 3);
    QVERIFY(qAbs(grid[0] - top) < 1e-3 && qAbs(grid[2] - bottom) < 1e-3);
    QVERIFY(qAbs(grid[1] - (top + bottom) / 2) < 1e-3);
}

void TstWaveformWidget::stackedPlots_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("m");
    QTest::addColumn<double>("height");
    QTest::newRow("two on 400") << QSize(600, 400) << 2 << 174.0;
    QTest::newRow("three on 400") << QSize(600, 400) << 3 << (366.0 - 36) / 3;
    QTest::newRow("one on 220") << QSize(300, 220) << 1 << 186.0;
}

void TstWaveformWidget::stackedPlots()
{
    QFETCH(QSize, size);
    QFETCH(int, m);
    QFETCH(double, height);
    const QVector<QRectF> rects = plotRects(QSizeF(size), m);
    QCOMPARE(rects.size(), m);
    for (int j = 0; j < m; ++j) {
        QCOMPARE(rects[j].left(), 60.0);
        QCOMPARE(rects[j].width(), size.width() - 1 - 71.0);
        QCOMPARE(rects[j].height(), height);
        QCOMPARE(rects[j].top(), 8 + j * (height + 18));
    }
    QVERIFY(plotRects(QSizeF(size), 0).isEmpty());
}

void TstWaveformWidget::windowAndLabels_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("window");
    QTest::addColumn<QVector<int>>("labels");
    QTest::newRow("window 200 over 350") << 350 << 200 << QVector<int>{150, 175, 200, 225, 250, 275, 300, 325, 350};
    QTest::newRow("all of 500") << 500 << 0 << QVector<int>{0, 63, 125, 188, 250, 313, 375, 438, 500};
    QTest::newRow("window larger than n") << 12 << 200 << QVector<int>{0, 2, 3, 5, 6, 8, 9, 11, 12};
    QTest::newRow("two points") << 2 << 0 << QVector<int>{0, 0, 1, 1, 1, 1, 2, 2, 2};
}

void TstWaveformWidget::windowAndLabels()
{
    QFETCH(int, n);
    QFETCH(int, window);
    QFETCH(QVector<int>, labels);
    const int start = windowStart(n, window);
    QCOMPARE(sampleLabels(start, n), labels);
    QCOMPARE(sampleLabelBox(QSizeF(800, 400), 0), QRectF(30, 366 + 12, 60, 16));
    QCOMPARE(sampleLabelBox(QSizeF(800, 400), 8), QRectF(60 + 728 - 30, 378, 60, 16));
}

void TstWaveformWidget::linePoints()
{
    const QVector<float> values = {0, 5, 10};
    const QRectF plot(60, 8, 100, 50);
    const Scale s{0, 10};
    const QPolygonF points = TrendGeometry::linePoints(values.constData(), values.size(), plot, s);
    QCOMPARE(points.size(), 3);
    QCOMPARE(points[0], QPointF(60, 58));
    QCOMPARE(points[1], QPointF(110, 33));
    QCOMPARE(points[2], QPointF(160, 8));
    QVERIFY(TrendGeometry::linePoints(values.constData(), 1, plot, s).isEmpty());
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
    w.setChannelVisible(3, false);
    QCOMPARE(w.drawnChannels(), (QVector<int>{0, 2}));
    w.setChannelVisible(0, false);
    w.setChannelVisible(2, false);
    QVERIFY(w.drawnChannels().isEmpty());
    w.setXWindow(-4);
    QCOMPARE(w.xWindow(), 0);
    w.clear();
    QCOMPARE(w.series(0).size(), 0);
}

void TstWaveformWidget::trimsToNewest()
{
    WaveformWidget w;
    for (int i = 0; i < 501; ++i)
        w.append(float(i), float(2 * i), float(3 * i));
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(w.series(c).size(), 500);
        QCOMPARE(w.series(c).first(), float((c + 1) * 1));
        QCOMPARE(w.series(c).last(), float((c + 1) * 500));
    }
    // Without a window the axis still starts at 0 after the 501st append.
    QCOMPARE(sampleLabels(windowStart(500, 0), 500).first(), 0);
    w.resize(600, 400);
    w.show();
    QVERIFY(!w.grab().isNull());
}

QTEST_MAIN(TstWaveformWidget)
#include "tst_waveformwidget.moc"
