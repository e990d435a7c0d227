/*
 * Carries the texts describing a test run between the stored settings, a readable summary and the
 * name of an export file. The labels, the values and the settings keys share one field order, so a
 * new field has to go in at the same place in each. Loading trims and shortens the texts through
 * cleaned(); saving stores them as they are.
 */
#include "runinfo.h"

#include "catalog.h"

#include <QRegularExpression>
#include <QSettings>

namespace {

// Characters per part of a file name tag: two parts of CJK text stay far below the
// 255 bytes a file name may have.
constexpr int kTagPartLength = 24;

// The program's settings store (the window's and the command-line tool's).
const char* const kSettingsOrganization = "岚拓仪器";
const char* const kSettingsApplication = "LantuoHMI";
const char* const kSettingsGroup = "runInfo";
// In the order of values(): save() picks the key by the value's index, so there must be a key for
// each value.
const char* const kSettingsKeys[] = {"device", "serial", "operator", "note"};

// The length counts UTF-16 units. With a limit of 24, a surrogate pair at units 24 and 25 is
// dropped whole and 23 units remain.
QString cut(const QString& text, int length)
{
    if (text.size() <= length)
        return text;
    QString part = text.left(length);
    // Never half of a character outside the basic plane.
    if (part.at(part.size() - 1).isHighSurrogate())
        part.chop(1);
    return part;
}

// Makes a text fit for a file name: "A/B  1." becomes "A_B 1". The result may be empty, for
// instance for "...".
QString fileNamePart(const QString& text)
{
    QString part;
    part.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Windows refuses these; / separates paths everywhere; controls are refused or trouble.
        if (u < 0x20 || u == 0x7f || QStringLiteral("/\\:*?\"<>|").contains(c))
            part += QLatin1Char('_');
        else
            part += c;
    }
    static const QRegularExpression space(QStringLiteral("\\s+"));
    part.replace(space, QStringLiteral(" "));
    // Trimmed again after the cut, which may fall just behind a space.
    part = cut(part.trimmed(), kTagPartLength).trimmed();
    // A part of dots only would read as "." or ".." between underscores.
    static const QRegularExpression endDots(QStringLiteral("^[. ]+|[. ]+$"));
    part.remove(endDots);
    return part;
}

} // namespace

bool RunInfo::isEmpty() const
{
    return device.trimmed().isEmpty() && serial.trimmed().isEmpty() && operatorName.trimmed().isEmpty()
        && note.trimmed().isEmpty();
}

// Trimming comes before cutting, so that leading blanks do not use up the limit.
RunInfo RunInfo::cleaned() const
{
    RunInfo c;
    c.device = cut(device.trimmed(), MaxFieldLength);
    c.serial = cut(serial.trimmed(), MaxFieldLength);
    c.operatorName = cut(operatorName.trimmed(), MaxFieldLength);
    c.note = cut(note.trimmed(), MaxNoteLength);
    return c;
}

// The texts are compared untrimmed: "A" and "A " differ.
bool RunInfo::operator==(const RunInfo& other) const
{
    return values() == other.values();
}

QStringList RunInfo::labels()
{
    return {QStringLiteral("被测设备"), QStringLiteral("序列号"), QStringLiteral("操作员"), QStringLiteral("备注")};
}

QStringList RunInfo::values() const
{
    return {device, serial, operatorName, note};
}

// value() gives an empty text past the end, so a list that is too short leaves the remaining
// fields empty.
RunInfo RunInfo::fromValues(const QStringList& values)
{
    RunInfo info;
    info.device = values.value(0);
    info.serial = values.value(1);
    info.operatorName = values.value(2);
    info.note = values.value(3);
    return info;
}

QString RunInfo::summary() const
{
    const QStringList names = labels();
    const QStringList texts = values();
    QStringList parts;
    for (int i = 0; i < names.size(); ++i) {
        if (!texts.at(i).trimmed().isEmpty())
            parts << translate(names.at(i)) + QStringLiteral(": ") + texts.at(i);
    }
    return parts.join(QStringLiteral("; "));
}

// Empty parts are left out, so no stray underscore appears; with both empty the tag is empty too.
QString RunInfo::fileNameTag() const
{
    QStringList parts;
    for (const QString& field : {device, serial}) {
        const QString part = fileNamePart(field);
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char('_'));
}

QString RunInfo::exportFileName(const QString& pattern, const QDateTime& when, const QString& tag)
{
    const QString stamp = when.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // The pattern needs a %1. Pattern "log_%1.csv" with tag "M1_007" gives "log_M1_007_", the
    // 15-character stamp and ".csv".
    return pattern.arg(tag.isEmpty() ? stamp : tag + QLatin1Char('_') + stamp);
}

RunInfo RunInfo::fromSettings()
{
    QSettings s(QString::fromUtf8(kSettingsOrganization), QString::fromUtf8(kSettingsApplication));
    s.beginGroup(QLatin1String(kSettingsGroup));
    QStringList texts;
    for (const char* key : kSettingsKeys)
        texts << s.value(QLatin1String(key)).toString();
    // A key that was never stored reads as an empty text.
    return fromValues(texts).cleaned();
}

void RunInfo::save() const
{
    QSettings s(QString::fromUtf8(kSettingsOrganization), QString::fromUtf8(kSettingsApplication));
    s.beginGroup(QLatin1String(kSettingsGroup));
    const QStringList texts = values();
    // Empty texts are written as well, so a cleared field replaces the one stored before.
    for (int i = 0; i < texts.size(); ++i)
        s.setValue(QLatin1String(kSettingsKeys[i]), texts.at(i));
}
