#include "commlog.h"
#include "mainwindow.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList logLines()
{
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
    void linesReachTheFileWithoutAFlush();
    void deletedFileIsCreatedAgain();
    void windowEmptiesTheLog();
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
}

QTEST_MAIN(TestCommLog)
#include "tst_commlog.moc"
