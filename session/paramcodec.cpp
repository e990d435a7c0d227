/*
 * Converts register words to text and typed text to register words, by the type in a RegisterDef.
 * Floats and "ulong" take two words; any other type takes one, unsigned for "uint" and bitmaps and
 * signed otherwise. encode, refusal and numericValue share parseInteger, and the first two also
 * wordRange, so acceptance and explanation rest on the same limits. withinTypeRange is a second,
 * narrower check for signed words, made apart from encode. Nothing is stored between calls.
 */
#include "paramcodec.h"

#include "catalog.h"

#include <cmath>

namespace ParamCodec {
namespace {
constexpr int kFloatDisplayDigits = 6;
// Nine significant digits always identify a single-precision value.
constexpr int kFloatMaxDigits = 9;
constexpr qint64 kSignedWordMin = -32768;
constexpr qint64 kSignedWordMax = 32767;
constexpr qint64 kWordMax = 0xFFFF;
constexpr qint64 kLongMax = 0xFFFFFFFFLL;

bool isUnsignedWord(const RegisterDef& def)
{
    return def.type == QLatin1String("uint") || isBitmap(def);
}

// An integer text as typed: decimal with an optional sign, or 0x hexadecimal where allowed.
bool parseInteger(const QString& text, bool hexAllowed, qint64* value)
{
    bool ok = false;
    if (hexAllowed && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = text.mid(2);
        // toLongLong takes a sign of its own, so without this check "0x-1" would parse as -1.
        if (digits.isEmpty() || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
            return false;
        *value = digits.toLongLong(&ok, 16);
        return ok;
    }
    *value = text.toLongLong(&ok, 10);
    // Empty text and numbers beyond 64 bits also end here with ok false.
    return ok;
}

// The range the register's words can carry as typed; false for a float.
bool wordRange(const RegisterDef& def, qint64* low, qint64* high)
{
    // Returns with low and high untouched, so callers must not use them for a float.
    if (def.type == QLatin1String("float"))
        return false;
    if (def.type == QLatin1String("ulong")) {
        *low = 0;
        *high = kLongMax;
    } else if (isUnsignedWord(def)) {
        *low = 0;
        *high = kWordMax;
    } else {
        // The 16-bit pattern of either reading: -1 and 65535 both write 0xFFFF.
        *low = kSignedWordMin;
        *high = kWordMax;
    }
    return true;
}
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
    // The fallback carries the address asked for, so the caller always gets a usable definition
    // and needs no null check.
    RegisterDef unknown;
    unknown.address = addr;
    unknown.type = QStringLiteral("float");
    return unknown;
}

bool isTwoWordType(const QString& type)
{
    return type == QLatin1String("float") || type == QLatin1String("ulong");
}

bool isBitmap(const RegisterDef& def)
{
    // Two-word types are ruled out first because the bitmap paths read and write a single word.
    return def.type != QLatin1String("float") && def.type != QLatin1String("ulong")
        && def.range.startsWith(QStringLiteral("16位位图"));
}

QString format(const QString& type, const RegisterVector& regs)
{
    // Six digits can round: 1234567 is shown as 1.23457e+06. exactText is the one to use where the
    // value must survive.
    if (type == QLatin1String("float"))
        return QString::number(double(registerFloat(regs, 0)), 'g', kFloatDisplayDigits);
    if (type == QLatin1String("ulong"))
        return QString::number(registerUInt32(regs, 0));
    if (type == QLatin1String("uint"))
        return QString::number(registerWord(regs, 0));
    // The cast brings back the sign: the word 0xFFFF reads as -1.
    return QString::number(qint16(registerWord(regs, 0)));
}

QString format(const RegisterDef& def, const RegisterVector& regs)
{
    // Going by type alone would show a bitmap of a signed type as negative: 0x8000 must read
    // 32768, not -32768.
    return isBitmap(def) ? QString::number(registerWord(regs, 0)) : format(def.type, regs);
}

QString exactText(const QString& type, const RegisterVector& regs)
{
    if (type != QLatin1String("float"))
        return format(type, regs);
    const float v = registerFloat(regs, 0);
    QString text;
    // Digits are added until the text parses back to the same float. 16777216 gives 1.67772e+07 at
    // six digits and 1.677722e+07 at seven, both other values, and stops at eight with 16777216. A
    // NaN equals nothing, so it runs through to nine digits.
    for (int digits = kFloatDisplayDigits; digits <= kFloatMaxDigits; ++digits) {
        text = QString::number(double(v), 'g', digits);
        if (text.toFloat() == v)
            break;
    }
    return text;
}

QString exactText(const RegisterDef& def, const RegisterVector& regs)
{
    return isBitmap(def) ? format(def, regs) : exactText(def.type, regs);
}

RegisterVector encode(const RegisterDef& def, const QString& valueStr)
{
    const QString text = valueStr.trimmed();
    if (def.type == QLatin1String("float")) {
        bool ok = false;
        const float v = text.toFloat(&ok);
        // A NaN or infinite setting is nothing an operator means to send to a meter.
        if (!ok || !std::isfinite(v))
            return {};
        return floatToRegisters(v);
    }
    qint64 low = 0;
    qint64 high = 0;
    // The result can be ignored: floats have returned above, so both limits are set.
    wordRange(def, &low, &high);
    qint64 v = 0;
    // An unsigned register takes no sign, not even "+".
    if (low == 0 && (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))))
        return {};
    if (!parseInteger(text, isBitmap(def), &v) || v < low || v > high)
        return {};
    if (def.type == QLatin1String("ulong"))
        return uint32ToRegisters(quint32(v));
    // Masking the two's complement keeps the low 16 bits: -1 becomes 0xFFFF and -32768 becomes
    // 0x8000.
    return wordToRegisters(quint16(quint64(v) & kWordMax));
}

// A bare type has no range text to mark a bitmap, so hexadecimal input is refused here.
RegisterVector encode(const QString& type, const QString& valueStr)
{
    RegisterDef def;
    def.type = type;
    return encode(def, valueStr);
}

QString refusal(const RegisterDef& def, const QString& valueStr)
{
    qint64 low = 0;
    qint64 high = 0;
    qint64 v = 0;
    const QString text = valueStr.trimmed();
    // The range is named only when the text is a number that misses it: 70000 for a signed word
    // gets "-32768~65535". Text such as "abc", or "+5" for an unsigned register, gets the general
    // message below.
    if (wordRange(def, &low, &high) && parseInteger(text, isBitmap(def), &v) && (v < low || v > high))
        return translate("值 %1 超出寄存器能存的范围 %2~%3").arg(text).arg(low).arg(high);
    return translate("无法解析值: %1").arg(valueStr);
}

QString typeRangeText(const RegisterDef& def)
{
    // For these types the word range and the type range agree, so encode's check is enough.
    if (def.type == QLatin1String("float") || def.type == QLatin1String("ulong") || isUnsignedWord(def))
        return QString();
    return QStringLiteral("%1~%2").arg(kSignedWordMin).arg(kSignedWordMax);
}

double numericValue(const RegisterDef& def, const QString& valueStr)
{
    const QString text = valueStr.trimmed();
    if (def.type == QLatin1String("float"))
        return text.toDouble();
    qint64 v = 0;
    parseInteger(text, isBitmap(def), &v);
    return double(v);
}

bool withinTypeRange(const RegisterDef& def, double value)
{
    if (typeRangeText(def).isEmpty())
        return true;
    // 40000 passes encode for a signed word but fails here, because it would read back as 40000 -
    // 65536 = -25536.
    return value >= double(kSignedWordMin) && value <= double(kSignedWordMax);
}

} // namespace ParamCodec
