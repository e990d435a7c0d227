#include "catalog.h"
#include "harmonicpanel.h"
#include "mainwindow.h"
#include "metriccell.h"
#include "screenshot_support.h"
#include "simprocess.h"
#include "startup.h"
#include "userprompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

// Every page at 1024 × 768, in Chinese and in English, in both link modes: nothing is cut
// (a label, button or header narrower than its text) and the window never grows past the
// screen. In TCP mode the window is connected to a simulated 5560, so that the pages hold
// values, a harmonic read and a table; those are the pictures in docs/ (the suite writes
// them into the build tree, scripts/screenshots into docs/ under a 1024 × 768 Xvfb).
class TstFitScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void pagesFit_data();
    void pagesFit();
    void harmonicSummaryByModel_data();
    void harmonicSummaryByModel();
    void windowPlacementRemembered();
    void tileNameLines_data();
    void tileNameLines();

private:
    QString m_dir;
};

namespace {
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kTimeoutMs = 40000;
constexpr int kHarmonicRowsShown = 15;
const char* const kPageFiles[] = {"realtime", "parameters", "trend", "harmonics", "multimeter", "records"};

QWidget* pageStack(MainWindow& w)
{
    return w.findChild<QStackedWidget*>(QStringLiteral("pageStack"));
}

// Where a widget shows less than its text: a label or button narrower than the text
// needs, or a widget leaving the window.
QStringList cutControls(QWidget* window)
{
    QStringList cut;
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* c : widgets) {
        if (!c->isVisibleTo(window) || c->width() <= 0 || qobject_cast<QComboBox*>(c->parentWidget())
            || qobject_cast<QAbstractSpinBox*>(c->parentWidget()))
            continue;
        const QString name = QStringLiteral("%1 %2").arg(QString::fromLatin1(c->metaObject()->className()),
                                                          c->objectName());
        const QRect inWindow(c->mapTo(window, QPoint(0, 0)), c->size());
        if (inWindow.right() >= window->width() + 1 || inWindow.left() < 0)
            cut << name + QStringLiteral(" leaves the window");
        if (auto* label = qobject_cast<QLabel*>(c)) {
            // Labels whose text is elided on purpose (with a tool-tip) take any width.
            if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText
                || label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
                continue;
            const int advance = label->fontMetrics().horizontalAdvance(label->text());
            if (label->contentsRect().width() < advance || label->width() < label->minimumSizeHint().width())
                cut << QStringLiteral("%1 \"%2\": %3 px < %4").arg(name, label->text()).arg(label->width()).arg(advance);
        } else if (auto* tabs = qobject_cast<QTabBar*>(c)) {
            // The theme's tab padding is 20 px each side; its texts are of the weight of
            // the bar labels, as the theme's rules give it.
            auto* caption = window->findChild<QLabel*>(QStringLiteral("barLabel"));
            const QFont medium = caption ? caption->font() : tabs->font();
            for (int i = 0; i < tabs->count(); ++i) {
                const int needed = QFontMetrics(medium).horizontalAdvance(tabs->tabText(i)) + 40;
                if (tabs->tabRect(i).width() < needed)
                    cut << QStringLiteral("%1 tab \"%2\": %3 px < %4").arg(name, tabs->tabText(i))
                               .arg(tabs->tabRect(i).width()).arg(needed);
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
            if (button->text().isEmpty() || qobject_cast<QTableView*>(c->parentWidget()))
                continue;
            if (button->width() < button->sizeHint().width())
                cut << QStringLiteral("%1 \"%2\": %3 px < %4").arg(name, button->text()).arg(button->width())
                           .arg(button->sizeHint().width());
        }
    }
    return cut;
}

// A header title is whole when no word of it is wider than its section and the header is
// tall enough for the lines the words need at that width (greedy, as text wraps).
QStringList cutHeaders(QWidget* window)
{
    // The theme's header padding: 8 px each side, 9 px above and below.
    constexpr int kPadX = 16;
    constexpr int kPadY = 18;
    QStringList cut;
    const QList<QTableView*> tables = window->findChildren<QTableView*>();
    for (QTableView* table : tables) {
        QHeaderView* header = table->horizontalHeader();
        if (!table->isVisibleTo(window) || !header->isVisibleTo(window) || !table->model())
            continue;
        // Section titles are of the weight of the bar labels, as the theme's rules give it.
        auto* caption = window->window()->findChild<QLabel*>(QStringLiteral("barLabel"));
        QFont titleFont = header->font();
        if (caption)
            titleFont.setWeight(caption->font().weight());
        const QFontMetrics fm(titleFont);
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i))
                continue;
            const QString title = table->model()->headerData(i, Qt::Horizontal).toString();
            const int room = header->sectionSize(i) - kPadX;
            int lines = 0;
            for (const QString& given : title.split(QLatin1Char('\n'))) {
                // CJK text breaks between any two characters, other text between words.
                const bool cjk = given.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]")));
                const QStringList words = cjk ? given.split(QString(), Qt::SkipEmptyParts)
                                              : given.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                QString line;
                ++lines;
                for (const QString& word : words) {
                    if (fm.horizontalAdvance(word) > room)
                        cut << QStringLiteral("%1 \"%2\": \"%3\" wider than %4 px").arg(table->objectName(), title, word)
                                   .arg(room);
                    const QString joined = line.isEmpty() ? word : line + (cjk ? QString() : QStringLiteral(" ")) + word;
                    if (!line.isEmpty() && fm.horizontalAdvance(joined) > room) {
                        ++lines;
                        line = word;
                    } else {
                        line = joined;
                    }
                }
            }
            if (header->height() < lines * fm.lineSpacing() + kPadY - 2)
                cut << QStringLiteral("%1 \"%2\": %3 lines in a %4 px header").arg(table->objectName(), title)
                           .arg(lines).arg(header->height());
        }
    }
    return cut;
}

