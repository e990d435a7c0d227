#pragma once

#include <QString>
#include <QVector>

// The horizontal axis of the trend chart: which part of the run is shown, how a zoom or
// a pan moves it, and where its ticks go with which labels. Keys are milliseconds since
// the epoch on the time axis and sample indices on the sample-number axis.
namespace TrendAxis {

// Width in pixels assumed per label character when spacing ticks, and the free room
// kept between two labels.
constexpr double LabelCharWidth = 7;
constexpr double LabelGap = 14;
constexpr double MinTimeSpanMs = 10;
constexpr double MinIndexSpan = 2;

struct ViewRange
{
    double from = 0;
    double to = 0;
    double span() const { return to - from; }
    bool operator==(const ViewRange& o) const { return from == o.from && to == o.to; }
};

struct Tick
{
    double key = 0;
    QString label;
};

// factor < 1 zooms in: the span shrinks by it, the anchor stays where it is on screen.
ViewRange zoomAround(const ViewRange& view, double anchor, double factor);
ViewRange panBy(const ViewRange& view, double delta);
// Keeps the view inside the data: no wider than the data (nor narrower than minSpan)
// and shifted back inside it when a pan went past an end.
ViewRange clampView(const ViewRange& view, double dataFrom, double dataTo, double minSpan);

// Ticks of the time axis over the view on a plot widthPx wide, at local time (UTC plus
// utcOffsetMs): steps from 1 ms to years, labels in the coarsest format that still tells
// the ticks apart, with the date when the view spans more than one day.
QVector<Tick> timeTicks(const ViewRange& view, double widthPx, qint64 utcOffsetMs);
// The same for sample numbers: whole numbers 1, 2, 5 × 10^k apart, labelled 1-based like
// the table's rows.
QVector<Tick> numberTicks(const ViewRange& view, double widthPx);

// A time as the cursor shows it: local date, time and milliseconds.
QString cursorTimeText(qint64 ms, qint64 utcOffsetMs);
// A duration in the unit that suits it: "250 ms", "12.345 s", "3 min 20.000 s", "2 h 05 min".
QString durationText(double ms);

} // namespace TrendAxis
