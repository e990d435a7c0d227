#include "screenshot_support.h"

#include "modelregistry.h"
#include "samplerow.h"
#include "startup.h"
#include "waveformpanel.h"
#include "waveformwidget.h"

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

#include <cmath>

// Pictures of the trend page over a long run, for the documents: zoomed in with both
// cursors, a link outage drawn as a gap, several channels in panes by unit. The page
// is fed rows as a run of the 5560 leaves them. Runs only when LANTUO_SCREENSHOT_DIR
// names the folder to write to.
class TstTrendScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pictures_data();
    void pictures();

private:
    QString m_dir;
};

void TstTrendScreens::initTestCase()
{
    m_dir = qEnvironmentVariable("LANTUO_SCREENSHOT_DIR");
    if (m_dir.isEmpty())
        QSKIP("LANTUO_SCREENSHOT_DIR not set");
    prepareApplication(*qApp);
}

void TstTrendScreens::pictures_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("zoomed with cursors") << "trend-zoom-cursor.png";
    QTest::newRow("gap") << "trend-gap.png";
    QTest::newRow("several channels") << "trend-channels.png";
}

void TstTrendScreens::pictures()
{
    QFETCH(QString, file);
    const auto profile = createProfile(QStringLiteral("5560"));
    const QVector<RegisterDef> regs = profile->realtimeRegisters();
    WaveformPanel page;
    page.resize(1100, 760);
    page.setRegisters(regs, profile->unitMetrics());
    QStringList units;
    for (const UnitPrefix& u : profile->unitMetrics())
        units << u.label;
    page.setUnits(units);
    page.setHeaders(sampleHeaders(regs));
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // 40 minutes at 1 s with a 14 s outage at 10:20, values drifting with the load.
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0));
    QDateTime t = start;
    for (int i = 0; i < 2400; ++i) {
        t = t.addMSecs(i == 1200 ? 15000 : 1000);
        const double load = 1 + 0.3 * std::sin(i / 300.0) + 0.05 * std::sin(i / 7.0);
        QHash<QString, float> values;
        for (const RegisterDef& r : regs) {
            double v = 1;
            if (r.unit == QLatin1String("V"))
                v = 230 + 1.5 * std::sin(i / 90.0) - 2 * (load - 1);
            else if (r.unit == QLatin1String("A"))
                v = (r.name.startsWith(QStringLiteral("第1单元")) ? 3.1 : 4.2) * load;
            else if (r.unit == QLatin1String("W"))
                v = 230 * 4.2 * load * 0.98;
            else if (r.unit == QLatin1String("Hz"))
                v = 50 + 0.02 * std::sin(i / 40.0);
            values.insert(r.name, float(v));
        }
        page.addRow(buildSampleRow(t, regs, values));
    }
    auto* chart = page.findChild<WaveformWidget*>(QStringLiteral("wavePanel"));
    const qint64 at = start.addSecs(1200).toMSecsSinceEpoch();
    if (file == QLatin1String("trend-zoom-cursor.png")) {
        chart->setViewRange({double(at - 150000), double(at - 30000)});
        chart->setReferenceKey(double(at - 120000));
        chart->setCursorKey(double(at - 64000));
    } else if (file == QLatin1String("trend-gap.png")) {
        chart->setViewRange({double(at - 60000), double(at + 75000)});
        chart->setCursorKey(double(at + 20000));
    } else {
        // Unit 1's frequency and current beside unit 2's three: five channels in four
        // panes, the two currents in one.
        auto* button = page.findChild<QToolButton*>(QStringLiteral("channelsBtn"));
        emit button->menu()->aboutToShow();
        for (QAction* a : button->menu()->actions()) {
            if (a->text().startsWith(QStringLiteral("第1单元电压频率")) || a->text() == QStringLiteral("第1单元电流 (A)"))
                a->setChecked(true);
        }
        page.findChild<QComboBox*>(QStringLiteral("unitCombo"))->setCurrentIndex(1);
        chart->showAll();
    }
    QTest::qWait(300);   // let the last repaint reach the screen
    QVERIFY(grabScreenshot(&page).save(m_dir + QLatin1Char('/') + file));
}

QTEST_MAIN(TstTrendScreens)
#include "tst_trend_screens.moc"
