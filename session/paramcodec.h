#pragma once

#include "deviceprofile.h"
#include "rtuframe.h"

#include <QString>
#include <memory>

// How the parameter table turns a setting's register words into text and typed text
// into register words, by the setting's type. Every write goes through encode(), so a
// value the register cannot hold as typed never reaches a meter.
namespace ParamCodec {

// The setting at that address; an address the list does not know is taken as a float.
RegisterDef definition(const std::shared_ptr<DeviceProfile>& profile, quint16 addr);
bool isTwoWordType(const QString& type);
// A setting of sixteen flag bits ("16位位图,1=屏蔽"): 0 to 65535, decimal or 0x hexadecimal.
bool isBitmap(const RegisterDef& def);

// Display text: a float with 6 significant digits, integers in decimal (a bitmap and a
// "uint" unsigned, an "int" signed).
QString format(const QString& type, const RegisterVector& regs);
QString format(const RegisterDef& def, const RegisterVector& regs);
// The same value without rounding: the shortest text that reads back as the same float.
QString exactText(const QString& type, const RegisterVector& regs);
QString exactText(const RegisterDef& def, const RegisterVector& regs);

// The words for a typed text; empty when the text is no value of the register: not a
// number, not finite, or beyond what its words hold as typed (an "int" outside
// -32768..65535, a "uint" or bitmap outside 0..65535, a "ulong" outside 0..4294967295).
RegisterVector encode(const RegisterDef& def, const QString& valueStr);
RegisterVector encode(const QString& type, const QString& valueStr);
// Why encode() refuses the text, translated: "无法解析值: %1" or the range it misses.
QString refusal(const RegisterDef& def, const QString& valueStr);

// The range the register's type gives its values, where the words could hold more: an
// "int" reads back signed, so 32768..65535 would come back negative. Empty when the
// type has no such range.
QString typeRangeText(const RegisterDef& def);
// The typed value as a number (hexadecimal for a bitmap); valid only after encode()
// accepted the text.
double numericValue(const RegisterDef& def, const QString& valueStr);
bool withinTypeRange(const RegisterDef& def, double value);

} // namespace ParamCodec
