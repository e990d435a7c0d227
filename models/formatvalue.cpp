#include "formatvalue.h"

#include <cmath>

namespace {
constexpr float kZeroThreshold = 1e-5f;
constexpr float kThousand = 1000.0f;
constexpr float kOne = 1.0f;
constexpr int kDecimalsLarge = 3;
constexpr int kDecimalsMedium = 4;
constexpr int kSignificantSmall = 6;
} // namespace

QString formatValue(float v)
{
    const float magnitude = std::fabs(v);
    // QString::number ignores the default locale, unlike printf after setlocale().
    if (magnitude <= kZeroThreshold)
        return QStringLiteral("0.000");
    if (magnitude >= kThousand)
        return QString::number(double(v), 'f', kDecimalsLarge);
    if (magnitude >= kOne)
        return QString::number(double(v), 'f', kDecimalsMedium);
    return QString::number(double(v), 'g', kSignificantSmall);
}
