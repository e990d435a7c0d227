#pragma once

#include "exporterror.h"

#include <QIODevice>

// An export file written beside its target and renamed over it on commit, so that
// a failed write leaves any earlier file intact. Unlike a plain save file it keeps
// the system's reason of the first failure (errno), so that the operator is told
// why: a full disk, a read-only folder, a path through a file, a locked target.
// The device is seekable and unbuffered; nothing can be read from it.
class ExportFile : public QIODevice
{
public:
    explicit ExportFile(const QString &path);
    ~ExportFile() override;
    ExportFile(const ExportFile &) = delete;
    ExportFile &operator=(const ExportFile &) = delete;

    // Checks the target (a folder? locked by another program?) and creates the
    // temporary file beside it.
    bool create();
    // Flushes the data to the disk and puts the file in place; on failure the
    // temporary file is removed and the target left as it was.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void cancel();

    // The first failure, or an ExportError whose ok() is true.
    ExportError error() const { return m_error; }
    // Records a failure found by the caller (a table too large, a row source that
    // failed), so that it is the one reported.
    void fail(const ExportError &error);

    QString path() const { return m_path; }
    bool isSequential() const override { return false; }
    bool seek(qint64 pos) override;
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool failErrno(int error);
    bool targetLocked() const;

    QString m_path;
    QString m_target;     // the path, or the file a link there leads to
    QString m_tempPath;
    ExportError m_error;
    int m_fd = -1;
    qint64 m_size = 0;
};
