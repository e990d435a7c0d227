/*
 * Holds the text forms the journal stores and shows, and reads its configuration from the
 * settings. Lists of texts go out as compact JSON and come back by a fast path that only slices
 * the text, or by the JSON parser when an escape or another layout rules that out. Both paths must
 * give the same items for whatever encodeList writes.
 */
#include "journalconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

QString JournalConfig::describe() const
{
    if (backend == Backend::Sqlite)
        return QStringLiteral("SQLite %1").arg(sqlitePath);
    // All four values are filled in by one arg() call, so a "%1" inside a user or database name is
    // not replaced in turn.
    return QStringLiteral("PostgreSQL %1@%2:%3/%4").arg(user, host, QString::number(port), database);
}

namespace JournalText {

QString encodeList(const QStringList& list)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

bool listItems(const QString& text, QVector<QStringView>* items)
{
    items->clear();
    const QStringView all(text);
    // The empty list is handled here because the checks below expect at least one quoted item.
    if (all == QLatin1String("[]"))
        return true;
    // What encodeList writes: ["a","b",...]. Without a backslash no item holds a quote,
    // so the separators are plain; anything else goes through the JSON reader.
    if (all.size() < 4 || !all.startsWith(QLatin1String("[\"")) || !all.endsWith(QLatin1String("\"]"))
        || text.contains(QLatin1Char('\\')))
        return false;
    const QStringView inner = all.mid(2, all.size() - 4);
    qsizetype from = 0;
    for (;;) {
        // For ["a","b"] the inner text is a","b: the separator is found at 1, the item "a" is cut
        // off, and the search goes on at 4 with "b".
        const qsizetype at = inner.indexOf(QLatin1String("\",\""), from);
        if (at < 0) {
            items->append(inner.mid(from));
            return true;
        }
        items->append(inner.mid(from, at - from));
        from = at + 3;
    }
}

QStringList decodeList(const QString& text)
{
    QVector<QStringView> items;
    if (listItems(text, &items)) {
        QStringList fast;
        fast.reserve(items.size());
        // The views point into text, so each item is copied before it leaves this function.
        for (const QStringView& item : std::as_const(items))
            fast << item.toString();
        return fast;
    }
    QStringList list;
    // Text that is no JSON array gives an empty list, and an element that is no string becomes an
    // empty text, which keeps later items at their index.
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    list.reserve(array.size());
    for (const QJsonValue& v : array)
        list << v.toString();
    return list;
}

QDateTime rowTime(const QString& text)
{
    // fromString must match the whole text, so a row time without milliseconds fails the first
    // format and is taken by the second.
    for (const QString& format : {QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd HH:mm:ss")}) {
        const QDateTime t = QDateTime::fromString(text, format);
        if (t.isValid())
            return t;
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

} // namespace JournalText
JournalConfig journalConfigFromSettings(bool* enabled)
{
    constexpr int kDefaultPostgresPort = 5432;
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    s.beginGroup(QStringLiteral("journal"));
    *enabled = s.value(QStringLiteral("enabled"), true).toBool();
    JournalConfig config;
    // Only the exact text "postgres" selects the server; a missing or different value means
    // SQLite.
    if (s.value(QStringLiteral("backend")).toString() == QLatin1String("postgres")) {
        config.backend = JournalConfig::Backend::Postgres;
        config.host = s.value(QStringLiteral("host"), QStringLiteral("127.0.0.1")).toString();
        config.port = s.value(QStringLiteral("port"), kDefaultPostgresPort).toInt();
        config.database = s.value(QStringLiteral("database"), QStringLiteral("lantuo")).toString();
        config.user = s.value(QStringLiteral("user")).toString();
        // No password here: libpq takes it from the user's ~/.pgpass.
    } else {
        config.sqlitePath = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                .filePath(QStringLiteral("journal.sqlite"));
    }
    return config;
}
