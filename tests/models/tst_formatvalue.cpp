#include "formatvalue.h"

#include <QLocale>
#include <QtTest>
#include <clocale>

class TstFormatValue : public QObject
{
    Q_OBJECT
private slots:
    void formats_data();
    void formats();
    void ignoresCommaLocale();
};

void TstFormatValue::formats_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0.0f << "0.000";
    QTest::newRow("threshold") << 0.00001f << "0.000";
    QTest::newRow("negative threshold") << -0.00001f << "0.000";
    QTest::newRow("just above threshold") << 0.0000123f << "1.23e-05";
    QTest::newRow("thousand") << 1000.0f << "1000.000";
    QTest::newRow("below thousand") << 999.99994f << "999.9999";
    QTest::newRow("large") << 1234.5f << "1234.500";
    QTest::newRow("negative large") << -1234.5f << "-1234.500";
    QTest::newRow("one") << 1.0f << "1.0000";
    QTest::newRow("voltage") << 230.1f << "230.1000";
    QTest::newRow("negative medium") << -12.5f << "-12.5000";
    QTest::newRow("below one") << 0.99f << "0.99";
    QTest::newRow("half") << 0.5f << "0.5";
    QTest::newRow("negative half") << -0.5f << "-0.5";
    QTest::newRow("small") << 0.000123f << "0.000123";
}

void TstFormatValue::formats()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(formatValue(value), text);
}

void TstFormatValue::ignoresCommaLocale()
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Also the C library's locale, which printf-style formatting would follow.
    const bool haveCLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    const QString large = formatValue(1234.5f);
    const QString medium = formatValue(230.1f);
    const QString small = formatValue(0.5f);
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(saved);

    QCOMPARE(large, QStringLiteral("1234.500"));
    QCOMPARE(medium, QStringLiteral("230.1000"));
    QCOMPARE(small, QStringLiteral("0.5"));
    if (!haveCLocale)
        qInfo("de_DE.UTF-8 not installed; only the Qt default locale was switched");
}

QTEST_GUILESS_MAIN(TstFormatValue)
#include "tst_formatvalue.moc"
