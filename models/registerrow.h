#pragma once

#include "deviceprofile.h"

#include <initializer_list>

// One line of a model's register table as written in its source file (UTF-8 literals).
struct RegisterRow
{
    quint16 address;
    const char* name;
    const char* unit;
    const char* type;
    const char* range;
};

QVector<RegisterDef> toRegisterDefs(std::initializer_list<RegisterRow> rows, bool writable);
