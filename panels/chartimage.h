#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

class QWidget;

// "保存图片" of a chart page: the operator picks the size (the size shown, or one of
// their own) and a PNG file (the name proposed from the pattern, e.g. "趋势图_%1.png",
// with the time stamp, in the documents folder), and the image is written beside it and
// put in place whole, so that a failed save leaves an earlier file as it was. Returns
// the text for the page: saved to where, or why not; an empty text when the operator
// cancelled.
using ChartRenderer = std::function<QImage(const QSize& size)>;
QString saveChartImage(QWidget* parent, const ChartRenderer& render, const QSize& shown, const QString& namePattern);
// A picture of widgets as shown: another size is the same picture scaled to fit, on white.
QString saveChartImage(QWidget* parent, const QImage& image, const QString& namePattern);
