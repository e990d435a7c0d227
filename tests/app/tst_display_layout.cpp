#include "catalog.h"
#include "devicesetupdialog.h"
#include "harmonicpanel.h"
#include "mainwindow.h"
#include "metriccell.h"
#include "modelregistry.h"
#include "multimeterpanel.h"
#include "parampanel.h"
#include "realtimepanel.h"
#include "recordpanel.h"
#include "startup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

// The window at the smallest size people use, 1024 × 768, in both languages: nothing in
// the bar is clipped, the navigation list and the realtime table need no sideways
// scrolling, and the widest value a meter can send is shown whole in every tile.
class TstDisplayLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void barTextsWhole_data();
    void barTextsWhole();
    void navigationFits_data();
    void navigationFits();
    void widestValuesWhole_data();
    void widestValuesWhole();
    void selectedRowPainted();
    void editedRowMarked_data();
    void editedRowMarked();
    void everyPageFits_data();
    void everyPageFits();
    void multiMeterBarsWhole_data();
    void multiMeterBarsWhole();
    void deviceSetupWhole_data();
    void deviceSetupWhole();
    void recordPageWhole_data();
    void recordPageWhole();
    void harmonicSummaryWhole_data();
    void harmonicSummaryWhole();

private:
    void addLanguages();
    std::unique_ptr<MainWindow> openWindow(bool english);
};

namespace {
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Negative and seven digits before the point, as formatValue writes them; the last is
// the widest small value.
const char* const kWidestTexts[] = {"-1234567.000", "-9999999.000", "-999.9999", "-1.23457e-05"};

// What a combo needs to show this item whole, from a fresh combo holding only it.
int comboNeeds(const QString& item)
{
    QComboBox fresh;
    fresh.addItem(item);
    fresh.ensurePolished();
    return fresh.minimumSizeHint().width();
}

// A line edit's text (or placeholder) is whole when putting the cursor at its end does not
// scroll the field: the cursor then sits one text advance from where it sits at the start.
bool lineTextWhole(QLineEdit* edit, const QString& text)
{
    const QString kept = edit->text();
    edit->setText(text);
    edit->end(false);
    const int end = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
    edit->home(false);
    const int start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
    edit->setText(kept);
    return end - start >= edit->fontMetrics().horizontalAdvance(text) && end < edit->width();
}

// Every visible label, button, combo, spin box and line edit under root that is narrower
// than its text needs, or that leaves root. With least, the width compared is the least a
// layout may give the widget, so that no squeeze of the page can cut it.
QStringList cutTexts(QWidget* root, bool least = false)
{
    QStringList cut;
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* c : widgets) {
        if (!c->isVisibleTo(root) || qobject_cast<QAbstractSpinBox*>(c->parentWidget())
            || qobject_cast<QComboBox*>(c->parentWidget()))
            continue;
        const QRect inRoot(c->mapTo(root, QPoint(0, 0)), c->size());
        if (!root->rect().contains(inRoot))
            cut << c->objectName() + QStringLiteral(" leaves its bar");
        int needed = 0;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(c)) {
            text = label->text();
            if (label->wordWrap()) {
                // A wrapped text is whole when all its lines have room.
                if (label->height() < label->heightForWidth(label->width()))
                    cut << QStringLiteral("%1 \"%2\": %3 px high < %4").arg(label->objectName(), text)
                               .arg(label->height()).arg(label->heightForWidth(label->width()));
                continue;
            }
            if (label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored)
                needed = label->sizeHint().width();
        } else if (auto* button = qobject_cast<QAbstractButton*>(c)) {
            text = button->text();
            needed = button->sizeHint().width();
        } else if (auto* combo = qobject_cast<QComboBox*>(c)) {
            text = combo->currentText();
            for (int i = 0; i < combo->count(); ++i) {
                // A port's description may be cut, its name not.
                QString item = combo->itemText(i);
                if (combo->objectName().endsWith(QLatin1String("PortCombo")) && item.contains(QLatin1String(" - ")))
                    item = item.section(QStringLiteral(" - "), 0, 0) + QStringLiteral(" - ");
                needed = qMax(needed, comboNeeds(item));
            }
        } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(c)) {
            text = spin->text();
            needed = spin->minimumSizeHint().width();
        } else if (auto* edit = qobject_cast<QLineEdit*>(c)) {
            for (const QString& t : {edit->text(), edit->placeholderText()}) {
                if (!t.isEmpty() && !lineTextWhole(edit, t))
                    cut << QStringLiteral("%1 \"%2\" scrolls").arg(edit->objectName(), t);
            }
            continue;
        } else {
            continue;
        }
        const int width = least ? QWidgetItem(c).minimumSize().width() : c->width();
        if (width < needed)
            cut << QStringLiteral("%1 \"%2\": %3 < %4").arg(c->objectName(), text).arg(width).arg(needed);
    }
    return cut;
}
} // namespace

