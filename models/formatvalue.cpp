#include "formatvalue.h"

#include <charconv>
#include <cmath>

namespace {
constexpr float kZeroThreshold = 1e-5f;
constexpr float kThousand = 1000.0f;
constexpr float kOne = 1.0f;
constexpr int kDecimalsLarge = 3;
constexpr int kDecimalsMedium = 4;
constexpr int kSignificantSmall = 6;
// Room for the largest float in fixed notation with its decimals and sign.
constexpr int kBufferSize = 64;

// std::to_chars formats exactly as printf does in the C locale (exact binary ties to
// even, as the C library rounds them), but never follows setlocale(), which Qt calls
// at start-up.
QString printfText(double v, std::chars_format format, int precision)
{
    char buffer[kBufferSize];
    const std::to_chars_result r = std::to_chars(buffer, buffer + kBufferSize, v, format, precision);
    if (r.ec != std::errc())
        return QString::number(v, format == std::chars_format::fixed ? 'f' : 'g', precision);
    return QString::fromLatin1(buffer, int(r.ptr - buffer));
}
} // namespace

QString formatValue(float v)
{
    const float magnitude = std::fabs(v);
    if (magnitude <= kZeroThreshold)
        return QStringLiteral("0.000");
    if (magnitude >= kThousand)
        return printfText(double(v), std::chars_format::fixed, kDecimalsLarge);
    if (magnitude >= kOne)
        return printfText(double(v), std::chars_format::fixed, kDecimalsMedium);
    return printfText(double(v), std::chars_format::general, kSignificantSmall);
}