// Realtime names: at most two lines, each within the name's room and clear of the value;
// elided only where two lines at that width cannot hold the name.
QStringList cutTiles(QWidget* window)
{
    QStringList cut;
    const QList<MetricCell*> tiles = window->findChildren<MetricCell*>();
    for (MetricCell* tile : tiles) {
        if (!tile->isVisibleTo(window))
            continue;
        const MetricCell::Geometry g = tile->geometryNow();
        const QFontMetrics nameFm(tile->nameFont());
        const QStringList lines = tile->shownNameLines();
        if (QFontMetrics(tile->valueFont()).horizontalAdvance(tile->valueText()) > g.value.width())
            cut << QStringLiteral("value \"%1\" cut").arg(tile->valueText());
        if (lines.size() > 2 || lines.size() * nameFm.lineSpacing() > g.name.height())
            cut << QStringLiteral("\"%1\": %2 lines in %3 px").arg(tile->nameText()).arg(lines.size()).arg(g.name.height());
        for (const QString& line : lines) {
            if (nameFm.horizontalAdvance(line) > g.name.width())
                cut << QStringLiteral("\"%1\": line \"%2\" wider than %3 px").arg(tile->nameText(), line).arg(g.name.width());
        }
        if (g.name.right() >= g.value.left())
            cut << QStringLiteral("\"%1\" overlaps its value").arg(tile->nameText());
        const QString shown = lines.join(QString());
        QString whole = tile->nameText();
        whole.remove(QLatin1Char(' '));
        QString joined = shown;
        joined.remove(QLatin1Char(' '));
        if (joined != whole && nameFm.horizontalAdvance(tile->nameText()) <= g.name.width() * 3 / 2)
            cut << QStringLiteral("\"%1\" elided to \"%2\" with room for two lines of %3 px")
                       .arg(tile->nameText(), lines.join(QLatin1Char('|'))).arg(g.name.width());
    }
    return cut;
}
} // namespace

void TstFitScreens::initTestCase()
{
    m_dir = qEnvironmentVariable("LANTUO_SCREENSHOT_DIR");
    prepareApplication(*qApp);
    UserPrompt::setPromptHandler([](QWidget*, const UserPrompt::Prompt&) { return 0; });
}

void TstFitScreens::cleanup()
{
    setEnglish(false);
    QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).clear();
}

void TstFitScreens::pagesFit_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("tcp");
    for (bool english : {false, true}) {
        QTest::newRow(english ? "en serial" : "zh serial") << english << false;
        QTest::newRow(english ? "en TCP" : "zh TCP") << english << true;
    }
}