void TstDisplayLayout::initTestCase()
{
    prepareApplication(*qApp);
}

void TstDisplayLayout::cleanup()
{
    setEnglish(false);
}

void TstDisplayLayout::addLanguages()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("Chinese") << false;
    QTest::newRow("English") << true;
}

std::unique_ptr<MainWindow> TstDisplayLayout::openWindow(bool english)
{
    setEnglish(english);
    auto w = std::make_unique<MainWindow>();
    w->resize(kWidth, kHeight);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        return {};
    return w;
}

void TstDisplayLayout::barTextsWhole_data()
{
    addLanguages();
}

void TstDisplayLayout::barTextsWhole()
{
    QFETCH(bool, english);
    auto w = openWindow(english);
    QVERIFY(w);
    auto* bar = w->findChild<QWidget*>(QStringLiteral("appBar"));
    QVERIFY(bar);
    // The bar, the navigation list and the single-meter pages fit 1024 px.
    QVERIFY2(bar->minimumSizeHint().width() <= kWidth, qPrintable(QString::number(bar->minimumSizeHint().width())));
    auto* nav = w->findChild<QWidget*>(QStringLiteral("navList"));
    const int content = kWidth - nav->width() - 2 * 16;
    QVERIFY(w->findChild<RealtimePanel*>()->minimumSizeHint().width() <= content);
    QVERIFY(w->findChild<ParamPanel*>()->minimumSizeHint().width() <= content);
    // Both link modes: the second row differs.
    for (int mode : {0, 1}) {
        w->findChild<QComboBox*>(QStringLiteral("linkModeCombo"))->setCurrentIndex(mode);
        QApplication::processEvents();
        const QList<QWidget*> widgets = bar->findChildren<QWidget*>();
        for (QWidget* c : widgets) {
            if (!c->isVisibleTo(w.get()))
                continue;
            const QRect inBar(c->mapTo(bar, QPoint(0, 0)), c->size());
            QVERIFY2(bar->rect().contains(inBar),
                     qPrintable(QStringLiteral("%1 leaves the bar").arg(c->objectName())));
            int needed = 0;
            QString text;
            if (auto* label = qobject_cast<QLabel*>(c)) {
                text = label->text();
                needed = label->sizeHint().width();
            } else if (auto* button = qobject_cast<QPushButton*>(c)) {
                text = button->text();
                needed = button->sizeHint().width();
            } else if (auto* combo = qobject_cast<QComboBox*>(c)) {
                text = combo->currentText();
                // The longest item must fit, not only the current one.
                needed = combo->isEditable() ? combo->minimumSizeHint().width() : combo->sizeHint().width();
            } else {
                continue;
            }
            QVERIFY2(c->width() >= needed, qPrintable(QStringLiteral("%1 \"%2\": %3 < %4")
                                                          .arg(c->objectName(), text)
                                                          .arg(c->width())
                                                          .arg(needed)));
        }
    }
    // The connect button also holds its other text.
    auto* connect = w->findChild<QPushButton*>(QStringLiteral("primaryBtn"));
    const QFontMetrics fm(connect->font());
    QVERIFY(connect->width() >= fm.horizontalAdvance(translate("断开")) + 48);
}

