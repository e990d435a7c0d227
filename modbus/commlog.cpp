#include "commlog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTime>
#include <QTimer>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString LogFileName = QStringLiteral("comm_log.txt");
constexpr int kUtf8Mib = 106;

// Appends the bytes to the file, creating it; returns its size afterwards, or 0 when it
// could not be opened (the bytes are dropped then).
qint64 appendToFile(const QString& path, const QByteArray& bytes)
{
#ifdef Q_OS_UNIX
    // Open, write, size, close: QFile's open adds two stats and a seek that an append
    // does not need.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return 0;
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data += n;
        left -= n;
    }
    struct stat info;
    const qint64 size = ::fstat(fd, &info) == 0 ? qint64(info.st_size) : 0;
    ::close(fd);
    return size;
#else
    // Text mode gives the platform's line ends.
    QFile file(path);
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return 0;
    file.write(bytes);
    const qint64 size = file.size();
    file.close();
    return size;
#endif
}

// Opening and closing the file for every line cost half the link's throughput, so lines
// are gathered; the file is still not held open between writes, because an open file
// cannot be deleted on every platform.
struct PendingLines
{
    QByteArray bytes;
    bool flushScheduled = false;
    bool flushAtExit = false;

    ~PendingLines() { write(); }

    qint64 rotationBytes = kLogRotationBytes;

    void write()
    {
        flushScheduled = false;
        if (bytes.isEmpty())
            return;
        const qint64 size = appendToFile(logPath(), bytes);
        // Emptied, not freed: growing a large buffer again costs system calls per exchange.
        bytes.truncate(0);
        if (size >= rotationBytes)
            rotate(logPath());
    }

    // comm_log.2.txt -> comm_log.3.txt, ..., comm_log.txt -> comm_log.1.txt; the oldest goes.
    static void rotate(const QString& path)
    {
        QFile::remove(rotatedLogPath(path, kLogKeptFiles));
        for (int n = kLogKeptFiles - 1; n >= 1; --n)
            QFile::rename(rotatedLogPath(path, n), rotatedLogPath(path, n + 1));
        QFile::rename(path, rotatedLogPath(path, 1));
    }
};

PendingLines& pending()
{
    static PendingLines lines;
    return lines;
}

// "HH:mm:" is worked out once a minute: local time costs more than the rest of a line,
// and a look at the time zone file each time. Offsets from UTC are whole minutes and
// change on a minute, so the seconds are UTC's.
void appendStamp(QByteArray& out)
{
    static qint64 minute = std::numeric_limits<qint64>::min();
    static char prefix[6];
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 thisMinute = now >= 0 ? now / 60000 : (now - 59999) / 60000;
    if (thisMinute != minute) {
        minute = thisMinute;
        const QByteArray text =
            QDateTime::fromMSecsSinceEpoch(minute * 60000).time().toString(QStringLiteral("HH:mm:")).toLatin1();
        std::memcpy(prefix, text.constData(), std::min<size_t>(sizeof prefix, size_t(text.size())));
    }
    const int ms = int(now - minute * 60000);
    const int second = ms / 1000;
    const int milli = ms % 1000;
    const int at = int(out.size());
    out.resize(at + 12);
    char* p = out.data() + at;
    std::memcpy(p, prefix, sizeof prefix);
    p[6] = char('0' + second / 10);
    p[7] = char('0' + second % 10);
    p[8] = '.';
    p[9] = char('0' + milli / 100);
    p[10] = char('0' + milli / 10 % 10);
    p[11] = char('0' + milli % 10);
}

bool localeIsUtf8()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    const QTextCodec* codec = QTextCodec::codecForLocale();
    return codec && codec->mibEnum() == kUtf8Mib;
#elif defined(Q_OS_WIN)
    return false;
#else
    // Qt 6 takes the local 8-bit encoding of Unix to be UTF-8.
    return true;
#endif
}

