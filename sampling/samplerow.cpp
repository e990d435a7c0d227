/*
 * Turns decoded register values into the texts of a sample row and the header above it, reads row
 * times back, and picks the three values the chart draws. Numbers are written with as few digits
 * as still give the same float, so a row's text can stand in for the value itself. The time is
 * written with one fixed layout, and the reader takes its fields from the matching character
 * positions.
 */
#include "samplerow.h"

#include "catalog.h"

#include <cmath>

// parseSampleTime() reads fields by their position in this layout, so the two must change
// together.
const char* const kSampleTimeFormat = "yyyy-MM-dd HH:mm:ss.zzz";

namespace {
constexpr int kShownDigits = 6;
constexpr int kFloatRoundTripDigits = 9;
} // namespace

QString sampleValueText(float value)
{
    return QString::number(value, 'g', kShownDigits);
}

QString sampleExactText(float value)
{
    // NaN is unequal to itself, so the comparison below could not recognise it.
    if (!std::isfinite(value))
        return QString::number(double(value));
    // 230.1f comes back from six digits as "230.1"; 1234567 needs seven, since six give
    // 1.23457e+06. Nine digits are enough for every float, so the last return needs no check.
    for (int digits = kShownDigits; digits < kFloatRoundTripDigits; ++digits) {
        const QString text = QString::number(double(value), 'g', digits);
        if (text.toFloat() == value)
            return text;
    }
    return QString::number(double(value), 'g', kFloatRoundTripDigits);
}

namespace {
// "yyyy-MM-dd HH:mm:ss" with an optional ".zzz"
bool parseSampleTime(const QString& text, QDate* date, QTime* time)
{
    const int n = int(text.size());
    // 19 characters without milliseconds, 23 with them. The length check also keeps the fixed
    // positions below inside the text.
    if (n != 19 && n != 23)
        return false;
    bool ok = true;
    auto digits = [&text, &ok](int at, int count) {
        int v = 0;
        for (int i = at; i < at + count; ++i) {
            const QChar c = text.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                // One bad character in any field leaves ok false for good, so a single test after
                // all the reads is enough.
                ok = false;
                return 0;
            }
            v = v * 10 + (c.unicode() - '0');
        }
        return v;
    };
    *date = QDate(digits(0, 4), digits(5, 2), digits(8, 2));
    const int h = digits(11, 2);
    const int m = digits(14, 2);
    const int s = digits(17, 2);
    const int ms = n == 23 ? digits(20, 3) : 0;
    if (!ok || !date->isValid() || h > 23 || m > 59 || s > 59)
        return false;
    *time = QTime(h, m, s, ms);
    return true;
}
} // namespace

QDateTime sampleDateTime(const QString& text)
{
    QDate date;
    QTime time;
    return parseSampleTime(text, &date, &time) ? QDateTime(date, time) : QDateTime();
}

qint64 sampleTimeMs(const QString& text)
{
    QDate date;
    QTime time;
    if (!parseSampleTime(text, &date, &time))
        return -1;
    // The local offset of a day is looked up once; rows of one day share it. A run
    // across a change of summer time takes the offset of the sample's own day start,
    // which is right but for the hour of the change.
    static thread_local QDate cachedDate;
    // The cached date starts out null and a parsed date is valid, so the first call on a thread
    // does the lookup. Each thread has its own pair and needs no lock.
    static thread_local qint64 cachedStart = 0;
    if (date != cachedDate) {
        cachedDate = date;
        cachedStart = QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch();
    }
    return cachedStart + time.msecsSinceStartOfDay();
}

QStringList sampleHeaders(const QVector<RegisterDef>& registers)
{
    QStringList headers{translate("时间")};
    for (const RegisterDef& r : registers)
        headers << (r.unit.isEmpty() ? translate(r.name) : QStringLiteral("%1 (%2)").arg(translate(r.name), r.unit));
    return headers;
}

// Register i lands in column i + 1, as in sampleHeaders(), so both must be given the same list in
// the same order.
QStringList buildSampleRow(const QDateTime& time, const QVector<RegisterDef>& registers,
                           const QHash<QString, float>& values)
{
    QStringList row;
    row.reserve(registers.size() + 1);
    row.append(time.toString(QString::fromLatin1(kSampleTimeFormat)));
    for (const RegisterDef& r : registers)
        row.append(sampleExactText(values.value(r.name, 0.0f)));
    return row;
}

TrendPoint trendPoint(const QVector<UnitPrefix>& metrics, int unit, const QHash<QString, float>& values)
{
    const QString prefix = unit >= 0 && unit < metrics.size() ? metrics.at(unit).prefix : QString();
    TrendPoint p;
    p.voltage = values.value(prefix + QStringLiteral("电压"), 0.0f);
    p.current = values.value(prefix + QStringLiteral("电流"), 0.0f);
    p.power = values.value(prefix + QStringLiteral("有功功率"), 0.0f);
    return p;
}
