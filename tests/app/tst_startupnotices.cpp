// Start-up with a catalog beside the executable that breaks the format in places: the
// broken lines are skipped, and one notice names their count and the first line's
// number, in the status bar and in the communication log.

#include "catalog.h"
#include "commlog.h"
#include "mainwindow.h"
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

class TestStartupNotices : public QObject
{
    Q_OBJECT
private slots:
    void brokenCatalogLinesAreReported_data();
    void brokenCatalogLinesAreReported();
};

void TestStartupNotices::brokenCatalogLinesAreReported_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("notice");   // %1: the catalog's path; empty: none
    QTest::newRow("clean") << QByteArray("# 注释\n电压\tVoltage\n") << QString();
    QTest::newRow("placeholder and NUL")
        << QByteArray("# 注释\n电压\tVoltage\n已连接 %1\tConnected\n电流\tCur\0rent\n功率\tPower\n", 76)
        << QStringLiteral("中英对照表 %1 有 2 行格式错误, 已跳过 (第一处在第 3 行)");
}

void TestStartupNotices::brokenCatalogLinesAreReported()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, notice);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("i18n")));
    const QString path = dir.filePath(QStringLiteral("i18n/en.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(file), qint64(file.size()));
    f.close();

    prepareApplication(*qApp, dir.path());
    QVERIFY(catalog().contains(QStringLiteral("电压")));
    QVERIFY(!catalog().contains(QStringLiteral("已连接 %1")));
    MainWindow w;
    reportStartupNotices(w);
    flushLog();
    QFile log(logPath());
    // A clean start writes nothing, so there may be no log at all.
    const QString logged = log.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromLocal8Bit(log.readAll()) : QString();
    if (notice.isEmpty()) {
        QVERIFY(!logged.contains(QStringLiteral("中英对照表")));
        return;
    }
    QCOMPARE(w.statusBar()->currentMessage(), notice.arg(path));
    QVERIFY2(logged.contains(QLatin1Char(' ') + notice.arg(path) + QLatin1Char('\n')), qPrintable(logged));
}

QTEST_MAIN(TestStartupNotices)

#include "tst_startupnotices.moc"
