#pragma once

#include "deviceprofile.h"
#include "rtuframe.h"

#include <QString>
#include <memory>

// How the parameter table turns a setting's register words into text and typed text
// into register words, by the setting's type.
namespace ParamCodec {

// The setting at that address; an address the list does not know is taken as a float.
RegisterDef definition(const std::shared_ptr<DeviceProfile>& profile, quint16 addr);
bool isTwoWordType(const QString& type);
// Display text: a float with 6 significant digits, integers in decimal.
QString format(const QString& type, const RegisterVector& regs);
// The same value without rounding: the shortest text that reads back as the same float.
QString exactText(const QString& type, const RegisterVector& regs);
// Empty result when the text does not parse as the register's type.
RegisterVector encode(const QString& type, const QString& valueStr);

} // namespace ParamCodec
