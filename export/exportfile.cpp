/*
 * Writes an export to a temporary file in the target's folder and renames it over the target only
 * when everything has succeeded. The order is create(), then writes and seeks, then commit();
 * destruction without a commit removes the temporary file. The first error is kept, blocks further
 * writes and makes commit() fail, so a partial file does not replace a good one.
 */
#include "exportfile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTempNameAttempts = 16;
constexpr int kTempNameHead = 64;
constexpr mode_t kNewFileMode = 0666;   // narrowed by the umask

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

ExportFile::ExportFile(const QString &path) : m_path(path) {}

ExportFile::~ExportFile()
{
    cancel();
}

// Returns false in each case, so that callers can report and leave in one statement. The error
// names the path asked for, not the temporary one.
bool ExportFile::failErrno(int error)
{
    fail(ExportError::fromErrno(error, m_path));
    return false;
}

void ExportFile::fail(const ExportError &error)
{
    // Later failures are often consequences of the first, so the first stays the reported cause.
    if (m_error.ok())
        m_error = error;
    setErrorString(m_error.message());
}

// Another program's advisory lock on the file it has open (a record lock or a
// whole-file lock), which is how a Linux program says it holds the file.
bool ExportFile::targetLocked() const
{
    const int fd = ::open(nativePath(m_target).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct flock probe = {};
    // Probing for a write lock finds both shared and exclusive record locks. F_GETLK only tests,
    // so a read-only descriptor is enough; without a conflict it sets l_type to F_UNLCK.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    if (!locked) {
        // The whole-file lock has no pure test: it is taken without waiting and given back at
        // once.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::flock(fd, LOCK_UN);
        else
            locked = errno == EWOULDBLOCK;
    }
    ::close(fd);
    return locked;
}

bool ExportFile::create()
{
    if (isOpen() || m_path.isEmpty())
        return failErrno(EINVAL);
    // A link to a workbook keeps being a link: the file it leads to is replaced.
    const QFileInfo link(m_path);
    // A link that leads nowhere is not followed; the rename then replaces the link itself.
    m_target = link.isSymLink() && link.exists() ? link.canonicalFilePath() : m_path;
    const QByteArray target = nativePath(m_target);
    struct stat existing = {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return failErrno(EISDIR);
    if (exists && !S_ISREG(existing.st_mode))
        return failErrno(EINVAL);
    // A rename needs write permission on the folder only, so without this check a write-protected
    // file would be replaced.
    if (exists && ::access(target.constData(), W_OK) != 0)
        return failErrno(errno);
    if (exists && targetLocked()) {
        fail(ExportError(ExportError::Reason::InUse, m_path));
        return false;
    }

    const QFileInfo info(m_target);
    // The name's head only: a name near the file system's limit still gets its temporary file.
    const QString prefix = info.path() + QStringLiteral("/.") + info.fileName().left(kTempNameHead) + QLatin1Char('.');
    // O_EXCL refuses a name that already exists, so no other file is overwritten; only that
    // refusal leads to another random name. The file lies in the target's folder because rename()
    // cannot cross file systems.
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const QString candidate = prefix + QString::number(QRandomGenerator::global()->generate(), 36)
                                  + QStringLiteral(".tmp");
        m_fd = ::open(nativePath(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (m_fd >= 0) {
            m_tempPath = candidate;
            break;
        }
        if (errno != EEXIST)
            return failErrno(errno);
    }
    if (m_fd < 0)
        return failErrno(EEXIST);
    // A replaced file keeps its permissions.
    if (exists)
        ::fchmod(m_fd, existing.st_mode & 07777);
    m_size = 0;
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 ExportFile::readData(char *, qint64)
{
    return -1;
}

qint64 ExportFile::writeData(const char *data, qint64 size)
{
    if (m_fd < 0 || !m_error.ok())
        return -1;
    qint64 done = 0;
    // write() may take only part of the data, so the loop goes on from what was accepted. A signal
    // before any byte was written just repeats the call.
    while (done < size) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failErrno(errno);
            return -1;
        }
        if (n == 0) {
            failErrno(ENOSPC);
            return -1;
        }
        done += n;
    }
    // pos() is still the start of this write, as QIODevice moves it after the return. Rewriting 4
    // bytes at 10 in a file of 1000 keeps the size: max(1000, 14).
    m_size = qMax(m_size, pos() + done);
    return done;
}

bool ExportFile::seek(qint64 pos)
{
    if (m_fd < 0 || !QIODevice::seek(pos))
        return false;
    // The descriptor's offset must follow the device position, since write() uses the one and the
    // size is computed from the other.
    if (::lseek(m_fd, off_t(pos), SEEK_SET) != off_t(pos))
        return failErrno(errno);
    return true;
}

bool ExportFile::commit()
{
    if (m_fd < 0) {
        if (m_error.ok())
            failErrno(EBADF);
        return false;
    }
    // Delayed allocation and network file systems report a full disk only here.
    if (m_error.ok() && ::fsync(m_fd) != 0)
        failErrno(errno);
    // The descriptor is closed even after an error, but the file is renamed only if syncing and
    // closing both succeeded. The rename replaces the target in one step: a reader finds the old
    // file or the complete new one.
    if (::close(m_fd) != 0 && m_error.ok())
        failErrno(errno);
    m_fd = -1;
    QIODevice::close();
    if (m_error.ok() && ::rename(nativePath(m_tempPath).constData(), nativePath(m_target).constData()) != 0)
        failErrno(errno);
    if (!m_error.ok()) {
        ::unlink(nativePath(m_tempPath).constData());
        m_tempPath.clear();
        return false;
    }
    // The temporary name no longer exists; clearing it leaves the destructor's cancel() nothing to
    // remove.
    m_tempPath.clear();
    return true;
}

// Touches only the temporary file, and does nothing when called again or after a commit.
void ExportFile::cancel()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        QIODevice::close();
    }
    if (!m_tempPath.isEmpty()) {
        ::unlink(nativePath(m_tempPath).constData());
        m_tempPath.clear();
    }
}
