// Export failures on real file systems: a full one, a read-only one, a path through
// a file, a target locked by another process. Each says the path and the reason,
// and leaves the earlier file as it was and no temporary file behind.

#include "catalog.h"
#include "csvwriter.h"
#include "testenv.h"
#include "xlsxwriter.h"
#include "xlsxworkbook.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// Longest wait, in milliseconds, for the Python process that holds the lock in lockedTarget. A
// wait that runs out returns false, so the test fails there instead of hanging.
constexpr int kProcessTimeoutMs = 60000;
const char kSmallFileSystem[] = "size=400k";

// A file that cannot be opened and an empty file both come back as an empty array, so a test that
// relies on the comparison with the earlier bytes has to know that those bytes are not empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Values that deflate poorly, so that even a compressed workbook fills 400 KiB.
XlsxTable noisyTable(int rows)
{
    XlsxTable t;
    t.sheetName = QStringLiteral("数据");
    t.headers = QStringList{QStringLiteral("时间"), QStringLiteral("a"), QStringLiteral("b")};
    t.rowCount = rows;
    // Row i is stamped 7 ms after row i - 1, so row 1000 reads 10:00:07. The numbers are drawn
    // anew on every call, which means two exports of this table differ and cannot be compared byte
    // for byte.
    t.rowAt = [](qint64 i, XlsxRow &row) {
        row.addDateTime(QDateTime(QDate(2024, 5, 1), QTime(10, 0)).addMSecs(i * 7));
        row.addNumber(QRandomGenerator::global()->generateDouble());
        row.addNumber(QRandomGenerator::global()->generateDouble() * 1e6);
        return true;
    };
    return t;
}

// The sheet name is left unset. One header and one number keep the file small enough for the 400
// KiB mount, where it serves as the earlier file that a failed export must not touch.
XlsxTable smallTable()
{
    XlsxTable t;
    t.headers = QStringList{QStringLiteral("旧")};
    t.rowCount = 1;
    t.rowAt = [](qint64, XlsxRow &row) {
        row.addNumber(1);
        return true;
    };
    return t;
}

} // namespace

// Qt Test runs the private slots in the order declared, calls a _data slot before its namesake,
// and calls cleanup after every data row. The slots share m_dir, so their file and folder names
// must not clash.
class TestExportFailures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void fullFileSystem_data();
    void fullFileSystem();
    void readOnlyFolder();
    void pathFailures_data();
    void pathFailures();
    void longestName();
    void lockedTarget_data();
    void lockedTarget();
    void failingRowSource();
    void messageInEnglish();

private:
    // A small tmpfs over a fresh folder; false (with a reason) where mounting is not allowed.
    bool mountSmall(QString *folder, QString *why);
    void expectNoLeftovers(const QString &folder, const QStringList &files);

    // Deleted with the test object. Mounts inside it have to be detached before that, which
    // cleanup sees to.
    QTemporaryDir m_dir;
    // Folders with a tmpfs on them. A folder is added after its mount succeeds, so cleanup does
    // not try to unmount a plain folder.
    QStringList m_mounts;
};

void TestExportFailures::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestExportFailures::cleanup()
{
    // MNT_DETACH takes the mount out of the tree at once even if something still has a file open
    // on it; a plain unmount would be refused as busy.
    for (const QString &m : qAsConst(m_mounts))
        umount2(QFile::encodeName(m).constData(), MNT_DETACH);
    m_mounts.clear();
}

// Both pointers are written through and must not be null. The folder is set even when the call
// fails, the reason only then.
bool TestExportFailures::mountSmall(QString *folder, QString *why)
{
    // The counter outlives the call, so the data rows of fullFileSystem get fs1, fs2 and fs3 and
    // no row sees files left by another.
    static int count = 0;
    *folder = m_dir.filePath(QStringLiteral("fs%1").arg(++count));
    if (!QDir().mkpath(*folder)) {
        *why = QStringLiteral("cannot create the mount point");
        return false;
    }
    if (mount("tmpfs", QFile::encodeName(*folder).constData(), "tmpfs", 0, kSmallFileSystem) != 0) {
        *why = QStringLiteral("mounting a small tmpfs is not permitted here (%1); run as root to test full "
                              "and read-only file systems").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_mounts << *folder;
    return true;
}

// A QCOMPARE that fails here records the failure but returns from this helper alone; the calling
// test goes on to its next line.
void TestExportFailures::expectNoLeftovers(const QString &folder, const QStringList &files)
{
    // QDir::Hidden matters: without it a leftover whose name starts with a dot would go unnoticed.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), files);
}

void TestExportFailures::fullFileSystem_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("deflated workbook") << "xlsx";
    QTest::newRow("stored workbook") << "stored";
    QTest::newRow("csv") << "csv";
}

