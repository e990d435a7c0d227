/*
 * Computes the horizontal view range of a chart and its tick marks purely from the arguments,
 * keeping no state between calls. Zooming and panning may return a range that lies outside the
 * data, and clampView is what brings such a range back inside. Both tick functions take the
 * smallest step whose labels still fit at the given pixel width, then walk the multiples of that
 * step across the view. Local time is handled by adding a fixed offset and reading the sum as UTC.
 */
#include "trendaxis.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace TrendAxis {

namespace {

constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;
constexpr qint64 kYearish = 300 * kDay;

// Must stay in ascending order: timeTicks takes the first step that fits and falls back on the
// last one.
const qint64 kTimeSteps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500,
                             kSecond, 2 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond, 30 * kSecond,
                             kMinute, 2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
                             kHour, 2 * kHour, 3 * kHour, 6 * kHour, 12 * kHour,
                             kDay, 2 * kDay, 7 * kDay, 14 * kDay, 30 * kDay, 60 * kDay, 90 * kDay, 180 * kDay,
                             365 * kDay};

// The result is shifted and marked as UTC, so its fields read as local time but it does not stand
// for the instant ms itself.
QDateTime localOf(qint64 ms, qint64 utcOffsetMs)
{
    return QDateTime::fromMSecsSinceEpoch(ms + utcOffsetMs, QTimeZone::utc());
}

QString timeFormat(qint64 step, bool manyDays, bool manyYears)
{
    QString time;
    if (step < kSecond)
        time = QStringLiteral("HH:mm:ss.zzz");
    else if (step < kMinute)
        time = QStringLiteral("HH:mm:ss");
    else if (step < kDay)
        time = QStringLiteral("HH:mm");
    const QString date = manyYears ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd");
    if (time.isEmpty())
        return date;
    return manyDays ? date + QLatin1Char(' ') + time : time;
}

double floorDiv(double a, double b)
{
    return std::floor(a / b);
}

} // namespace

// Both distances from the anchor shrink by the same factor. A view of 0 to 100 with anchor 40 and
// factor 0.5 becomes 20 to 70, and the anchor is still 40 % of the way across.
ViewRange zoomAround(const ViewRange& view, double anchor, double factor)
{
    return {anchor - (anchor - view.from) * factor, anchor + (view.to - anchor) * factor};
}

ViewRange panBy(const ViewRange& view, double delta)
{
    return {view.from + delta, view.to + delta};
}

ViewRange clampView(const ViewRange& view, double dataFrom, double dataTo, double minSpan)
{
    // Raised to minSpan so that the lower bound of std::clamp below never exceeds the upper one,
    // even when the data is a single sample.
    const double dataSpan = std::max(dataTo - dataFrom, minSpan);
    double span = std::clamp(view.span(), minSpan, dataSpan);
    const double centre = (view.from + view.to) / 2;
    ViewRange v{centre - span / 2, centre + span / 2};
    // The span already fits the data, so one shift per end is enough. With data 0 to 100, a view
    // of 90 to 130 moves back by 30 to 60 to 100.
    if (v.to > dataFrom + dataSpan)
        v = panBy(v, dataFrom + dataSpan - v.to);
    if (v.from < dataFrom)
        v = panBy(v, dataFrom - v.from);
    return v;
}

QVector<Tick> timeTicks(const ViewRange& view, double widthPx, qint64 utcOffsetMs)
{
    QVector<Tick> ticks;
    if (!(view.span() > 0) || widthPx <= 0)
        return ticks;
    const double pxPerMs = widthPx / view.span();
    const QDate firstDay = localOf(qint64(view.from), utcOffsetMs).date();
    const QDate lastDay = localOf(qint64(view.to), utcOffsetMs).date();
    const bool manyDays = firstDay != lastDay;
    const bool manyYears = view.span() > kYearish || firstDay.year() != lastDay.year();
    qint64 step = kTimeSteps[std::size(kTimeSteps) - 1];
    QString format = timeFormat(step, manyDays, manyYears);
    for (qint64 s : kTimeSteps) {
        const QString f = timeFormat(s, manyDays, manyYears);
        // The label width depends on the step's own format. One hour within a day on 600 px needs
        // 49 px for "HH:mm", so 2 min (20 px) fails and 5 min (50 px) is taken.
        if (s * pxPerMs >= f.size() * LabelCharWidth + LabelGap) {
            step = s;
            format = f;
            break;
        }
    }
    // Steps of a day or more, and of hours, fall on local midnights and whole hours.
    const double local = view.from + double(utcOffsetMs);
    // Multiples are counted in local time and turned back into UTC keys. Rounding down can start
    // one step before the view, and that tick is skipped.
    for (double k = floorDiv(local, double(step)) * double(step); k <= view.to + double(utcOffsetMs); k += double(step)) {
        const double key = k - double(utcOffsetMs);
        if (key < view.from)
            continue;
        ticks.append({key, localOf(qint64(std::llround(key)), utcOffsetMs).toString(format)});
    }
    return ticks;
}

QVector<Tick> numberTicks(const ViewRange& view, double widthPx)
{
    QVector<Tick> ticks;
    if (!(view.span() > 0) || widthPx <= 0)
        return ticks;
    const double pxPerIndex = widthPx / view.span();
    const double last = std::max(std::fabs(view.from), std::fabs(view.to)) + 1;
    // Digits of the largest label in view, which sizes all labels. Indices 0 to 999 give last =
    // 1000, so 4 digits and 42 px; on 500 px the step becomes 100.
    const int digits = int(std::floor(std::log10(std::max(1.0, last)))) + 1;
    const double needed = digits * LabelCharWidth + LabelGap;
    double step = 1;
    for (double decade = 1;; decade *= 10) {
        const double candidates[] = {decade, 2 * decade, 5 * decade};
        bool found = false;
        for (double c : candidates) {
            if (c * pxPerIndex >= needed) {
                step = c;
                found = true;
                break;
            }
        }
        if (found || decade > 1e15)
            break;
    }
    // Labels are 1-based: the tick of index i reads i + 1, and they fall on round numbers.
    for (double n = std::ceil((view.from + 1) / step) * step; n - 1 <= view.to; n += step)
        ticks.append({n - 1, QString::number(qint64(n))});
    return ticks;
}

QString cursorTimeText(qint64 ms, qint64 utcOffsetMs)
{
    return localOf(ms, utcOffsetMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString durationText(double ms)
{
    const QString sign = ms < 0 ? QStringLiteral("-") : QString();
    const double a = std::fabs(ms);
    if (a < kSecond)
        return sign + QStringLiteral("%1 ms").arg(QString::number(a, 'f', 0));
    if (a < kMinute)
        return sign + QStringLiteral("%1 s").arg(QString::number(a / kSecond, 'f', 3));
    // Rounded once to whole milliseconds, so that the larger and smaller unit are split from the
    // same number.
    const qint64 whole = qint64(std::llround(a));
    if (a < kHour)
        return sign + QStringLiteral("%1 min %2 s").arg(whole / kMinute).arg(QString::number(double(whole % kMinute) / kSecond, 'f', 3));
    if (a < kDay)
        return sign + QStringLiteral("%1 h %2 min").arg(whole / kHour).arg(whole % kHour / kMinute, 2, 10, QLatin1Char('0'));
    return sign + QStringLiteral("%1 d %2 h").arg(whole / kDay).arg(whole % kDay / kHour, 2, 10, QLatin1Char('0'));
}

} // namespace TrendAxis