void TstDisplayLayout::navigationFits_data()
{
    addLanguages();
}

void TstDisplayLayout::navigationFits()
{
    QFETCH(bool, english);
    auto w = openWindow(english);
    QVERIFY(w);
    auto* nav = w->findChild<QListWidget*>(QStringLiteral("navList"));
    QApplication::processEvents();
    QVERIFY(!nav->horizontalScrollBar()->isVisible());
    const QFontMetrics fm(nav->font());
    for (int i = 0; i < nav->count(); ++i) {
        const QRect r = nav->visualItemRect(nav->item(i));
        QVERIFY2(r.right() < nav->viewport()->width(), qPrintable(nav->item(i)->text()));
        QVERIFY2(r.width() >= fm.horizontalAdvance(nav->item(i)->text()), qPrintable(nav->item(i)->text()));
    }
}

void TstDisplayLayout::widestValuesWhole_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("model");
    for (bool english : {false, true}) {
        for (const char* model : {"5120A/5128A", "5340A", "5560"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(english ? "English" : "Chinese", model)))
                << english << QString::fromLatin1(model);
    }
}

void TstDisplayLayout::widestValuesWhole()
{
    QFETCH(bool, english);
    QFETCH(QString, model);
    auto w = openWindow(english);
    QVERIFY(w);
    w->findChild<QComboBox*>(QStringLiteral("modelCombo"))->setCurrentText(model);
    auto* panel = w->findChild<RealtimePanel*>();
    auto* table = panel->findChild<QTableWidget*>();
    QTRY_VERIFY(table->rowCount() > 0);
    QApplication::processEvents();
    QVERIFY(!table->horizontalScrollBar()->isVisible());
    int columns = 0;
    for (int c = 0; c < table->columnCount(); ++c)
        columns += table->columnWidth(c);
    QVERIFY(columns <= table->viewport()->width());

    const QList<MetricCell*> tiles = panel->findChildren<MetricCell*>();
    QVERIFY(!tiles.isEmpty());
    for (const char* widest : kWidestTexts) {
        const QString text = QString::fromLatin1(widest);
        for (MetricCell* tile : tiles)
            tile->setValue(text);
        for (MetricCell* tile : tiles) {
            const MetricCell::Geometry g = tile->geometryNow();
            const int advance = QFontMetrics(tile->valueFont()).horizontalAdvance(text);
            QVERIFY2(g.value.left() >= 0 && g.value.width() >= advance,
                     qPrintable(QStringLiteral("%1: %2").arg(tile->nameText(), text)));
            QVERIFY(g.name.right() < g.value.left());
            QVERIFY(g.unit.right() < tile->width());
            // The tile itself is not cut by its column.
            QVERIFY(tile->width() <= table->columnWidth(0));
            QVERIFY(tile->width() >= tile->minimumSizeHint().width());
        }
    }
}

namespace {
QVector<RegisterDef> someSettings()
{
    return {RegisterDef{0x0040, QStringLiteral("通讯地址"), QString(), QStringLiteral("int"), true,
                        QStringLiteral("1~247")},
            RegisterDef{0x004C, QStringLiteral("波特率"), QString(), QStringLiteral("int"), true,
                        QStringLiteral("0~4")},
            RegisterDef{0x0030, QStringLiteral("电压变比"), QString(), QStringLiteral("float"), true,
                        QStringLiteral("1~9999")}};
}

QColor pixelInRow(QTableWidget* table, int row)
{
    // Right end of the range cell: no text there, only the cell's background.
    const QRect cell = table->visualRect(table->model()->index(row, 2));
    return table->viewport()->grab().toImage().pixelColor(cell.right() - 3, cell.center().y());
}
} // namespace

