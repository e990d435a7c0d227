// The pages built after the first paint (the program's start) against the same window
// built at once: the same pages in the same places, with the same model, settings and
// wiring; built at once when the operator or a close reaches the window first.

#include "catalog.h"
#include "harmonicpanel.h"
#include "mainwindow.h"
#include "multimeterpanel.h"
#include "parampanel.h"
#include "recordpanel.h"
#include "userprompt.h"
#include "waveformpanel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTableView>
#include <QtTest>

namespace {

// What a page shows: every caption, choice, number and table header of its widgets.
QStringList pageState(QWidget* page)
{
    QStringList state;
    const auto widgets = page->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // Each line starts with class and object name, such as QSpinBox#addrSpin, so a difference
        // names the widget. Widgets of a kind not handled below add no line.
        const QString name = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            state << name + QStringLiteral(" items=") + items.join(QLatin1Char('|'))
                         + QStringLiteral(" current=") + QString::number(combo->currentIndex());
        } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            state << name + QStringLiteral(" value=") + QString::number(spin->value());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            state << name + QStringLiteral(" text=") + button->text() + QStringLiteral(" checked=")
                         + QString::number(button->isChecked()) + QStringLiteral(" enabled=")
                         + QString::number(button->isEnabled());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            state << name + QStringLiteral(" text=") + label->text();
        } else if (auto* view = qobject_cast<QTableView*>(w)) {
            QStringList headers;
            if (QAbstractItemModel* model = view->model()) {
                for (int c = 0; c < model->columnCount(); ++c)
                    headers << model->headerData(c, Qt::Horizontal).toString();
                // The row count goes in as the last element: headers A, B, C over five rows give
                // "A|B|C|5". Cell contents are not compared.
                headers << QString::number(model->rowCount());
            }
            state << name + QStringLiteral(" columns=") + headers.join(QLatin1Char('|'));
        }
    }
    // Two pages may create their widgets in a different order; sorting makes the comparison
    // independent of it. Equal lines stay, so the number of like widgets still counts.
    state.sort();
    return state;
}

// Looks the page up by type at any depth below the window. findChild() gives null when there is
// none, which the tests use as the sign that a page is not built yet.
template <typename Page>
Page* page(MainWindow& w)
{
    return w.findChild<Page*>();
}

QStackedWidget* stack(MainWindow& w)
{
    return w.findChild<QStackedWidget*>(QStringLiteral("pageStack"));
}

} // namespace

// The cases share nothing but the stored settings and the language, which init() resets; each
// builds its own windows.
class TestLatePages : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void builtAfterTheFirstPaintAsAtOnce_data();
    void builtAfterTheFirstPaintAsAtOnce();
    void builtWhenThePageIsChosen();
    void builtForAKeyBeforeThePaint();
    void closeBeforeThePaintKeepsPageSettings();
    void journalStateBeforeThePagesAreBuilt_data();
    void journalStateBeforeThePagesAreBuilt();
};

void TestLatePages::init()
{
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    // Checked before clear(): if the settings resolved to a place outside XDG_CONFIG_HOME,
    // clearing would wipe the user's own. A failure here also keeps the case from running.
    QVERIFY2(s.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1Char('/')),
             qPrintable(s.fileName()));
    s.clear();
    setEnglish(false);
}

void TestLatePages::builtAfterTheFirstPaintAsAtOnce_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("harmonicUnit");
    QTest::addColumn<int>("shownUnit");
    // Units count from 0, so a stored 2 is the third. For the 5120A, which has a single unit,
    // currentUnit() is expected to be -1 and not 0.
    QTest::newRow("5560, third unit") << QStringLiteral("5560") << 2 << 2;
    QTest::newRow("5120A, a single unit") << QStringLiteral("5120A") << 0 << -1;
}

void TestLatePages::builtAfterTheFirstPaintAsAtOnce()
{
    QFETCH(QString, model);
    QFETCH(int, harmonicUnit);
    QFETCH(int, shownUnit);
    {
        // Goes out of scope before either window is built, so both read the same stored values.
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        s.setValue(QStringLiteral("model"), model);
        s.setValue(QStringLiteral("harmUnit"), harmonicUnit);
        s.setValue(QStringLiteral("wave/interval"), 7);
        s.setValue(QStringLiteral("recHarmonics"), false);
    }
    // Has its pages as soon as it is constructed, so it needs neither show() nor waiting to serve
    // as the yardstick.
    MainWindow reference;

    MainWindow late(nullptr, MainWindow::PageBuild::AfterFirstPaint);
    QVERIFY(!late.pagesBuilt());
    QVERIFY(!page<ParamPanel>(late));
    QVERIFY(!page<WaveformPanel>(late));
    QVERIFY(!page<HarmonicPanel>(late));
    QVERIFY(!page<MultiMeterPanel>(late));
    QVERIFY(!page<RecordPanel>(late));
    // Six entries are there even now, so the places are held before the pages exist. The count is
    // six again afterwards, which means that each page took its place instead of being added
    // behind.
    QCOMPARE(stack(late)->count(), 6);

    late.show();
    QVERIFY(QTest::qWaitForWindowExposed(&late));
    // The paint comes through the event loop, so the build has to be waited for.
    QTRY_VERIFY_WITH_TIMEOUT(late.pagesBuilt(), 10000);
    QCOMPARE(stack(late)->count(), 6);
    QCOMPARE(stack(late)->indexOf(page<ParamPanel>(late)), 1);
    QCOMPARE(stack(late)->indexOf(page<WaveformPanel>(late)), 2);
    QCOMPARE(stack(late)->indexOf(page<HarmonicPanel>(late)), 3);
    QCOMPARE(stack(late)->indexOf(page<MultiMeterPanel>(late)), 4);
    QCOMPARE(stack(late)->indexOf(page<RecordPanel>(late)), 5);
    QCOMPARE(stack(late)->currentIndex(), 0);

    QCOMPARE(page<HarmonicPanel>(late)->currentUnit(), shownUnit);
    QCOMPARE(pageState(page<ParamPanel>(late)), pageState(page<ParamPanel>(reference)));
    QCOMPARE(pageState(page<WaveformPanel>(late)), pageState(page<WaveformPanel>(reference)));
    QCOMPARE(pageState(page<HarmonicPanel>(late)), pageState(page<HarmonicPanel>(reference)));
    QCOMPARE(pageState(page<MultiMeterPanel>(late)), pageState(page<MultiMeterPanel>(reference)));
    QCOMPARE(pageState(page<RecordPanel>(late)), pageState(page<RecordPanel>(reference)));

    // Wired as the window built at once is: a read asked for on the page reaches the
    // window, which refuses it without a link.
    QStringList asked;
    UserPrompt::setPromptHandler([&](QWidget*, const UserPrompt::Prompt& prompt) {
        asked << prompt.text;
        return 0;
    });
    // Emitting the panel's signal stands for the operator's request. The reference goes first, so
    // asked.at(0) is its text and asked.at(1) the late window's; a missing connection would leave
    // the size at 1.
    emit page<RecordPanel>(reference)->readRequested(false);
    QCOMPARE(asked.size(), 1);
    emit page<RecordPanel>(late)->readRequested(false);
    UserPrompt::setPromptHandler({});
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(1), asked.at(0));
}

