/*
 * Keeps a meter's settings as 16-bit words keyed by register address and reads or writes them
 * again as named values. The constructor encodes one start value per definition, and those
 * addresses are from then on the whole set: later writes change words but add none. Access by name
 * goes through the list of definitions to an address and then to the same words, so both views
 * agree.
 */
#include "settingstore.h"

#include "rtuframe.h"

#include <QRegularExpression>

namespace {

// Must agree with the number of words the constructor stores for a type, since valueOf and
// setValueOf split and join by it.
int widthOf(const RegisterDef& def)
{
    return def.type == QStringLiteral("int") ? 1 : 2;
}

double alarmLimit(const QString& unit, bool upper)
{
    if (unit == QStringLiteral("V"))
        return upper ? 264.0 : 196.0;
    if (unit == QStringLiteral("A"))
        return upper ? 20.0 : 0.0;
    if (unit == QStringLiteral("Hz"))
        return upper ? 52.0 : 48.0;
    if (unit == QStringLiteral("%"))
        return upper ? 10.0 : 0.0;
    if (unit.isEmpty())
        return upper ? 1.0 : 0.5;
    return upper ? 4600.0 : 0.0;   // W, VA, Var
}

} // namespace

SettingStore::SettingStore(const QVector<RegisterDef>& settings, quint32 logIntervalSeconds)
    : m_settings(settings)
{
    for (const RegisterDef& def : settings) {
        const double v = defaultValue(def, logIntervalSeconds);
        RegisterVector words;
        if (def.type == QStringLiteral("float"))
            words = floatToRegisters(float(v));
        else if (def.type == QStringLiteral("ulong"))
            words = uint32ToRegisters(quint32(v));
        else
            words = wordToRegisters(quint16(qint16(v)));
        for (int k = 0; k < words.size(); ++k)
            m_words.insert(quint16(def.address + k), words.at(k));
    }
}

double SettingStore::defaultValue(const RegisterDef& def, quint32 logIntervalSeconds)
{
    const QString& n = def.name;
    if (def.type == QStringLiteral("float")) {
        if (n.contains(QStringLiteral("上限")))
            return alarmLimit(def.unit, true);
        if (n.contains(QStringLiteral("下限")))
            return alarmLimit(def.unit, false);
        return 1.0;   // ratios and sensor factors
    }
    // The two longer prefixes have to be tested before the bare 数据记录, which both also start with;
    // after it, the interval would start at 0.
    if (n.startsWith(QStringLiteral("数据记录间隔")))
        return logIntervalSeconds;
    if (n.startsWith(QStringLiteral("数据记录模式")))
        return 1;   // circular, so a long run keeps logging
    if (n.startsWith(QStringLiteral("数据记录")))
        return 0;   // the switch: not logging
    if (n == QStringLiteral("积分") || n == QStringLiteral("积分控制开关"))
        return 1;   // integrating since power-on
    // Otherwise the first value that the remark names: "0(关)、1(开)" gives 0,
    // "2(0.1s)~9(20s)" gives 2, "1~9999" gives 1.
    static const QRegularExpression firstNumber(QStringLiteral("^\\s*(\\d+)"));
    const QRegularExpressionMatch m = firstNumber.match(def.range);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

bool SettingStore::contains(quint16 address) const
{
    return m_words.contains(address);
}

quint16 SettingStore::word(quint16 address) const
{
    return m_words.value(address, 0);
}

void SettingStore::setWord(quint16 address, quint16 value)
{
    // An address without a setting is ignored, so a write cannot enlarge the set that contains()
    // reports.
    if (m_words.contains(address))
        m_words.insert(address, value);
}

int SettingStore::addressOf(const QString& name) const
{
    for (const RegisterDef& def : m_settings)
        if (def.name == name)
            return def.address;
    return -1;
}

// An int is sign-extended, so the word 0xFFFF gives 0xFFFFFFFF. Other types join two words, high
// word first: 0x0001 and 0x0002 give 65538. A float comes back as its raw words, not as a number.
quint32 SettingStore::valueOf(const QString& name) const
{
    for (const RegisterDef& def : m_settings) {
        if (def.name != name)
            continue;
        if (widthOf(def) == 1)
            return quint32(qint32(qint16(word(def.address))));
        return quint32(word(def.address)) << 16 | word(quint16(def.address + 1));
    }
    return 0;
}

// Writes the first setting of that name in the word order valueOf reads. An int keeps only the low
// 16 bits of value; an unknown name changes nothing.
void SettingStore::setValueOf(const QString& name, quint32 value)
{
    for (const RegisterDef& def : m_settings) {
        if (def.name != name)
            continue;
        if (widthOf(def) == 1) {
            setWord(def.address, quint16(value));
        } else {
            setWord(def.address, quint16(value >> 16));
            setWord(quint16(def.address + 1), quint16(value));
        }
        return;
    }
}