void TstFitScreens::pagesFit()
{
    QFETCH(bool, english);
    QFETCH(bool, tcp);
    setEnglish(english);
    SimProcess sim;
    if (tcp)
        QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--model"), QStringLiteral("5560")}),
                 qPrintable(sim.errorString()));

    MainWindow w;
    const QRect available = w.screen()->availableGeometry();
    // On a screen of that size the window fits itself; elsewhere it is made that size.
    const bool smallScreen = available.size() == QSize(kWidth, kHeight);
    if (!smallScreen)
        w.resize(kWidth, kHeight);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (smallScreen)
        QVERIFY2(available.contains(w.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(w.x()).arg(w.y())
                                                                       .arg(w.frameGeometry().width()).arg(w.frameGeometry().height())));
    const QSize size = w.size();
    QVERIFY(size.width() <= kWidth && size.height() <= kHeight);

    w.findChild<QComboBox*>(QStringLiteral("modelCombo"))->setCurrentText(QStringLiteral("5560"));
    // Chosen as a user does, from the other mode.
    auto* linkMode = w.findChild<QComboBox*>(QStringLiteral("linkModeCombo"));
    linkMode->setCurrentIndex(tcp ? 0 : 1);
    QApplication::processEvents();
    linkMode->setCurrentIndex(tcp ? 1 : 0);
    if (tcp) {
        w.findChild<QLineEdit*>(QStringLiteral("ipEdit"))->setText(QStringLiteral("127.0.0.1"));
        w.findChild<QSpinBox*>(QStringLiteral("netPortSpin"))->setValue(sim.port());
        w.findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
        // Connecting to a meter of several units reads its harmonics too.
        auto* table = w.findChild<QTableWidget*>(QStringLiteral("harmTable"));
        QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() >= 50, kTimeoutMs);
        const QList<MetricCell*> tiles = w.findChildren<MetricCell*>();
        QTRY_VERIFY_WITH_TIMEOUT(tiles.first()->valueText() != QLatin1String("--"), kTimeoutMs);
        // A short run at the fastest interval: the sample table gets its headers and rows.
        w.findChild<QListWidget*>(QStringLiteral("navList"))->setCurrentRow(2);
        auto* samples = w.findChild<QTableView*>(QStringLiteral("sampleTable"));
        auto* trend = samples->parentWidget();
        while (trend && !trend->findChild<QSpinBox*>(QStringLiteral("intervalSpin")))
            trend = trend->parentWidget();
        QVERIFY(trend);
        trend->findChild<QSpinBox*>(QStringLiteral("intervalSpin"))->setValue(0);
        auto* startStop = trend->findChild<QPushButton*>(QStringLiteral("primaryBtn"));
        startStop->click();
        QTRY_VERIFY_WITH_TIMEOUT(samples->model()->rowCount() >= 5, kTimeoutMs);
        startStop->click();
    }

    auto* nav = w.findChild<QListWidget*>(QStringLiteral("navList"));
    const QPoint navTop = nav->mapTo(&w, QPoint(0, 0));
    QStringList problems;
    for (int page = 0; page < nav->count(); ++page) {
        nav->setCurrentRow(page);
        QApplication::processEvents();
        QWidget* shown = qobject_cast<QStackedWidget*>(pageStack(w))->currentWidget();
        if (auto* multiLink = shown->findChild<QComboBox*>(QStringLiteral("multLinkCombo"))) {
            // The multi-meter page has a link mode of its own, chosen the same way.
            multiLink->setCurrentIndex(tcp ? 0 : 1);
            QApplication::processEvents();
            multiLink->setCurrentIndex(tcp ? 1 : 0);
            QApplication::processEvents();
        }
        const QString where = QStringLiteral("page %1 (%2): ").arg(page).arg(nav->item(page)->text());
        if (w.size() != size)
            problems << where + QStringLiteral("the window grew to %1 x %2").arg(w.width()).arg(w.height());
        if (w.minimumSizeHint().width() > kWidth || w.minimumSizeHint().height() > kHeight)
            problems << where + QStringLiteral("needs %1 x %2").arg(w.minimumSizeHint().width()).arg(w.minimumSizeHint().height());
        if (nav->mapTo(&w, QPoint(0, 0)) != navTop)
            problems << where + QStringLiteral("the navigation list moved");
        for (const QString& c : cutControls(&w) + cutHeaders(shown) + cutTiles(shown))
            problems << where + c;
        if (page == 3 && tcp) {
            auto* table = shown->findChild<QTableWidget*>(QStringLiteral("harmTable"));
            int rows = 0;
            for (int r = 0; r < table->rowCount(); ++r)
                rows += table->rowViewportPosition(r) + table->rowHeight(r) <= table->viewport()->height() ? 1 : 0;
            if (rows < kHarmonicRowsShown)
                problems << where + QStringLiteral("the order table shows %1 rows").arg(rows);
        }
        if (tcp && !m_dir.isEmpty()) {
            QTest::qWait(200);   // let the last repaint reach the screen
            const QString file = QStringLiteral("%1/page-%2-%3.png").arg(m_dir, QLatin1String(kPageFiles[page]),
                                                                         english ? QStringLiteral("en") : QStringLiteral("zh"));
            if (!grabScreenshot(&w).save(file))
                problems << where + QStringLiteral("cannot write ") + file;
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    w.close();
}

void TstFitScreens::harmonicSummaryByModel_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("hasStandard");
    QTest::newRow("5120A/5128A") << "5120A/5128A" << true;
    QTest::newRow("5340A") << "5340A" << true;
    QTest::newRow("5560") << "5560" << false;
}