void TstDisplayLayout::selectedRowPainted()
{
    ParamPanel panel;
    panel.resize(700, 400);
    panel.setRegisters(someSettings());
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto* table = panel.findChild<QTableWidget*>();
    table->setCurrentCell(1, 0);
    QCOMPARE(pixelInRow(table, 0), QColor(0xFF, 0xFF, 0xFF));
    QCOMPARE(pixelInRow(table, 1), QColor(0xE8, 0xF0, 0xFE));
    QCOMPARE(pixelInRow(table, 2), QColor(0xFF, 0xFF, 0xFF));
}

void TstDisplayLayout::editedRowMarked_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("F2") << int(Qt::Key_F2);
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

// Edited from the keyboard, as a user would; marked until written or read back.
void TstDisplayLayout::editedRowMarked()
{
    QFETCH(int, key);
    ParamPanel panel;
    panel.resize(700, 400);
    panel.setRegisters(someSettings());
    panel.show();
    panel.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&panel));
    auto* table = panel.findChild<QTableWidget*>();
    table->setFocus();
    table->setCurrentCell(2, 0);
    QTest::keyClick(table, Qt::Key(key));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QVERIFY(table->isAncestorOf(editor));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("12.5"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits on a queued call.
    QTRY_COMPARE(table->item(2, 1)->text(), QStringLiteral("12.5"));
    QVERIFY(panel.isEdited(0x0030));
    QVERIFY(!panel.isEdited(0x0040));
    QVERIFY(table->item(2, 1)->font().bold());
    QVERIFY(table->item(2, 1)->foreground().color() != table->item(0, 1)->foreground().color());

    panel.setWritten(0x0030);
    QVERIFY(!panel.isEdited(0x0030));
    QVERIFY(!table->item(2, 1)->font().bold());

    table->item(2, 1)->setText(QStringLiteral("13"));   // as the editor does
    QVERIFY(panel.isEdited(0x0030));
    panel.setValue(0x0030, QStringLiteral("12.5"));
    QVERIFY(!panel.isEdited(0x0030));

    panel.setReadFailed(0x0040, QStringLiteral("响应超时"));
    QVERIFY(panel.isReadFailed(0x0040));
    QCOMPARE(table->item(0, 1)->text(), translate("读取失败"));
    QVERIFY(table->item(0, 1)->toolTip().contains(QStringLiteral("响应超时")));
    QVERIFY(!panel.isEdited(0x0040));
    panel.setValue(0x0040, QStringLiteral("1"));
    QVERIFY(!panel.isReadFailed(0x0040));
}

void TstDisplayLayout::everyPageFits_data()
{
    addLanguages();
}

// No page may force the window wider than 1024: the window takes the widest page's
// minimum, and a wider one would push the bar and the list off the screen.
void TstDisplayLayout::everyPageFits()
{
    QFETCH(bool, english);
    for (const QString& model : modelNames()) {
        auto w = openWindow(english);
        QVERIFY(w);
        w->findChild<QComboBox*>(QStringLiteral("modelCombo"))->setCurrentText(model);
        auto* stack = w->findChild<QStackedWidget*>(QStringLiteral("pageStack"));
        const int chrome = w->minimumSizeHint().width() - stack->minimumSizeHint().width();
        for (int i = 0; i < stack->count(); ++i) {
            QWidget* page = stack->widget(i);
            QVERIFY2(page->minimumSizeHint().width() + chrome <= kWidth,
                     qPrintable(QStringLiteral("%1, page %2 (%3): %4 px").arg(model).arg(i)
                                    .arg(page->metaObject()->className())
                                    .arg(page->minimumSizeHint().width() + chrome)));
        }
        QVERIFY2(w->minimumSizeHint().width() <= kWidth, qPrintable(QString::number(w->minimumSizeHint().width())));
    }
}

void TstDisplayLayout::multiMeterBarsWhole_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<int>("linkMode");
    for (bool english : {false, true}) {
        QTest::newRow(english ? "English serial" : "Chinese serial") << english << 0;
        QTest::newRow(english ? "English TCP" : "Chinese TCP") << english << 1;
    }
}