// The text in the locale's encoding, appended in place: the conversion's own buffer cost
// as much as the rest of the line. A frame's line is ASCII but for its tag.
void appendLocal8Bit(QByteArray& out, const QString& text)
{
    if (!localeIsUtf8()) {
        out.append(text.toLocal8Bit());
        return;
    }
    const int at = int(out.size());
    const int n = int(text.size());
    out.resize(at + 3 * n);
    auto* const begin = reinterpret_cast<uchar*>(out.data() + at);
    uchar* o = begin;
    const auto* in = reinterpret_cast<const char16_t*>(text.constData());
#ifdef __SSE2__
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
#endif
    for (int i = 0; i < n;) {
#ifdef __SSE2__
        // Eight ASCII characters at a time, as Qt's own encoder does.
        for (; i + 8 <= n; i += 8, o += 8) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(chars, nonAscii), zero)) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(chars, chars));
        }
        if (i == n)
            break;
#endif
        const char16_t c = in[i++];
        if (c < 0x80) {
            *o++ = uchar(c);
        } else if (c < 0x800) {
            *o++ = uchar(0xC0 | (c >> 6));
            *o++ = uchar(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            // Pairs and strays as Qt's own encoder has them.
            out.resize(at);
            out.append(text.toLocal8Bit());
            return;
        } else {
            *o++ = uchar(0xE0 | (c >> 12));
            *o++ = uchar(0x80 | ((c >> 6) & 0x3F));
            *o++ = uchar(0x80 | (c & 0x3F));
        }
    }
    out.resize(at + int(o - begin));
}

} // namespace

QString chooseLogPath(const QString& executableDir, const QString& appDataDir)
{
    const QString candidate = executableDir + QLatin1Char('/') + LogFileName;
    QFile probe(candidate);
    if (probe.open(QIODevice::Append | QIODevice::Text)) {
        probe.close();
        return candidate;
    }
    // An empty location would put the log at the root of the file system.
    const QString dir = appDataDir.isEmpty() ? QDir::tempPath() : appDataDir;
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + LogFileName;
}

QString rotatedLogPath(const QString& path, int n)
{
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral("%1.%2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix()));
}

QString instanceLogPath(const QString& basePath)
{
    // Held for the life of the process; a lock whose process is gone is stale, so the
    // next start gets comm_log.txt again after a crash.
    static std::vector<std::unique_ptr<QLockFile>> held;
    const QFileInfo base(basePath);
    for (int instance = 1; instance <= kLogMaxInstances; ++instance) {
        const QString path = instance == 1
            ? basePath
            : base.dir().filePath(QStringLiteral("%1-%2.%3").arg(base.completeBaseName()).arg(instance).arg(base.suffix()));
        auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            held.push_back(std::move(lock));
            return path;
        }
        if (lock->error() != QLockFile::LockFailedError)
            return path;   // no lock can be made there; the folder was found writable for the log itself
    }
    return base.dir().filePath(
        QStringLiteral("%1-pid%2.%3").arg(base.completeBaseName()).arg(QCoreApplication::applicationPid()).arg(base.suffix()));
}

QString logPath()
{
    static const QString path = instanceLogPath(chooseLogPath(
        QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)));
    return path;
}

void appendLog(const QString& text)
{
    PendingLines& lines = pending();
    if (lines.bytes.capacity() < kLogFlushBytes)
        lines.bytes.reserve(kLogFlushBytes + kLogLineReserve);
    appendStamp(lines.bytes);
    lines.bytes.append(' ');
    // The text stream's default: the locale's encoding.
    appendLocal8Bit(lines.bytes, text);
    lines.bytes.append('\n');
    if (lines.bytes.size() >= kLogFlushBytes) {
        lines.write();
        return;
    }
    if (lines.flushScheduled)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        lines.write();
        return;
    }
    lines.flushScheduled = true;
    QTimer::singleShot(kLogFlushMs, Qt::PreciseTimer, app, [] { pending().write(); });
    if (!lines.flushAtExit) {
        lines.flushAtExit = true;
        qAddPostRoutine(flushLog);
    }
}

void flushLog()
{
    pending().write();
}

void clearLog()
{
    pending().bytes.truncate(0);
    QFile::remove(logPath());
}

void startNewLog()
{
    PendingLines& lines = pending();
    lines.write();
    if (QFileInfo::exists(logPath()))
        PendingLines::rotate(logPath());
}

void setLogRotationBytes(qint64 bytes)
{
    pending().rotationBytes = bytes;
}
