#include "mainwindow.h"
#include "startup.h"
#include "toolkitstyle.h"
#include "waveformpanel.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// The theme is written in Qt 5's reading of CSS weights; the Qt 6 build must resolve
// the same font weights, or its labels and buttons are drawn thinner. The expected
// weights are the toolkit's own named weights, not numbers from either reading.
class TestTheme : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sheetWeights_data();
    void sheetWeights();
    void widgetStyleWeights_data();
    void widgetStyleWeights();
    void noWidgetOfTheWindowIsMedium();
};

void TestTheme::initTestCase()
{
    QTemporaryDir program;
    QVERIFY(program.isValid());
    prepareApplication(*qApp, program.path());
}

void TestTheme::sheetWeights_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<int>("weight");
    QTest::newRow("title") << "label" << "appTitle" << int(QFont::DemiBold);
    QTest::newRow("bar label") << "label" << "barLabel" << int(QFont::DemiBold);
    QTest::newRow("metric name") << "label" << "metricName" << int(QFont::DemiBold);
    QTest::newRow("metric value") << "label" << "metricValue" << int(QFont::DemiBold);
    QTest::newRow("metric unit") << "label" << "metricUnit" << int(QFont::Normal);
    QTest::newRow("plain label") << "label" << "" << int(QFont::Normal);
    QTest::newRow("button") << "button" << "" << int(QFont::DemiBold);
    QTest::newRow("primary button") << "button" << "primaryBtn" << int(QFont::DemiBold);
}

void TestTheme::sheetWeights()
{
    QFETCH(QString, kind);
    QFETCH(QString, objectName);
    QFETCH(int, weight);
    QWidget top;
    QWidget* w = kind == "button" ? static_cast<QWidget*>(new QPushButton("连 接", &top))
                                  : static_cast<QWidget*>(new QLabel("型号", &top));
    w->setObjectName(objectName);
    top.ensurePolished();
    w->ensurePolished();
    QCOMPARE(int(w->font().weight()), weight);
}

void TestTheme::widgetStyleWeights_data()
{
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("weight");
    QTest::newRow("500 in a widget style") << "font-size:16px;font-weight:500;color:#1F2329;" << int(QFont::DemiBold);
    QTest::newRow("500 in a rule") << "QLabel{color:#FFFFFF;font-weight: 500;}" << int(QFont::DemiBold);
    QTest::newRow("400") << "font-weight:400;" << int(QFont::Normal);
    QTest::newRow("bold keyword") << "color:#109E60;font-weight:bold;" << int(QFont::Bold);
    QTest::newRow("no weight") << "color:#909399;" << int(QFont::Normal);
}

void TestTheme::widgetStyleWeights()
{
    QFETCH(QString, style);
    QFETCH(int, weight);
    QLabel label("已采集 0 组");
    label.setStyleSheet(toolkitStyleSheet(style));
    label.ensurePolished();
    QCOMPARE(int(label.font().weight()), weight);
}

// The theme and the pages only ever ask for 500 (drawn as DemiBold on Qt 5), bold or
// nothing. A resolved Medium means a style sheet reached a widget without conversion.
void TestTheme::noWidgetOfTheWindowIsMedium()
{
    MainWindow w;
    auto* trend = w.findChild<WaveformPanel*>();
    QVERIFY(trend);
    trend->setSampling(true);   // the stop button in its running look
    w.show();
    int weighted = 0;
    const QList<QWidget*> all = w.findChildren<QWidget*>();
    for (QWidget* widget : all) {
        widget->ensurePolished();
        if (widget->styleSheet().contains(QLatin1String("font-weight")))
            ++weighted;
        QVERIFY2(widget->font().weight() != QFont::Medium,
                 qPrintable(QStringLiteral("%1 %2 \"%3\"")
                                .arg(QString::fromLatin1(widget->metaObject()->className()),
                                     widget->objectName(), widget->styleSheet())));
    }
    QVERIFY(weighted >= 2);   // the harmonic values at least
}

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