void TestExportFailures::fullFileSystem()
{
    QFETCH(QString, format);
    QString folder, why;
    // A skip ends the current data row, so without mount rights the three rows are reported as
    // skipped, not failed.
    if (!mountSmall(&folder, &why))
        QSKIP(qPrintable(why));
    const QString file = folder + (format == QLatin1String("csv") ? "/数据.csv" : "/数据.xlsx");
    XlsxOptions stored;
    stored.compressed = false;
    // Both writes go to the same path in the same format, so the second one has to replace the
    // file made by the first.
    auto write = [&](const XlsxTable &t) {
        return format == QLatin1String("csv") ? writeCsv(file, t)
                                              : writeXlsxWorkbook(file, {t}, format == QLatin1String("stored") ? stored : XlsxOptions());
    };
    QVERIFY(write(smallTable()).ok());
    const QByteArray earlier = readAll(file);
    QVERIFY(!earlier.isEmpty());

    // Two random doubles per row hold roughly 13 bytes that compression cannot remove; 60000 rows
    // come to about 780 KB, well over the 400 KiB available.
    const ExportError error = write(noisyTable(60000));
    QCOMPARE(error.reason(), ExportError::Reason::NoSpace);
    QCOMPARE(error.path(), file);
    QCOMPARE(error.message(), QStringLiteral("导出失败: %1: 磁盘空间不足").arg(file));
    QCOMPARE(readAll(file), earlier);
    expectNoLeftovers(folder, {QFileInfo(file).fileName()});
}

// Root writes through permission bits, so the folder is made read-only by the file
// system; any other user gets a folder without write permission.
void TestExportFailures::readOnlyFolder()
{
    QString folder, why;
    const bool root = geteuid() == 0;
    if (root) {
        if (!mountSmall(&folder, &why))
            QSKIP(qPrintable(why));
    } else {
        folder = m_dir.filePath(QStringLiteral("read-only"));
        QVERIFY(QDir().mkpath(folder));
    }
    // The earlier file has to be written while the folder still accepts writes, so this comes
    // before the remount or the permission change.
    const QString file = folder + "/旧表.xlsx";
    QVERIFY(writeXlsxWorkbook(file, {smallTable()}).ok());
    const QByteArray earlier = readAll(file);
    // For a remount the kernel ignores the source and the type, hence the null pointers.
    if (root)
        QCOMPARE(mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, kSmallFileSystem), 0);
    else
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    ExportError error;
    QVERIFY(!writeXlsx(file, {"a"}, {}, {{"1"}}, &error));
    // The two setups fail for different causes: root meets a read-only mount, another user meets a
    // folder without its write bit.
    QCOMPARE(error.reason(), root ? ExportError::Reason::ReadOnly : ExportError::Reason::NoPermission);
    QCOMPARE(error.message(), QStringLiteral("导出失败: %1: %2").arg(file, root ? "文件系统为只读" : "没有写入权限"));
    // This name does not exist yet, so the CSV export covers creating a file where the workbook
    // export covered replacing one.
    const ExportError csv = writeCsv(folder + "/新.csv", smallTable());
    QCOMPARE(csv.reason(), error.reason());
    QCOMPARE(readAll(file), earlier);
    expectNoLeftovers(folder, {QFileInfo(file).fileName()});
    // Files can be removed from a folder only while it is writable, so the bit is given back for
    // m_dir to delete them.
    if (!root)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestExportFailures::pathFailures_data()
{
    QTest::addColumn<QString>("relative");
    // The enum travels as an int, which Qt Test can store and print without a metatype declared
    // for it.
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("text");
    QTest::newRow("folder is a file") << "plain.txt/out.xlsx" << int(ExportError::Reason::NotAFolder) << "路径中的文件夹是一个文件";
    QTest::newRow("no folder") << "missing/out.xlsx" << int(ExportError::Reason::NoFolder) << "文件夹不存在";
    QTest::newRow("path is a folder") << "folder" << int(ExportError::Reason::IsAFolder) << "该路径是一个文件夹";
    // 300 letters and the suffix make 305 bytes, over the usual limit of 255.
    QTest::newRow("name too long") << QString(300, 'x') + ".xlsx" << int(ExportError::Reason::NameTooLong) << "文件名过长";
}