// The summary shows the items the model reads, each value with its unit.
void TstFitScreens::harmonicSummaryByModel()
{
    QFETCH(QString, model);
    QFETCH(bool, hasStandard);
    MainWindow w;
    w.findChild<QComboBox*>(QStringLiteral("modelCombo"))->setCurrentText(model);
    auto* page = w.findChild<HarmonicPanel*>();
    auto* standard = page->findChild<QWidget*>(QStringLiteral("harmItem:标准"));
    QVERIFY(standard);
    QCOMPARE(standard->isVisibleTo(page), hasStandard);
    const QList<QPair<const char*, const char*>> units = {
        {"THDu", "%"}, {"THDi", "%"}, {"基波电压", "V"}, {"电压有效值", "V"}, {"基波电流", "A"}, {"电流有效值", "A"}};
    for (const auto& [key, unit] : units) {
        auto* label = page->findChild<QLabel*>(QStringLiteral("harmUnit:") + QString::fromUtf8(key));
        QVERIFY2(label, key);
        QCOMPARE(label->text(), QString::fromLatin1(unit));
        QVERIFY(label->isVisibleTo(page));
    }
}

// Size, position and splitters come back at the next start where they fit the screen; a
// rectangle larger than the screen is not used again.
void TstFitScreens::windowPlacementRemembered()
{
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    QRect inside;
    QByteArray splitterState;
    {
        MainWindow w;
        inside = w.screen()->availableGeometry().adjusted(30, 20, -40, -30);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.setGeometry(inside);
        w.findChild<QListWidget*>(QStringLiteral("navList"))->setCurrentRow(3);
        auto* splitter = w.findChild<QSplitter*>(QStringLiteral("harmSplitter"));
        QVERIFY(splitter);
        QApplication::processEvents();
        const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
        splitter->setSizes({total / 2 + 37, total / 2 - 37});
        splitterState = splitter->saveState();
        const QRect normal = w.normalGeometry();
        w.close();
        s.sync();
        QCOMPARE(s.value(QStringLiteral("window/rect")).toRect(), normal);
    }
    // As a window stored on this screen (the offscreen one is smaller than the window's least
    // size, which the show would enlarge again).
    s.setValue(QStringLiteral("window/rect"), inside);
    s.sync();
    {
        MainWindow w;
        QCOMPARE(w.geometry(), inside);
        QCOMPARE(w.findChild<QSplitter*>(QStringLiteral("harmSplitter"))->saveState(), splitterState);
    }
    // Stored on a larger screen: not used.
    const QRect huge(0, 0, 5000, 4000);
    s.setValue(QStringLiteral("window/rect"), huge);
    s.sync();
    MainWindow w;
    QVERIFY(w.geometry() != huge);
    QVERIFY(w.width() <= qMax(w.screen()->availableGeometry().width(), w.minimumSizeHint().width()));
}

void TstFitScreens::tileNameLines_data()
{
    // The width is that of a reference text; the expected lines, with "…" where elided.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("widthOf");
    QTest::addColumn<int>("slack");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("fits one line") << "Voltage Frequency" << "Voltage Frequency" << 2 << QStringList{"Voltage Frequency"};
    QTest::newRow("two words, two lines") << "Voltage Frequency" << "Frequency" << 2 << QStringList{"Voltage", "Frequency"};
    QTest::newRow("three words") << "Fundamental Voltage RMS" << "Fundamental" << 2
                                 << QStringList{"Fundamental", "Voltage RMS"};
    QTest::newRow("rest elided") << "Positive Active Energy" << "Positive" << 2 << QStringList{"Positive", "Active En…"};
    QTest::newRow("word wider than a line") << "Frequency" << "Frequ" << 2 << QStringList{"Frequ", "ency"};
    QTest::newRow("CJK between characters") << "基波电压有效值" << "基波电压" << 2 << QStringList{"基波电压", "有效值"};
}

// Where a tile name breaks: at words (between CJK characters), inside a word only when it
// is wider than a line, the second line elided only when the rest does not fit it.
void TstFitScreens::tileNameLines()
{
    QFETCH(QString, name);
    QFETCH(QString, widthOf);
    QFETCH(int, slack);
    QFETCH(QStringList, lines);
    MetricCell tile(name, QString());
    const QFontMetrics fm(tile.nameFont());
    const int width = fm.horizontalAdvance(widthOf) + slack;
    QStringList shown = MetricCell::nameLines(name, tile.nameFont(), width, 2);
    for (const QString& line : shown)
        QVERIFY2(fm.horizontalAdvance(line) <= width, qPrintable(line));
    if (lines.last().endsWith(QStringLiteral("…"))) {
        // Where the ellipsis falls depends on the font: the start of the elided text is checked.
        QCOMPARE(shown.size(), lines.size());
        QVERIFY(shown.last().endsWith(QStringLiteral("…")));
        QVERIFY(lines.last().startsWith(shown.last().chopped(1)) || shown.last().chopped(1).startsWith(lines.last().chopped(1)));
        shown.removeLast();
        lines.removeLast();
    }
    QCOMPARE(shown, lines);
}

QTEST_MAIN(TstFitScreens)
#include "tst_fit_screens.moc"
