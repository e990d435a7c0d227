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
    void lineFormat();
    void deletedFileIsCreatedAgain();
    void windowEmptiesTheLog();
};

void TestCommLog::pathBesideExecutable()
{
    QCOMPARE(logPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/comm_log.txt"));
    QCOMPARE(logPath(), logPath());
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

void TestCommLog::lineFormat()
{
    QFile::remove(logPath());
    appendLog(QStringLiteral("[发] 01 03 00 00 00 01 84 0A"));
    appendLog(QStringLiteral("[收] 01 03 02 00 2A 39 9B"));
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 2);
    const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (.*)$"));
    const auto first = stamp.match(lines.at(0));
    QVERIFY2(first.hasMatch(), qPrintable(lines.at(0)));
    QCOMPARE(first.captured(1), QStringLiteral("[发] 01 03 00 00 00 01 84 0A"));
    QCOMPARE(stamp.match(lines.at(1)).captured(1), QStringLiteral("[收] 01 03 02 00 2A 39 9B"));
}

void TestCommLog::deletedFileIsCreatedAgain()
{
    appendLog(QStringLiteral("one"));
    QVERIFY(QFile::remove(logPath()));
    appendLog(QStringLiteral("two"));
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QStringLiteral(" two")));
}

void TestCommLog::windowEmptiesTheLog()
{
    appendLog(QStringLiteral("left over from an earlier run"));
    QVERIFY(!logLines().isEmpty());
    MainWindow w;
    QCOMPARE(logLines(), QStringList());
}

QTEST_MAIN(TestCommLog)
#include "tst_commlog.moc"
