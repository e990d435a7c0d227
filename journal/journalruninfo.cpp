/*
 * Keeps the names and order of the info columns in one place, so that the SQL text, the bound
 * values and the columns read back agree.
 */
#include "journalruninfo.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace JournalRunInfo {

QStringList columns()
{
    return {QStringLiteral("info_device"), QStringLiteral("info_serial"), QStringLiteral("info_operator"),
            QStringLiteral("info_note")};
}

QString columnList()
{
    return columns().join(QStringLiteral(", "));
}

// Appends one value per field after those already bound, so columnList() must stand last in the
// INSERT and info.values() must follow the order of columns().
void bind(QSqlQuery& query, const RunInfo& info)
{
    // NOT NULL columns: a null QString would bind as NULL.
    for (const QString& text : info.values())
        query.addBindValue(text.isNull() ? QStringLiteral("") : text);
}

RunInfo read(const QSqlQuery& query, int first)
{
    QStringList texts;
    for (int i = 0; i < columns().size(); ++i)
        texts << query.value(first + i).toString();
    return RunInfo::fromValues(texts);
}

bool present(const QSqlRecord& record)
{
    for (const QString& column : columns()) {
        if (!record.contains(column))
            return false;
    }
    return true;
}

} // namespace JournalRunInfo
