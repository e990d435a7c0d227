/*
 * Turns a model's UTF-8 register rows into RegisterDef values in row order; the one writable flag
 * covers the whole table, so read-only and writable registers need separate calls.
 */
#include "registerrow.h"

QVector<RegisterDef> toRegisterDefs(std::initializer_list<RegisterRow> rows, bool writable)
{
    QVector<RegisterDef> defs;
    defs.reserve(int(rows.size()));
    for (const RegisterRow& row : rows) {
        RegisterDef def;
        def.address = row.address;
        def.name = QString::fromUtf8(row.name);
        def.unit = QString::fromUtf8(row.unit);
        def.type = QString::fromUtf8(row.type);
        def.writable = writable;
        def.range = QString::fromUtf8(row.range);
        defs.append(def);
    }
    return defs;
}
