#pragma once

#include "livesignal.h"

#include <QString>

// Index of the Σ unit in the unit numbering used by the register names below.
constexpr int kSigmaUnit = 3;

// Splits a register or record field name into its unit (0..2 for "第1单元".."第3单元",
// kSigmaUnit for "Σ单元", -1 without prefix) and the value name that follows.
QString splitUnitPrefix(const QString& name, int* unit);

// The value that a meter shows under a value name ("电压", "总有功电能",
// "3次电流谐波比率", …). False for names the meter does not know.
bool unitValueByName(const UnitState& state, const QString& valueName, double* value);
