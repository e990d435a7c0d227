#include "commlog.h"
#include "mainwindow.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

namespace {

QStringList logLines(const QString& path = logPath())
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

const char* const kInstanceArg = "--log-instance";
constexpr int kChildWaitMs = 30000;

// The child: a main window of its own in this folder, as a second program would start;
// logs "<name> first", says where, then "<name> last" when its stdin gives a line.
int logInstance(const QString& name)
{
    MainWindow w;
    appendLog(name + QStringLiteral(" first"));
    flushLog();
    std::printf("%s\n", qPrintable(logPath()));
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 2;
    appendLog(name + QStringLiteral(" last"));
    flushLog();
    return 0;
}

} // namespace

class TestCommLog : public QObject
{
    Q_OBJECT
private slots:
    void pathBesideExecutable();
    void fallbackWhenExecutableDirUnwritable_data();
    void fallbackWhenExecutableDirUnwritable();
    void emptyDataLocationUsesTheTemporaryFolder();
    void lineFormat();
    void stampIsLocalTime();
    void textInTheLocalesEncoding_data();
    void textInTheLocalesEncoding();
    void linesReachTheFileWithoutAFlush();
    void deletedFileIsCreatedAgain();
    void windowEmptiesTheLog();
    void rotatesAtItsSize();
    void twoInstancesKeepTheirOwnLogs();
};

void TestCommLog::pathBesideExecutable()
{
    const QString besideExe = QCoreApplication::applicationDirPath() + QStringLiteral("/comm_log.txt");
    QCOMPARE(logPath(), besideExe);
    // The lines land in that very file, read here by its name and not through logPath().
    clearLog();
    appendLog(QStringLiteral("01 03 00 00 00 01 84 0A"));
    flushLog();
    QFile f(besideExe);
    QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QVERIFY2(f.readAll().trimmed().endsWith(" 01 03 00 00 00 01 84 0A"), qPrintable(besideExe));
}

void TestCommLog::fallbackWhenExecutableDirUnwritable_data()
{
    QTest::addColumn<QString>("exeDirKind");
    QTest::newRow("missing folder") << "missing";
    // Running as root makes a read-only folder writable; a directory where the file
    // should be fails to open for anyone.
    QTest::newRow("name taken by a folder") << "blocked";
}

void TestCommLog::fallbackWhenExecutableDirUnwritable()
{
    QFETCH(QString, exeDirKind);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QString exeDir = tmp.filePath("program");
    if (exeDirKind == QLatin1String("blocked"))
        QVERIFY(QDir().mkpath(exeDir + QStringLiteral("/comm_log.txt")));
    const QString dataDir = tmp.filePath("data/deep/LantuoHMI");

    QCOMPARE(chooseLogPath(exeDir, dataDir), dataDir + QStringLiteral("/comm_log.txt"));
    QVERIFY(QFileInfo(dataDir).isDir());

    QVERIFY(QDir().mkpath(exeDir + QStringLiteral("/ok")));
    QCOMPARE(chooseLogPath(exeDir + QStringLiteral("/ok"), dataDir),
             exeDir + QStringLiteral("/ok/comm_log.txt"));
}

void TestCommLog::emptyDataLocationUsesTheTemporaryFolder()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString blocked = tmp.filePath("program");
    QVERIFY(QDir().mkpath(blocked + QStringLiteral("/comm_log.txt")));
    QCOMPARE(chooseLogPath(blocked, QString()), QDir::tempPath() + QStringLiteral("/comm_log.txt"));
}

void TestCommLog::lineFormat()
{
    clearLog();
    appendLog(QStringLiteral("[发] 01 03 00 00 00 01 84 0A"));
    appendLog(QStringLiteral("[收] 01 03 02 00 2A 39 9B"));
    flushLog();
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 2);
    const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (.*)$"));
    const auto first = stamp.match(lines.at(0));
    QVERIFY2(first.hasMatch(), qPrintable(lines.at(0)));
    QCOMPARE(first.captured(1), QStringLiteral("[发] 01 03 00 00 00 01 84 0A"));
    QCOMPARE(stamp.match(lines.at(1)).captured(1), QStringLiteral("[收] 01 03 02 00 2A 39 9B"));
}