void TestLatePages::builtWhenThePageIsChosen()
{
    MainWindow w(nullptr, MainWindow::PageBuild::AfterFirstPaint);
    QVERIFY(!w.pagesBuilt());
    // No event loop runs between the choice and the check, so the build has to happen inside
    // setCurrentRow(). Row 5 is the record page's place in the stack.
    w.findChild<QListWidget*>(QStringLiteral("navList"))->setCurrentRow(5);
    QVERIFY(w.pagesBuilt());
    QCOMPARE(stack(w)->currentWidget(), static_cast<QWidget*>(page<RecordPanel>(w)));
}

void TestLatePages::builtForAKeyBeforeThePaint()
{
    MainWindow w(nullptr, MainWindow::PageBuild::AfterFirstPaint);
    QVERIFY(!w.pagesBuilt());
    // The window is never shown here, so no paint can have built the pages; the key has to do it.
    QTest::keyClick(w.findChild<QSpinBox*>(QStringLiteral("addrSpin")), Qt::Key_Up);
    QVERIFY(w.pagesBuilt());
}

void TestLatePages::closeBeforeThePaintKeepsPageSettings()
{
    {
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        s.setValue(QStringLiteral("model"), QStringLiteral("5560"));
        s.setValue(QStringLiteral("harmUnit"), 1);
        s.setValue(QStringLiteral("wave/interval"), 9);
    }
    {
        MainWindow w(nullptr, MainWindow::PageBuild::AfterFirstPaint);
        // harmUnit and wave/interval are settings of pages that no paint has built here. Closing
        // must leave the stored 1 and 9, neither dropping them nor writing defaults over them.
        w.closeUnattended();
    }
    const QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    QCOMPARE(s.value(QStringLiteral("harmUnit")).toInt(), 1);
    QCOMPARE(s.value(QStringLiteral("wave/interval")).toInt(), 9);
}

void TestLatePages::journalStateBeforeThePagesAreBuilt_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("notice");
    // The two notices differ because the causes do: switched off by the setting, or switched on
    // but impossible to open.
    QTest::newRow("journal off") << false << QStringLiteral("采集日志未启用, 召测数据只保存在内存中");
    QTest::newRow("journal cannot open") << true << QStringLiteral("采集日志不可用, 新的召测数据暂存在内存中");
}

void TestLatePages::journalStateBeforeThePagesAreBuilt()
{
    QFETCH(bool, enabled);
    QFETCH(QString, notice);
    {
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        s.setValue(QStringLiteral("journal/enabled"), enabled);
    }
    // A data folder of this case alone, with a folder where the journal file belongs:
    // the store cannot be opened.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    // Puts the old value back on every way out, including a QVERIFY that returns early, since the
    // variable counts for the whole process.
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
    // Resolved only after XDG_DATA_HOME points to the temporary folder; the check below confirms
    // that before anything is created there.
    const QString journalFile = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                    .filePath(QStringLiteral("journal.sqlite"));
    QVERIFY(journalFile.startsWith(data.path()));
    QVERIFY(QDir().mkpath(journalFile));

    MainWindow w(nullptr, MainWindow::PageBuild::AfterFirstPaint);
    if (enabled) {
        // The failure reaches the window while its trend page is still to be built.
        auto* state = w.findChild<QLabel*>(QStringLiteral("journalStateLabel"));
        // Waiting runs the event loop, but the window is not shown yet, so no paint builds the
        // pages. The failure has to be remembered and handed to the trend page when that is built
        // later.
        QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral("采集日志已停用"), 10000);
        QVERIFY(!w.pagesBuilt());
    }
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY_WITH_TIMEOUT(w.pagesBuilt(), 10000);
    // The label belongs to the trend page, so it can be read only once pagesBuilt() holds.
    QCOMPARE(page<WaveformPanel>(w)->findChild<QLabel*>(QStringLiteral("storeNotice"))->text(), notice);
}

QTEST_MAIN(TestLatePages)
#include "tst_latepages.moc"