// The multi-meter page in its widest state: connected and logging, with the largest
// counts a day of logging reaches. Its bars hold every text whole, and the page still
// leaves the window at 1024 px.
void TstDisplayLayout::multiMeterBarsWhole()
{
    QFETCH(bool, english);
    QFETCH(int, linkMode);
    auto w = openWindow(english);
    QVERIFY(w);
    auto* page = w->findChild<MultiMeterPanel*>();
    QVERIFY(page);
    w->findChild<QStackedWidget*>(QStringLiteral("pageStack"))->setCurrentWidget(page);
    page->findChild<QComboBox*>(QStringLiteral("multLinkCombo"))->setCurrentIndex(linkMode);
    const QList<QWidget*> bars = page->findChildren<QWidget*>(QStringLiteral("infoBar"));
    QCOMPARE(bars.size(), 2);
    // The busy texts, as when connected and logging.
    bars.at(0)->findChild<QPushButton*>(QStringLiteral("primaryBtn"))->setText(translate("断开"));
    bars.at(1)->findChild<QPushButton*>(QStringLiteral("primaryBtn"))->setText(translate("停止召测"));
    page->findChild<QLabel*>(QStringLiteral("multOnlineLabel"))
        ->setText(translate("共 %1 台 / 在线 %2 台").arg(247).arg(247));
    page->findChild<QLabel*>(QStringLiteral("multRowsLabel"))->setText(translate("已采集 %1 行").arg(9999999));
    QApplication::processEvents();
    QVERIFY2(w->minimumSizeHint().width() <= kWidth, qPrintable(QString::number(w->minimumSizeHint().width())));
    QCOMPARE(w->width(), kWidth);
    for (QWidget* bar : bars) {
        const QStringList cut = cutTexts(bar);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }
}

void TstDisplayLayout::deviceSetupWhole_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("tcpMode");
    for (bool english : {false, true}) {
        QTest::newRow(english ? "English serial" : "Chinese serial") << english << false;
        QTest::newRow(english ? "English TCP" : "Chinese TCP") << english << true;
    }
}

// The device setup dialog at the size it opens with: every text whole, the table without
// sideways scrolling, and no wider than the screen people use.
void TstDisplayLayout::deviceSetupWhole()
{
    QFETCH(bool, english);
    QFETCH(bool, tcpMode);
    setEnglish(english);
    DeviceEntry wide;
    wide.addr = 247;
    wide.host = QStringLiteral("192.168.200.240");
    wide.port = 65535;
    DeviceSetupDialog dialog({wide, wide}, 115200, 3600, tcpMode);
    // Shown, not run: no test waits on a modal.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.width() <= kWidth);
    const QStringList cut = cutTexts(&dialog);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));

    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("devTable"));
    QVERIFY(table);
    QVERIFY(!table->horizontalScrollBar()->isVisible());
    const QFontMetrics header(table->horizontalHeader()->font());
    for (int c = 0; c < table->columnCount(); ++c) {
        const QString title = table->horizontalHeaderItem(c)->text();
        QVERIFY2(table->columnWidth(c) >= header.horizontalAdvance(title), qPrintable(title));
        for (int r = 0; r < table->rowCount(); ++r) {
            // Host, port and address are numbers: whole in their cells.
            const QString cell = table->item(r, c)->text();
            if (c > 0)
                QVERIFY2(table->columnWidth(c) >= table->fontMetrics().horizontalAdvance(cell), qPrintable(cell));
        }
    }
}

void TstDisplayLayout::recordPageWhole_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<bool>("busy");
    for (bool english : {false, true}) {
        QTest::newRow(english ? "English reading" : "Chinese reading") << english << true;
        QTest::newRow(english ? "English idle" : "Chinese idle") << english << false;
    }
}

