#include "clioutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

QString csvLine(const QStringList& fields)
{
    QStringList out;
    out.reserve(fields.size());
    for (const QString& f : fields) {
        if (f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"')) || f.contains(QLatin1Char('\n'))
            || f.contains(QLatin1Char('\r')) || f.startsWith(QLatin1Char(' ')) || f.endsWith(QLatin1Char(' '))) {
            QString q = f;
            q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            out << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            out << f;
        }
    }
    return out.join(QLatin1Char(','));
}

namespace {
// A JSON value as text, strings quoted and escaped as the JSON writer does.
QString jsonText(const QJsonValue& v)
{
    const QByteArray array = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}
} // namespace

QString jsonLine(const QVector<QPair<QString, QJsonValue>>& members)
{
    // Keys in the given order (a JSON object of Qt's would sort them).
    QStringList out;
    for (const auto& m : members)
        out << jsonText(m.first) + QLatin1Char(':') + jsonText(m.second);
    return QLatin1Char('{') + out.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString jsonRowLine(const QStringList& headers, const QStringList& row)
{
    // A JSON number is written only for a text that is one already, so the digits stay
    // those of the row (no round trip through a double).
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    QStringList members;
    for (int i = 0; i < headers.size() && i < row.size(); ++i) {
        const QString& v = row.at(i);
        members << jsonText(headers.at(i)) + QLatin1Char(':') + (i > 0 && number.match(v).hasMatch() ? v : jsonText(v));
    }
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

QStringList terminalLines(const QStringList& names, const QStringList& values, const QStringList& units)
{
    int nameWidth = 0;
    int valueWidth = 0;
    for (const QString& n : names)
        nameWidth = qMax(nameWidth, n.size());
    for (const QString& v : values)
        valueWidth = qMax(valueWidth, v.size());
    QStringList lines;
    for (int i = 0; i < names.size(); ++i) {
        QString line = QStringLiteral("  ") + names.at(i).leftJustified(nameWidth) + QStringLiteral("  ")
                       + values.value(i).rightJustified(valueWidth);
        if (!units.value(i).isEmpty())
            line += QLatin1Char(' ') + units.value(i);
        lines << line;
    }
    return lines;
}
