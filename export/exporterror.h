#pragma once

#include <QString>

// The outcome of writing an export file: success, or why the file could not be
// written and which path it was. message() is the text for the operator.
class ExportError
{
public:
    enum class Reason {
        None,
        NoSpace,          // the disk or the user's quota is full
        NoPermission,     // the folder or the file may not be written
        ReadOnly,         // the file system is mounted read-only
        NotAFolder,       // a part of the path that should be a folder is a file
        NoFolder,         // the folder does not exist
        IsAFolder,        // the path names a folder
        InUse,            // another program holds the file open or locked
        NameTooLong,
        FileTooLarge,     // beyond what the file system takes for one file
        TooLarge,         // beyond what a workbook or its container can hold
        SourceFailed,     // the rows to export could not be read
        IoError,          // the device reported a read or write error
        Other             // anything else; detail() carries the system's words
    };

    ExportError() = default;
    ExportError(Reason reason, const QString &path, const QString &detail = QString());
    // The reason of a failed system call's errno.
    static ExportError fromErrno(int error, const QString &path);

    bool ok() const { return m_reason == Reason::None; }
    explicit operator bool() const { return !ok(); }
    Reason reason() const { return m_reason; }
    QString path() const { return m_path; }
    QString detail() const { return m_detail; }

    // The reason in words, untranslated (Chinese); empty on success.
    QString reasonText() const;
    // "导出失败: <path>: <reason>", translated; empty on success.
    QString message() const;

private:
    Reason m_reason = Reason::None;
    QString m_path;
    QString m_detail;
};
