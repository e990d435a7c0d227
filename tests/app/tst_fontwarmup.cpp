/*
 * Checks FontWarmup::sheetFamilies in two ways. One table feeds it small style sheets and compares
 * the lists it returns; the other polishes a label under the application's real sheet and looks
 * for the label's resolved font list among those returned. Each test takes its rows from the _data
 * method of the same name, which QtTest runs first. The second check fails when the sheet reader
 * and the toolkit disagree on how a list is split or ordered.
 */
#include "fontwarmup.h"
#include "theme.h"
#include "toolkitstyle.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

// The font lists the start-up worker resolves: read from a sheet as the toolkit's own
// style sheet reader reads them, so that the window's fonts are the ones made ready.
class TestFontWarmup : public QObject
{
    Q_OBJECT
private slots:
    void sheetFamilies_data();
    void sheetFamilies();
    void theWindowsFontsAreAmongThem_data();
    void theWindowsFontsAreAmongThem();
};

void TestFontWarmup::sheetFamilies_data()
{
    using Lists = QVector<QStringList>;
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<Lists>("families");
    QTest::newRow("none") << QStringLiteral("QLabel { color: red; }") << Lists{};
    QTest::newRow("quoted and plain")
        << QStringLiteral("QWidget { font-family: \"Microsoft YaHei\", 'PingFang SC',sans-serif; font-size: 13px; }")
        << Lists{{QStringLiteral("Microsoft YaHei"), QStringLiteral("PingFang SC"), QStringLiteral("sans-serif")}};
    QTest::newRow("last declaration without a semicolon")
        << QStringLiteral("QLabel#v{font-family:Consolas, monospace}") << Lists{{QStringLiteral("Consolas"), QStringLiteral("monospace")}};
    // The first and third lists differ in white space alone, so they count as one list and x, y
    // appears a single time, at its first place.
    QTest::newRow("each list once, in order")
        << QStringLiteral("A { font-family: x, y; } B { font-family: z; } C { font-family: x,y; }")
        << Lists{{QStringLiteral("x"), QStringLiteral("y")}, {QStringLiteral("z")}};
    QTest::newRow("an empty list") << QStringLiteral("A { font-family: ; }") << Lists{};
}

void TestFontWarmup::sheetFamilies()
{
    QFETCH(QString, sheet);
    QFETCH(QVector<QStringList>, families);
    QCOMPARE(FontWarmup::sheetFamilies(sheet), families);
}

void TestFontWarmup::theWindowsFontsAreAmongThem_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::newRow("plain label") << QString();
    QTest::newRow("title") << QStringLiteral("appTitle");
    QTest::newRow("metric value") << QStringLiteral("metricValue");
}

void TestFontWarmup::theWindowsFontsAreAmongThem()
{
    QFETCH(QString, objectName);
    const QString sheet = toolkitStyleSheet(QString::fromUtf8(AppStyleSheet));
    QWidget top;
    top.setStyleSheet(sheet);
    auto* label = new QLabel(QStringLiteral("型号"), &top);
    label->setObjectName(objectName);
    // Polishing applies the style sheet without showing the window; the parent goes first, then
    // the label whose font is read.
    top.ensurePolished();
    label->ensurePolished();
    const QStringList used = label->font().families();
    QVERIFY(!used.isEmpty());
    // The whole list must match, order included: a sheet list with the same families in another
    // order does not count.
    QVERIFY2(FontWarmup::sheetFamilies(sheet).contains(used), qPrintable(used.join(QLatin1Char(','))));
}

QTEST_MAIN(TestFontWarmup)
#include "tst_fontwarmup.moc"