void TestExportFailures::pathFailures()
{
    QFETCH(QString, relative);
    QFETCH(int, reason);
    QFETCH(QString, text);
    // The data rows share this folder, so the setup can be repeated: mkpath accepts an existing
    // folder, and opening for writing truncates plain.txt to nothing again.
    const QString base = m_dir.filePath(QStringLiteral("paths"));
    QVERIFY(QDir().mkpath(base + "/folder"));
    QFile plain(base + "/plain.txt");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QStringList before = QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QString file = base + '/' + relative;
    for (bool csv : {false, true}) {
        const ExportError error = csv ? writeCsv(file, smallTable()) : writeXlsxWorkbook(file, {smallTable()});
        QCOMPARE(int(error.reason()), reason);
        QCOMPARE(error.message(), QStringLiteral("导出失败: %1: %2").arg(file, text));
    }
    QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // For the row whose target is the folder itself, nothing may have been put inside it either.
    QCOMPARE(QDir(base + "/folder").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// A name just within the file system's limit (255 bytes) is written.
void TestExportFailures::longestName()
{
    // 250 letters and the five of the suffix make exactly 255. A temporary name formed by
    // lengthening this one would be over the limit and fail the export.
    const QString file = m_dir.filePath(QString(250, QLatin1Char('n')) + QStringLiteral(".xlsx"));
    QVERIFY(writeXlsxWorkbook(file, {smallTable()}).ok());
    // The second export covers replacing a file with so long a name, not just creating it.
    QVERIFY(writeXlsxWorkbook(file, {smallTable()}).ok());
    QVERIFY(writeCsv(file, smallTable()).ok());
    QVERIFY(QFileInfo(file).size() > 0);
}

// The value is a line of Python pasted into the holder's script. On Linux the two kinds of lock do
// not see each other on a local file system, so an export that probes for one kind would miss the
// other.
void TestExportFailures::lockedTarget_data()
{
    QTest::addColumn<QString>("lock");
    QTest::newRow("record lock (lockf)") << "fcntl.lockf(f, fcntl.LOCK_EX)";
    QTest::newRow("whole-file lock (flock)") << "fcntl.flock(f, fcntl.LOCK_EX)";
}

// Another process holds the earlier workbook locked, as a program that has it open
// does: the export refuses, says so, and the locked file is left alone.
void TestExportFailures::lockedTarget()
{
    QFETCH(QString, lock);
    const QString file = m_dir.filePath(QStringLiteral("locked.xlsx"));
    QVERIFY(writeXlsxWorkbook(file, {smallTable()}).ok());
    const QByteArray earlier = readAll(file);
    QProcess holder;
    // The file is opened 'r+' because an exclusive lockf needs write access. The script prints
    // after it has the lock, flushes because output to a pipe is buffered, then blocks on its
    // input and so keeps the lock.
    holder.start(TestEnv::debianPython(),
                 {"-c", "import fcntl, sys\nf = open(sys.argv[1], 'r+')\n" + lock
                            + "\nprint('locked', flush=True)\nsys.stdin.read()\n",
                  file});
    QVERIFY(holder.waitForStarted(kProcessTimeoutMs));
    // Exporting before this output arrives would race with the locking and might succeed.
    QVERIFY(holder.waitForReadyRead(kProcessTimeoutMs));
    QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("locked"));

    ExportError error;
    QVERIFY(!writeXlsx(file, {"new"}, {}, {{"2"}}, &error));
    QCOMPARE(error.reason(), ExportError::Reason::InUse);
    QCOMPARE(error.message(), QStringLiteral("导出失败: %1: 文件正被其他程序打开或锁定").arg(file));
    QCOMPARE(writeCsv(file, smallTable()).reason(), ExportError::Reason::InUse);
    QCOMPARE(readAll(file), earlier);

    // End of input lets the script finish, and its exit releases the lock.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(kProcessTimeoutMs));
    // Released, the same export goes through.
    QVERIFY(writeXlsx(file, {"new"}, {}, {{"2"}}, &error));
    // The same error object still held InUse from the refused export, so success has to reset it.
    QVERIFY(error.ok());
    QVERIFY(readAll(file) != earlier);
}

// Rows that cannot be read part-way (a journal that fails) fail the export.
void TestExportFailures::failingRowSource()
{
    const QString file = m_dir.filePath(QStringLiteral("source.xlsx"));
    QVERIFY(writeXlsxWorkbook(file, {smallTable()}).ok());
    const QByteArray earlier = readAll(file);
    XlsxTable t = noisyTable(5000);
    const XlsxRowSource good = t.rowAt;
    // Rows 0 to 3999 are delivered and row 4000 returns false, although 5000 were announced. The
    // original callback is captured as a copy because t.rowAt itself is being replaced.
    t.rowAt = [good](qint64 i, XlsxRow &row) { return i < 4000 && good(i, row); };
    const ExportError error = writeXlsxWorkbook(file, {t});
    QCOMPARE(error.reason(), ExportError::Reason::SourceFailed);
    QCOMPARE(error.message(), QStringLiteral("导出失败: %1: 读取待导出的数据失败").arg(file));
    QCOMPARE(writeCsv(file, t).reason(), ExportError::Reason::SourceFailed);
    QCOMPARE(readAll(file), earlier);
}

void TestExportFailures::messageInEnglish()
{
    QVERIFY(!loadCatalog(TestEnv::binDir()).isEmpty());
    // The language is shared by the whole process and the other slots expect Chinese texts, so it
    // is switched back below.
    setEnglish(true);
    const ExportError error(ExportError::Reason::NoSpace, QStringLiteral("/data/a.xlsx"));
    QCOMPARE(error.message(), QStringLiteral("Export failed: /data/a.xlsx: not enough disk space"));
    // For Reason::Other the third argument, the system's own text, appears in brackets after the
    // general wording.
    const ExportError other(ExportError::Reason::Other, QStringLiteral("/data/b.xlsx"), QStringLiteral("Stale file handle"));
    QCOMPARE(other.message(), QStringLiteral("Export failed: /data/b.xlsx: system error (Stale file handle)"));
    setEnglish(false);
    QVERIFY(ExportError().message().isEmpty());
}

QTEST_GUILESS_MAIN(TestExportFailures)
#include "tst_exportfailures.moc"
