/*
 * Checks the text formatValue gives for a float in three ways: against strings written by hand,
 * under a comma-decimal locale, and against the C library's snprintf. The digits depend on
 * magnitude: up to 1e-5 the text is "0.000", below 1 it has six significant digits, below 1000
 * four decimals, and from 1000 on three. The snprintf check repeats these bands, so a changed
 * limit has to be changed there too.
 */
#include "formatvalue.h"

#include <QLocale>
#include <QtTest>
#include <clocale>
#include <cmath>
#include <cstdio>

class TstFormatValue : public QObject
{
    Q_OBJECT
private slots:
    void formats_data();
    void formats();
    void ignoresCommaLocale();
    void matchesPrintf_data();
    void matchesPrintf();
};

void TstFormatValue::formats_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0.0f << "0.000";
    // The float nearest to 1e-5 lies slightly below it, so the zero text must cover it whether the
    // limit itself is included or not.
    QTest::newRow("threshold") << 0.00001f << "0.000";
    QTest::newRow("negative threshold") << -0.00001f << "0.000";
    QTest::newRow("just above threshold") << 0.0000123f << "1.23e-05";
    QTest::newRow("thousand") << 1000.0f << "1000.000";
    // This is the largest float below 1000, about 999.999939; it must stay in the four-decimal
    // band and not round up to 1000.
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
    // Exact binary ties go to the even digit, as the C library rounds them.
    QTest::newRow("tie, 6 significant") << 0.001953125f << "0.00195312";
    QTest::newRow("tie, 4 decimals") << 1.03125f << "1.0312";
    // 1.09375 lies halfway between 1.0937 and 1.0938 and goes up, while 1.03125 above goes down to
    // 1.0312; the pair tells half-to-even from plain half-up.
    QTest::newRow("tie, 4 decimals, odd below") << 1.09375f << "1.0938";
    QTest::newRow("tie, 3 decimals") << 1000.0625f << "1000.062";
    QTest::newRow("negative tie") << -1000.0625f << "-1000.062";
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
    // All three texts are taken before the first QCOMPARE, because a failing QCOMPARE returns at
    // once and would leave the German locale set for later tests.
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

void TstFormatValue::matchesPrintf_data()
{
    QTest::addColumn<QVector<float>>("values");

    // Dyadic fractions k/2^n: every exact binary tie a display precision can meet.
    QVector<float> ties;
    // Odd k keeps k/2^n in lowest terms, so no fraction repeats under another n.
    for (int n = 1; n <= 14; ++n)
        for (int k = 1; k < 4096; k += 2)
            for (float scale : {1.0f, 1000.0f, 1e-3f})
                ties << std::ldexp(float(k), -n) * scale;
    QTest::newRow("binary fractions") << ties;

    QVector<float> spread;
    // A fixed seed gives the same values on every run; the unsigned arithmetic wraps modulo 2^32.
    quint32 state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and give a mantissa in [0, 1); the power runs from
        // -6 to 6, and bit 7, outside those 24, picks the sign.
        const float mantissa = float(state >> 8) / float(1 << 24);
        spread << mantissa * std::pow(10.0f, float(int(state % 13) - 6)) * ((state & 0x80) ? -1.0f : 1.0f);
    }
    QTest::newRow("spread over magnitudes") << spread;
}

// The reference is the C library itself, in the C locale.
void TstFormatValue::matchesPrintf()
{
    QFETCH(QVector<float>, values);
    std::setlocale(LC_NUMERIC, "C");
    int checked = 0;
    for (float v : values) {
        const double d = double(v);
        const double magnitude = std::fabs(d);
        // The branches below have no case for the zero text, which formats() covers.
        if (magnitude <= 1e-5)
            continue;
        char expected[64];
        if (magnitude >= 1000.0)
            std::snprintf(expected, sizeof expected, "%.3f", d);
        else if (magnitude >= 1.0)
            std::snprintf(expected, sizeof expected, "%.4f", d);
        else
            std::snprintf(expected, sizeof expected, "%g", d);
        const QString text = formatValue(v);
        if (text != QLatin1String(expected))
            QFAIL(qPrintable(QStringLiteral("%1: ours %2, printf %3")
                                 .arg(QString::number(d, 'g', 17), text, QLatin1String(expected))));
        ++checked;
    }
    // Guards against a pass in which the skip above left little to compare.
    QVERIFY(checked > values.size() / 2);
}

QTEST_GUILESS_MAIN(TstFormatValue)
#include "tst_formatvalue.moc"