void TestCommLog::stampIsLocalTime()
{
    // main() puts the process in a zone 5 h 45 min east of UTC: neither the hour nor the
    // minute of the stamp may come from UTC.
    for (int i = 0; i < 3; ++i) {
        clearLog();
        const QTime before = QTime::currentTime();
        appendLog(QStringLiteral("now"));
        const QTime after = QTime::currentTime();
        flushLog();
        if (after < before)
            continue;   // midnight came in between
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 1);
        const QTime stamp = QTime::fromString(lines.first().left(12), QStringLiteral("HH:mm:ss.zzz"));
        QVERIFY2(stamp.isValid(), qPrintable(lines.first()));
        QVERIFY2(before <= stamp && stamp <= after,
                 qPrintable(QStringLiteral("%1 not within %2 .. %3")
                                .arg(stamp.toString(QStringLiteral("HH:mm:ss.zzz")),
                                     before.toString(QStringLiteral("HH:mm:ss.zzz")),
                                     after.toString(QStringLiteral("HH:mm:ss.zzz")))));
        return;
    }
    QFAIL("midnight every time");
}

void TestCommLog::textInTheLocalesEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("utf8");   // empty: as Qt's own encoder has it
    QTest::newRow("frame") << QStringLiteral("[发] 01 03 00 00 00 01 84 0A 01 03 00 00 00 01 84 0A")
                           << QByteArray("[\xE5\x8F\x91] 01 03 00 00 00 01 84 0A 01 03 00 00 00 01 84 0A");
    QTest::newRow("two-byte") << QString::fromUtf8("Temp 25 \xC2\xB0" "C, 3 \xCE\xA9 \xC3\xA9t\xC3\xA9 \xC2\xB5s")
                              << QByteArray("Temp 25 \xC2\xB0" "C, 3 \xCE\xA9 \xC3\xA9t\xC3\xA9 \xC2\xB5s");
    QTest::newRow("reason at the end") << QString::fromUtf8("[\xE6\x8B\x92\xE6\x94\xB6] 01 83 02 C0 F1 (\xE4\xBB\xAA\xE8\xA1\xA8)")
                                       << QByteArray("[\xE6\x8B\x92\xE6\x94\xB6] 01 83 02 C0 F1 (\xE4\xBB\xAA\xE8\xA1\xA8)");
    QTest::newRow("beyond the plane") << QString::fromUtf8("meter \xF0\x9F\x98\x80 done")
                                      << QByteArray("meter \xF0\x9F\x98\x80 done");
    QTest::newRow("stray surrogate") << (QStringLiteral("ab") + QChar(0xD800) + QStringLiteral("cdefghijk")) << QByteArray();
}

void TestCommLog::textInTheLocalesEncoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, utf8);
    // The reference is the UTF-8 written out above when that is the locale's encoding.
    const bool localeIsUtf8 = QString(QChar(0xE9)).toLocal8Bit() == QByteArray("\xC3\xA9");
    const QByteArray expected = utf8.isEmpty() || !localeIsUtf8 ? text.toLocal8Bit() : utf8;
    clearLog();
    appendLog(text);
    flushLog();
    QFile f(logPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.endsWith('\n'));
    QCOMPARE(bytes.mid(13, bytes.size() - 14), expected);
}

void TestCommLog::linesReachTheFileWithoutAFlush()
{
    // Nothing but the event loop writes them: a crash loses at most the last moments.
    clearLog();
    for (int i = 0; i < 3; ++i)
        appendLog(QStringLiteral("line %1").arg(i));
    QTRY_COMPARE_WITH_TIMEOUT(logLines().size(), 3, 10000);
    QVERIFY(logLines().at(2).endsWith(QStringLiteral(" line 2")));
    appendLog(QStringLiteral("later"));
    QTRY_COMPARE_WITH_TIMEOUT(logLines().size(), 4, 10000);
}

void TestCommLog::deletedFileIsCreatedAgain()
{
    appendLog(QStringLiteral("one"));
    QTRY_VERIFY_WITH_TIMEOUT(logLines().filter(QStringLiteral(" one")).size() == 1, 10000);
    QVERIFY(QFile::remove(logPath()));
    appendLog(QStringLiteral("two"));
    QTRY_VERIFY_WITH_TIMEOUT(!logLines().isEmpty(), 10000);
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QStringLiteral(" two")));
}

