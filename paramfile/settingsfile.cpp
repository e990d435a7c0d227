/*
 * Turns a meter's settings into indented JSON and back, and moves that text to and from disk.
 * Saving writes the result of toJson to a temporary file that takes the target's place on commit.
 * Loading checks the kind and size of the file first, then hands the bytes to fromJson, which
 * checks each field before giving out a result. Failures return false and put a reason in *error,
 * which may be null.
 */
#include "settingsfile.h"

#include "catalog.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QSet>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// A settings table is a few kilobytes; anything far larger is no such file.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

// These keys are shared by toJson and fromJson, so renaming one makes files saved earlier fail to
// load or lose their names.
const QString kFormat = QStringLiteral("format");
const QString kVersion = QStringLiteral("version");
const QString kModel = QStringLiteral("model");
const QString kSettings = QStringLiteral("settings");
const QString kAddress = QStringLiteral("address");
const QString kName = QStringLiteral("name");
const QString kType = QStringLiteral("type");
const QString kValue = QStringLiteral("value");

// Four hex digits at least, so 66 becomes "0x0042". toUpper also raises the prefix, which is why
// it is put back: "0xabcd" turns into "0XABCD" and then "0xABCD".
QString addressText(quint16 address)
{
    return QStringLiteral("0x%1").arg(address, 4, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

// The prefix may be in either case and leading zeros are optional: "0x42" and " 0X0042 " both give
// 66. On failure *address is left alone.
bool parseAddress(const QJsonValue& v, quint16* address)
{
    if (!v.isString())
        return false;
    const QString text = v.toString().trimmed();
    if (!text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || text.size() < 3)
        return false;
    bool ok = false;
    // Read into a wider type first, so that 0x10000 is refused here instead of being cut to 0 by
    // the cast to quint16.
    const uint n = text.mid(2).toUInt(&ok, 16);
    if (!ok || n > 0xFFFF)
        return false;
    *address = quint16(n);
    return true;
}

bool knownType(const QString& type)
{
    return type == QLatin1String("float") || type == QLatin1String("ulong") || type == QLatin1String("int");
}
} // namespace

const char* SettingsFile::formatName()
{
    return "lantuo-meter-settings";
}

QByteArray SettingsFile::toJson() const
{
    QJsonArray list;
    for (const Entry& e : settings) {
        QJsonObject o;
        o.insert(kAddress, addressText(e.address));
        o.insert(kName, e.name);
        o.insert(kType, e.type);
        // Null keeps a row that held no value apart from one whose value is an empty text.
        o.insert(kValue, e.hasValue ? QJsonValue(e.value) : QJsonValue(QJsonValue::Null));
        list.append(o);
    }
    // QJsonObject keeps its keys sorted, so the order of the inserts does not show in the file;
    // the order of the settings list does.
    QJsonObject root;
    root.insert(kFormat, QString::fromLatin1(formatName()));
    root.insert(kVersion, Version);
    root.insert(kModel, model);
    root.insert(kSettings, list);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool SettingsFile::fromJson(const QByteArray& json, SettingsFile* out, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(translate("不是有效的 JSON: %1 (第 %2 字节)").arg(parseError.errorString()).arg(parseError.offset));
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(kFormat).toString() != QLatin1String(formatName()))
        return fail(translate("不是参数设置文件"));
    const QJsonValue version = root.value(kVersion);
    // Compared as a double: 1 passes, while 1.5 and the string "1" are refused.
    if (!version.isDouble() || version.toDouble() != Version)
        return fail(translate("文件版本不受支持: %1").arg(version.toVariant().toString()));
    const QJsonValue model = root.value(kModel);
    if (!model.isString() || model.toString().trimmed().isEmpty())
        return fail(translate("文件里缺少型号"));
    const QJsonValue list = root.value(kSettings);
    if (!list.isArray())
        return fail(translate("文件里缺少参数列表"));

    // Filled on the side and copied to *out only after the last entry has passed, so a bad entry
    // halfway leaves the caller's data whole.
    SettingsFile file;
    file.model = model.toString();
    QSet<quint16> seen;
    const QJsonArray entries = list.toArray();
    for (int i = 0; i < entries.size(); ++i) {
        const QJsonObject o = entries.at(i).toObject();
        const int number = i + 1;
        if (!entries.at(i).isObject())
            return fail(translate("第 %1 项不是对象").arg(number));
        Entry e;
        if (!parseAddress(o.value(kAddress), &e.address))
            return fail(translate("第 %1 项的「%2」无效").arg(number).arg(kAddress));
        // Compared as numbers, not as texts: "0x42" after "0x0042" is a duplicate.
        if (seen.contains(e.address))
            return fail(translate("第 %1 项: 地址 %2 重复").arg(number).arg(addressText(e.address)));
        seen.insert(e.address);
        e.type = o.value(kType).toString();
        if (!knownType(e.type))
            return fail(translate("第 %1 项的「%2」无效").arg(number).arg(kType));
        const QJsonValue name = o.value(kName);
        // A missing name is accepted and becomes empty; a null or a number in its place is not.
        if (!name.isString() && !name.isUndefined())
            return fail(translate("第 %1 项的「%2」无效").arg(number).arg(kName));
        e.name = name.toString();
        const QJsonValue value = o.value(kValue);
        if (value.isString()) {
            e.hasValue = true;
            e.value = value.toString();
        } else if (!value.isNull()) {
            // Null leaves hasValue false. A missing key is undefined rather than null, so it ends
            // here, as does a bare number such as 1.
            return fail(translate("第 %1 项的「%2」无效").arg(number).arg(kValue));
        }
        file.settings.append(e);
    }
    *out = file;
    return true;
}

bool SettingsFile::save(const QString& path, QString* error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = toJson();
    // A short write skips the commit, and only the commit replaces the target. The reason is
    // fetched before cancelWriting drops the temporary file.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool SettingsFile::load(const QString& path, SettingsFile* out, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    QFile file;
#ifdef Q_OS_UNIX
    // Opened without blocking and checked on the open file: a FIFO would wait for a
    // writer for good, a device such as /dev/zero never ends, and a check by name
    // before the open could be about another file than the one read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(translate("不是普通文件, 不是参数设置文件"));
    }
    // AutoCloseHandle passes the descriptor to the QFile, whose destructor closes it on the later
    // returns. When this open fails the descriptor is still ours and must be closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
#else
    file.setFileName(path);
    if (!QFileInfo(path).isFile())
        return fail(translate("不是普通文件, 不是参数设置文件"));
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
#endif
    if (file.size() > kMaxFileBytes)
        return fail(translate("文件过大, 不是参数设置文件"));
    // The limit holds for what is read too: the file may grow after the size was taken.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    // One byte more than the limit was asked for, to tell a full file from an oversized one:
    // 4194304 bytes pass, 4194305 do not.
    if (bytes.size() > kMaxFileBytes)
        return fail(translate("文件过大, 不是参数设置文件"));
    return fromJson(bytes, out, error);
}
