// Paint time of the trend chart over runs of 10^4, 10^6 and 10^7 samples of three
// channels (voltage, current, power; a 14 s outage in the middle), against drawing a
// polyline through every sample of one channel on the same offscreen raster.
//
//   bench_trend [repetitions]      (default 15 paints per size; the baseline 3)
//
// Target: <= 16 ms per paint at 10^7 samples, and flat in the run's length (the paint
// at 10^7 within 2 x the paint at 10^4). Each paint draws the whole run ("全部") into a
// 1200 x 500 image; medians are printed.

#include "waveformwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
constexpr int kDefaultRepetitions = 15;
constexpr int kBaselineRepetitions = 3;
constexpr double kPaintTargetMs = 16;
constexpr double kFlatTargetRatio = 2;
const QSize kImageSize(1200, 500);
constexpr qint64 kStartMs = 1714528800000;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

float value(int c, int i)
{
    const double base[3] = {230, 5, 1150};
    return float(base[c] * (1 + 0.02 * std::sin(i / 5000.0) + 0.001 * std::sin(i * 1.7)));
}

void fill(WaveformWidget& w, int n)
{
    w.clear();
    w.reserve(n);
    w.setNominalIntervalMs(100);
    for (int i = 0; i < n; ++i) {
        const float v[3] = {value(0, i), value(1, i), value(2, i)};
        w.appendSample(kStartMs + qint64(i) * 100 + (i > n / 2 ? 14000 : 0), v, 3);
    }
    w.showAll();
}

double paintMs(WaveformWidget& w)
{
    QElapsedTimer t;
    t.start();
    const QImage image = w.renderImage(kImageSize);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    return image.isNull() ? -1 : ms;
}

double polylineMs(int n)
{
    QPolygonF line;
    line.reserve(n);
    const double w = kImageSize.width() - 80;
    for (int i = 0; i < n; ++i)
        line.append(QPointF(60 + i * w / (n - 1), 250 - 100 * (value(0, i) - 230) / 5));
    QImage image(kImageSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QElapsedTimer t;
    t.start();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor(226, 75, 74), 1.0);   // the chart's pen
    pen.setCosmetic(true);
    p.setPen(pen);
    p.drawPolyline(line);
    p.end();
    return double(t.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultRepetitions;
    WaveformWidget w;
    double first = 0;
    double last = 0;
    for (int n : {10000, 1000000, 10000000}) {
        fill(w, n);
        std::vector<double> ours;
        for (int r = 0; r < repetitions; ++r)
            ours.push_back(paintMs(w));
        std::vector<double> base;
        for (int r = 0; r < kBaselineRepetitions; ++r)
            base.push_back(polylineMs(n));
        const double m = median(ours);
        const double b = median(base);
        std::printf("%9d samples: paint %.2f ms (3 channels, median of %d); polyline of every sample %.2f ms "
                    "(1 channel); ratio %.4f\n",
                    n, m, repetitions, b, m / b);
        if (n == 10000)
            first = m;
        last = m;
    }
    std::printf("target: <= %.0f ms at 10^7: %.2f ms, ratio %.3f\n", kPaintTargetMs, last, last / kPaintTargetMs);
    std::printf("flat in the run's length: 10^7 / 10^4 = %.2f, target <= %.1f\n", last / first, kFlatTargetRatio);
    std::printf("held by the chart at 10^7 samples: %.1f bytes per sample\n", double(w.data().heldBytes()) / w.data().size());
    return last <= kPaintTargetMs ? 0 : 1;
}
