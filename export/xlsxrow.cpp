/*
 * Collects the cells of one row, each tagged with its kind, and converts the values for the
 * writers. Date-times are held as whole milliseconds and become a fractional day number or ISO
 * text only when asked for.
 */
#include "xlsxrow.h"

#include <charconv>
#include <cmath>

namespace {

// Day 0 of the spreadsheet's 1900 date system is 1899-12-30.
constexpr qint64 kJulianDayOfEpoch = 2415019;
constexpr qint64 kMsPerDay = 86400000;
const QString kIsoDate = QStringLiteral("yyyy-MM-dd");
const QString kIsoTime = QStringLiteral("HH:mm:ss.zzz");

} // namespace

XlsxRow::Cell &XlsxRow::next()
{
    // Cells left from earlier rows are reused with their old contents, so a field is meaningful
    // only if it belongs to the cell's kind.
    if (m_size == m_cells.size())
        m_cells.resize(m_size + 1);
    return m_cells[m_size++];
}

void XlsxRow::addText(const QString &text)
{
    Cell &c = next();
    c.kind = Kind::Text;
    c.text = text;
}

void XlsxRow::addNumber(double value)
{
    if (std::isnan(value)) {
        addText(QStringLiteral("NaN"));
        return;
    }
    if (std::isinf(value)) {
        addText(value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
        return;
    }
    Cell &c = next();
    c.kind = Kind::Number;
    c.number = value == 0 ? 0.0 : value;   // no "-0"
}

void XlsxRow::addDateTime(const QDateTime &time)
{
    if (!time.isValid()) {
        addEmpty();
        return;
    }
    Cell &c = next();
    c.kind = Kind::DateTime;
    // Days before 1900-03-01 would need the 1900 leap-year quirk; no meter time is.
    const qint64 days = time.date().toJulianDay() - kJulianDayOfEpoch;
    // 1900-03-01 06:00 is day 61, so wallMs is 61 * 86400000 + 21600000 = 5292000000, and
    // dayNumber gives 61.25.
    c.wallMs = days * kMsPerDay + time.time().msecsSinceStartOfDay();
}

double XlsxRow::dayNumber(qint64 wallMs)
{
    return double(wallMs) / double(kMsPerDay);
}

QString XlsxRow::isoText(qint64 wallMs)
{
    // Rounds down for negative values too, so that the time of day stays positive: -1 gives day -1
    // and 23:59:59.999.
    const qint64 days = wallMs >= 0 ? wallMs / kMsPerDay : -((-wallMs + kMsPerDay - 1) / kMsPerDay);
    const QDate date = QDate::fromJulianDay(days + kJulianDayOfEpoch);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(wallMs - days * kMsPerDay));
    // Formatted apart: a wall-clock time inside a daylight-saving gap is still shown as it is.
    return date.toString(kIsoDate) + QLatin1Char('T') + time.toString(kIsoTime);
}

int shortestNumberText(double value, char (&out)[32])
{
    const std::to_chars_result r = std::to_chars(out, out + sizeof out, value);
    // The length of the text, or 0 if it did not fit.
    return r.ec == std::errc() ? int(r.ptr - out) : 0;
}

void XlsxRow::addEmpty()
{
    Cell &c = next();
    c.kind = Kind::Empty;
    c.text.clear();
}

void XlsxRow::addAuto(const QString &text)
{
    Cell &c = next();
    c.kind = Kind::Auto;
    c.text = text;
}