// The stored-record page in its widest state: a read running with its cancel and progress
// bar shown, the largest counts, and each of the logging states. Every text is whole and
// the page leaves the window at 1024 px.
void TstDisplayLayout::recordPageWhole()
{
    QFETCH(bool, english);
    QFETCH(bool, busy);
    auto w = openWindow(english);
    QVERIFY(w);
    auto* page = w->findChild<RecordPanel*>();
    QVERIFY(page);
    w->findChild<QStackedWidget*>(QStringLiteral("pageStack"))->setCurrentWidget(page);
    page->setRecordLayout(true, 9999, 99);
    page->setBusy(busy);
    page->setProgress(99999, 99999);
    page->setStatus(translate("共 %1 条 / %2 页, 需 %3 次请求(含切页)").arg(989901).arg(9999).arg(999999));
    for (int i = 0; i < 25; ++i)
        page->addRecord(1, i, {}, i < 5 ? RecordNoData : RecordChecksumOk);
    QCOMPARE(page->findChild<QPushButton*>(QStringLiteral("recCancelBtn"))->isVisibleTo(page), busy);
    QCOMPARE(page->findChild<QProgressBar*>(QStringLiteral("recProgress"))->isVisibleTo(page), busy);
    for (int state : {0, 1, -1}) {
        page->setSwitchState(state);
        QApplication::processEvents();
        const QString where = QStringLiteral("switch state %1: ").arg(state);
        QVERIFY2(w->minimumSizeHint().width() <= kWidth,
                 qPrintable(where + QString::number(w->minimumSizeHint().width())));
        QCOMPARE(w->width(), kWidth);
        const QStringList cut = cutTexts(page) + cutTexts(page, true);
        QVERIFY2(cut.isEmpty(), qPrintable(where + cut.join(QLatin1Char('\n'))));
    }
    // The read button also holds its other text.
    auto* read = page->findChild<QPushButton*>(QStringLiteral("primaryBtn"));
    const QString shown = read->text();
    read->setText(busy ? translate("读取数据") : translate("读取中…"));
    QVERIFY2(read->width() >= read->sizeHint().width(), qPrintable(read->text()));
    read->setText(shown);
}

void TstDisplayLayout::harmonicSummaryWhole_data()
{
    addLanguages();
}

// The harmonic page at 1024 × 768 needs no sideways scrolling, and the widest summary
// value a meter can send is shown whole under its caption.
void TstDisplayLayout::harmonicSummaryWhole()
{
    QFETCH(bool, english);
    auto w = openWindow(english);
    QVERIFY(w);
    auto* page = w->findChild<HarmonicPanel*>();
    QVERIFY(page);
    w->findChild<QStackedWidget*>(QStringLiteral("pageStack"))->setCurrentWidget(page);
    auto* scroll = page->findChild<QScrollArea*>();
    QVERIFY(scroll);
    for (const char* widest : kWidestTexts) {
        QHash<QString, QString> info;
        for (const QString& key : HarmonicPanel::summaryKeys())
            info.insert(key, QString::fromLatin1(widest));
        page->setInfo(info);
        QApplication::processEvents();
        QCOMPARE(w->width(), kWidth);
        QVERIFY2(!scroll->horizontalScrollBar()->isVisible(), widest);
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        for (const QString& key : HarmonicPanel::summaryKeys()) {
            auto* value = page->findChild<QLabel*>(QStringLiteral("harmInfo:") + key);
            QVERIFY(value);
            // Items the selected model does not read are not shown.
            if (!value->isVisibleTo(page))
                continue;
            const QRect inView(value->mapTo(scroll->viewport(), QPoint(0, 0)), value->size());
            QVERIFY2(scroll->viewport()->rect().contains(inView), qPrintable(key));
            QVERIFY2(value->width() >= value->fontMetrics().horizontalAdvance(value->text()), qPrintable(key));
        }
        const QStringList cut = cutTexts(scroll->widget());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }
}

QTEST_MAIN(TstDisplayLayout)
#include "tst_display_layout.moc"
