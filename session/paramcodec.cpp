#include "paramcodec.h"

#include <cmath>

namespace ParamCodec {
namespace {
constexpr int kFloatDisplayDigits = 6;
// Nine significant digits always identify a single-precision value.
constexpr int kFloatMaxDigits = 9;
} // namespace

RegisterDef definition(const std::shared_ptr<DeviceProfile>& profile, quint16 addr)
{
    if (profile) {
        const QVector<RegisterDef> regs = profile->paramRegisters();
        for (const RegisterDef& r : regs) {
            if (r.address == addr)
                return r;
        }
    }
    RegisterDef unknown;
    unknown.address = addr;
    unknown.type = QStringLiteral("float");
    return unknown;
}

bool isTwoWordType(const QString& type)
{
    return type == QLatin1String("float") || type == QLatin1String("ulong");
}

QString format(const QString& type, const RegisterVector& regs)
{
    if (type == QLatin1String("float"))
        return QString::number(double(registerFloat(regs, 0)), 'g', kFloatDisplayDigits);
    if (type == QLatin1String("ulong"))
        return QString::number(registerUInt32(regs, 0));
    return QString::number(qint16(registerWord(regs, 0)));
}

QString exactText(const QString& type, const RegisterVector& regs)
{
    if (type != QLatin1String("float"))
        return format(type, regs);
    const float v = registerFloat(regs, 0);
    QString text;
    for (int digits = kFloatDisplayDigits; digits <= kFloatMaxDigits; ++digits) {
        text = QString::number(double(v), 'g', digits);
        if (text.toFloat() == v)
            break;
    }
    return text;
}

RegisterVector encode(const QString& type, const QString& valueStr)
{
    const QString text = valueStr.trimmed();
    bool ok = false;
    if (type == QLatin1String("float")) {
        const float v = text.toFloat(&ok);
        // A NaN or infinite setting is nothing an operator means to send to a meter.
        if (!ok || !std::isfinite(v))
            return {};
        return floatToRegisters(v);
    }
    if (type == QLatin1String("ulong")) {
        if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')))
            return {};
        const quint32 v = text.toUInt(&ok, 10);
        return ok ? uint32ToRegisters(v) : RegisterVector();
    }
    const qint32 v = text.toInt(&ok, 10);
    return ok ? wordToRegisters(quint16(quint32(v) & 0xFFFFu)) : RegisterVector();
}

} // namespace ParamCodec
