/*
 * Maps system error numbers to a small set of reasons and turns a reason into text for the
 * operator. The system's own wording is kept as the detail in each case, but message() shows it
 * only where the reason itself says too little.
 */
#include "exporterror.h"

#include "catalog.h"

#include <cerrno>
#include <cstring>

ExportError::ExportError(Reason reason, const QString &path, const QString &detail)
    : m_reason(reason), m_path(path), m_detail(detail)
{
}

ExportError ExportError::fromErrno(int error, const QString &path)
{
    const QString detail = QString::fromLocal8Bit(std::strerror(error));
    switch (error) {
    // A failure reported with errno 0 must still count as a failure, not as Reason::None.
    case 0: return ExportError(Reason::Other, path, detail);
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return ExportError(Reason::NoSpace, path, detail);
    case EACCES:
    case EPERM: return ExportError(Reason::NoPermission, path, detail);
    case EROFS: return ExportError(Reason::ReadOnly, path, detail);
    case ENOTDIR: return ExportError(Reason::NotAFolder, path, detail);
    case ENOENT: return ExportError(Reason::NoFolder, path, detail);
    case EISDIR: return ExportError(Reason::IsAFolder, path, detail);
    // These three mean that the file is held at the moment, so a later attempt may succeed.
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return ExportError(Reason::InUse, path, detail);
    case ENAMETOOLONG: return ExportError(Reason::NameTooLong, path, detail);
    case EFBIG: return ExportError(Reason::FileTooLarge, path, detail);
    case EIO: return ExportError(Reason::IoError, path, detail);
    // Codes without a reason of their own, such as EINVAL, rely on the detail to tell them apart.
    default: return ExportError(Reason::Other, path, detail);
    }
}

QString ExportError::reasonText() const
{
    switch (m_reason) {
    case Reason::None: return QString();
    case Reason::NoSpace: return QStringLiteral("磁盘空间不足");
    case Reason::NoPermission: return QStringLiteral("没有写入权限");
    case Reason::ReadOnly: return QStringLiteral("文件系统为只读");
    case Reason::NotAFolder: return QStringLiteral("路径中的文件夹是一个文件");
    case Reason::NoFolder: return QStringLiteral("文件夹不存在");
    case Reason::IsAFolder: return QStringLiteral("该路径是一个文件夹");
    case Reason::InUse: return QStringLiteral("文件正被其他程序打开或锁定");
    case Reason::NameTooLong: return QStringLiteral("文件名过长");
    case Reason::FileTooLarge: return QStringLiteral("文件超出文件系统的大小限制");
    case Reason::TooLarge: return QStringLiteral("数据超出工作簿的容量");
    case Reason::SourceFailed: return QStringLiteral("读取待导出的数据失败");
    case Reason::IoError: return QStringLiteral("磁盘读写错误");
    // Leaves the switch for the general text below, which also serves any value not listed.
    case Reason::Other: break;
    }
    return QStringLiteral("系统错误");
}

QString ExportError::message() const
{
    if (ok())
        return QString();
    // The Chinese text is what translate() receives, so changing a string above also changes what
    // is looked up.
    QString reason = translate(reasonText());
    if (m_reason == Reason::Other && !m_detail.isEmpty())
        reason += QStringLiteral(" (") + m_detail + QLatin1Char(')');
    // The two-argument arg() replaces both places in one pass, so a path that contains %2 is not
    // filled in by mistake. EINVAL on /tmp/a.csv reads, untranslated, "导出失败: /tmp/a.csv: 系统错误
    // (Invalid argument)" in an English locale.
    return translate("导出失败: %1: %2").arg(m_path, reason);
}