void TestCommLog::windowEmptiesTheLog()
{
    appendLog(QStringLiteral("left over from an earlier run"));
    QTRY_VERIFY_WITH_TIMEOUT(!logLines().isEmpty(), 10000);
    appendLog(QStringLiteral("not yet written"));
    MainWindow w;
    QCOMPARE(logLines(), QStringList());
    // What was gathered before start-up is gone too.
    appendLog(QStringLiteral("first of this run"));
    QTRY_VERIFY_WITH_TIMEOUT(!logLines().isEmpty(), 10000);
    QCOMPARE(logLines().size(), 1);
    QVERIFY(logLines().first().endsWith(QStringLiteral(" first of this run")));
    // The earlier run's log is kept, the lines gathered at start-up with it.
    const QStringList previous = logLines(rotatedLogPath(logPath(), 1));
    QVERIFY(previous.size() >= 2);
    QVERIFY(previous.at(previous.size() - 2).endsWith(QStringLiteral(" left over from an earlier run")));
    QVERIFY(previous.last().endsWith(QStringLiteral(" not yet written")));
}

void TestCommLog::rotatesAtItsSize()
{
    constexpr qint64 kLimit = 4096;
    setLogRotationBytes(kLimit);
    clearLog();
    for (int n = 1; n <= kLogKeptFiles + 1; ++n)
        QFile::remove(rotatedLogPath(logPath(), n));
    // Written a few at a time, as the flush timer would; about 60 bytes a line.
    constexpr int kLines = 600;
    for (int i = 0; i < kLines; ++i) {
        appendLog(QStringLiteral("line %1 ").arg(i, 5, 10, QLatin1Char('0')) + QString(30, QLatin1Char('x')));
        if (i % 10 == 9)
            flushLog();
    }
    flushLog();
    setLogRotationBytes(kLogRotationBytes);

    // Oldest first: the kept files, then the current one; none past the limit by more
    // than one write, no more of them than kept, and not a line missing in between.
    QStringList lines;
    for (int n = kLogKeptFiles; n >= 1; --n) {
        const QString path = rotatedLogPath(logPath(), n);
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        QVERIFY(QFileInfo(path).size() < kLimit + 1024);
        lines << logLines(path);
    }
    QVERIFY(!QFileInfo::exists(rotatedLogPath(logPath(), kLogKeptFiles + 1)));
    lines << logLines();
    QVERIFY(lines.size() < kLines);
    const int first = lines.first().section(QLatin1Char(' '), 2, 2).toInt();
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines[i].section(QLatin1Char(' '), 2, 2).toInt(), first + i);
    QCOMPARE(first + lines.size(), kLines);
}

void TestCommLog::twoInstancesKeepTheirOwnLogs()
{
    // Two programs started from one folder, the second while the first runs.
    QProcess a;
    QProcess b;
    QStringList paths;
    for (QProcess* p : {&a, &b}) {
        p->start(QCoreApplication::applicationFilePath(),
                 {QString::fromLatin1(kInstanceArg), p == &a ? QStringLiteral("A") : QStringLiteral("B")});
        QVERIFY(p->waitForStarted(kChildWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(p->canReadLine(), kChildWaitMs);
        paths << QString::fromLocal8Bit(p->readLine()).trimmed();
    }
    QVERIFY(paths[0] != paths[1]);
    for (QProcess* p : {&a, &b}) {
        p->write("\n");
        p->closeWriteChannel();
        QVERIFY(p->waitForFinished(kChildWaitMs));
        QCOMPARE(p->exitCode(), 0);
    }
    // Each log is complete and holds nothing of the other.
    for (int i = 0; i < 2; ++i) {
        const QString name = i == 0 ? QStringLiteral("A") : QStringLiteral("B");
        const QString other = i == 0 ? QStringLiteral("B") : QStringLiteral("A");
        const QStringList lines = logLines(paths[i]);
        QCOMPARE(lines.filter(QStringLiteral(" %1 first").arg(name)).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral(" %1 last").arg(name)).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral(" %1 ").arg(other)).size(), 0);
    }
}

int main(int argc, char* argv[])
{
    // A zone whose offset is not whole hours (POSIX form: no zone files needed).
    qputenv("TZ", "XST-5:45");
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kInstanceArg) == 0)
        return logInstance(QString::fromLocal8Bit(argv[2]));
    TestCommLog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_commlog.moc"
