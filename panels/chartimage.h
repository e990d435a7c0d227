#pragma once

#include <QImage>
#include <QString>

class QWidget;

// "保存图片" of a chart page: the operator picks a PNG file (the name proposed from the
// pattern, e.g. "趋势图_%1.png", with the time stamp, in the documents folder), and the
// image is written beside it and put in place whole, so that a failed save leaves an
// earlier file as it was. Returns the text for the page: saved to where, or why not; an
// empty text when the operator cancelled.
QString saveChartImage(QWidget* parent, const QImage& image, const QString& namePattern);
