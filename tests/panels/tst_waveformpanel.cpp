#include "modelregistry.h"
#include "samplerow.h"
#include "waveformpanel.h"
#include "waveformwidget.h"

#include "userprompt.h"

#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

// The page feeds its chart from the table's rows: the unit's columns, any column added,
// the whole run again after a unit switch; the hint says whether the curve is live.
class TstWaveformPanel : public QObject
{
    Q_OBJECT
private slots:
    void chartFollowsTheRows();
    void hintSaysWhetherLive();
    void imageAtTheSizeChosen();
};

namespace {
struct Fixture
{
    Fixture()
    {
        profile = createProfile(QStringLiteral("5560"));
        regs = profile->realtimeRegisters();
        page.setRegisters(regs, profile->unitMetrics());
        QStringList units;
        for (const UnitPrefix& u : profile->unitMetrics())
            units << u.label;
        page.setUnits(units);
        page.setHeaders(sampleHeaders(regs));
        chart = page.findChild<WaveformWidget*>(QStringLiteral("wavePanel"));
    }
    // Row i: every register a value of its own, so that a wrong column shows.
    QStringList row(int i) const
    {
        QHash<QString, float> values;
        for (int r = 0; r < regs.size(); ++r)
            values.insert(regs[r].name, float(r * 1000 + i) + 0.25f);
        return buildSampleRow(QDateTime(QDate(2024, 5, 1), QTime(10, 0)).addMSecs(i * 100), regs, values);
    }
    int column(const QString& name) const
    {
        for (int r = 0; r < regs.size(); ++r)
            if (regs[r].name == name)
                return r + 1;
        return -1;
    }
    std::shared_ptr<DeviceProfile> profile;
    QVector<RegisterDef> regs;
    WaveformPanel page;
    WaveformWidget* chart = nullptr;
};
} // namespace

void TstWaveformPanel::chartFollowsTheRows()
{
    Fixture f;
    QVector<QStringList> rows;
    for (int i = 0; i < 50; ++i) {
        rows << f.row(i);
        f.page.addRow(rows.last());
    }
    const char* unit1[3] = {"第1单元电压", "第1单元电流", "第1单元有功功率"};
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(f.chart->series(c).size(), 50);
        QCOMPARE(f.chart->series(c).at(7), rows[7].at(f.column(QString::fromUtf8(unit1[c]))).toFloat());
    }
    QCOMPARE(f.chart->data().timeAt(7), QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0, 700)).toMSecsSinceEpoch());

    // Σ unit: the whole run again, from the rows already there.
    f.page.findChild<QComboBox*>(QStringLiteral("unitCombo"))->setCurrentIndex(3);
    QCOMPARE(f.chart->series(0).size(), 50);
    QCOMPARE(f.chart->series(0).at(12), rows[12].at(f.column(QStringLiteral("Σ单元电压"))).toFloat());

    // A column from the channel menu: a fourth channel with its unit.
    auto* button = f.page.findChild<QToolButton*>(QStringLiteral("channelsBtn"));
    emit button->menu()->aboutToShow();
    QAction* frequency = nullptr;
    for (QAction* a : button->menu()->actions())
        if (a->data().toInt() == f.column(QStringLiteral("第2单元电压频率")))
            frequency = a;
    QVERIFY(frequency);
    frequency->setChecked(true);
    QCOMPARE(f.chart->channels().size(), 4);
    QCOMPARE(f.chart->channels().at(3).unit, QStringLiteral("Hz"));
    QCOMPARE(f.chart->series(3).at(49), rows[49].at(f.column(QStringLiteral("第2单元电压频率"))).toFloat());
    f.page.addRow(f.row(50));
    QCOMPARE(f.chart->series(3).size(), 51);

    f.page.clearTable();
    QCOMPARE(f.chart->series(0).size(), 0);
}

void TstWaveformPanel::hintSaysWhetherLive()
{
    Fixture f;
    auto* hint = f.page.findChild<QLabel*>(QStringLiteral("hintLabel"));
    auto* exportBtn = f.page.findChild<QPushButton*>(QStringLiteral("exportBtn"));
    QCOMPARE(hint->text(), QStringLiteral("召测后显示曲线"));
    // Interval 0: the curve counts as waiting after the least time, 3 s.
    f.page.findChild<QSpinBox*>(QStringLiteral("intervalSpin"))->setValue(0);
    f.page.setSampling(true);
    QVERIFY(exportBtn->isEnabled());
    f.page.addRow(f.row(0));
    QCOMPARE(hint->text(), QStringLiteral("正在召测, 曲线实时更新"));
    // No row for a while (a link lost, reconnecting): no longer said to be live.
    QTRY_COMPARE_WITH_TIMEOUT(hint->text(), QStringLiteral("等待仪表数据, 曲线暂停"), 20000);
    f.page.addRow(f.row(1));
    QCOMPARE(hint->text(), QStringLiteral("正在召测, 曲线实时更新"));
    f.page.setSampling(false);
    QCOMPARE(hint->text(), QStringLiteral("召测已停止"));
    // A late point after the stop does not make it live again.
    f.page.appendPoint(1, 2, 3);
    QCOMPARE(hint->text(), QStringLiteral("召测已停止"));
}

// The trend is drawn again at the size typed in, not the page's picture scaled.
void TstWaveformPanel::imageAtTheSizeChosen()
{
    Fixture f;
    for (int i = 0; i < 40; ++i)
        f.page.addRow(f.row(i));
    f.page.resize(900, 700);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trend.png"));
    UserPrompt::setSaveHandler([&](QWidget*, const UserPrompt::SaveRequest&) { return path; });
    UserPrompt::setDialogHandler([](QDialog* d) {
        d->findChild<QRadioButton*>(QStringLiteral("chosenSizeRadio"))->setChecked(true);
        d->findChild<QSpinBox*>(QStringLiteral("imageWidthSpin"))->setValue(1500);
        d->findChild<QSpinBox*>(QStringLiteral("imageHeightSpin"))->setValue(640);
        return int(QDialog::Accepted);
    });
    f.page.findChild<QPushButton*>(QStringLiteral("saveImageBtn"))->click();
    UserPrompt::setSaveHandler({});
    UserPrompt::setDialogHandler({});
    QCOMPARE(f.page.findChild<QLabel*>(QStringLiteral("hintLabel"))->text(), QStringLiteral("已保存图片到 %1").arg(path));
    const QImage back(path);
    QCOMPARE(back.size(), QSize(1500, 640));
    QCOMPARE(back, f.chart->renderImage(QSize(1500, 640)).convertToFormat(back.format()));
}

QTEST_MAIN(TstWaveformPanel)
#include "tst_waveformpanel.moc"
