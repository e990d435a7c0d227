#include "catalog.h"
#include "choicedelegate.h"
#include "mainwindow.h"
#include "modelregistry.h"
#include "parampanel.h"
#include "simprocess.h"
#include "startup.h"
#include "testenv.h"
#include "tst_multimeter_support.h"
#include "waveformpanel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>

// The look rules of the application's style sheet, each checked where it is drawn: the
// pixels of every page's controls as the window renders them.
namespace {
constexpr int kWaitMs = 40000;

// Pixels that are drawn on the control rather than its plain background.
int inkPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(image.pixel(x, y)) < 225 ? 1 : 0;
    }
    return n;
}

// A strong colour: the accent blue or the stop red, never greyed.
bool hasVividPixel(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            if (c.hsvSaturationF() > 0.5 && c.valueF() > 0.4)
                return true;
        }
    }
    return false;
}

bool isRed(QRgb p)
{
    return qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80;
}

// The button's fill, just inside its rounded corner.
QRgb fillOf(QPushButton* b)
{
    return b->grab().toImage().pixel(b->width() / 2, 4);
}

// The widgets of a kind that show on some page, each page shown in turn as the operator
// would: the pages are laid out then, and a hidden one renders as it was shown.
template <typename T> QList<T*> shownOnSomePage(MainWindow& w)
{
    QList<T*> shown;
    auto* nav = w.findChild<QListWidget*>(QStringLiteral("navList"));
    for (int row = 0; row < nav->count(); ++row) {
        nav->setCurrentRow(row);
        QCoreApplication::processEvents();
        for (T* widget : w.findChildren<T*>()) {
            if (widget->isVisible() && !shown.contains(widget))
                shown.append(widget);
        }
    }
    return shown;
}

QString nameOf(QWidget* w)
{
    return QStringLiteral("%1 \"%2\"").arg(w->objectName(), w->property("text").toString());
}
} // namespace

class TstStyleRules : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyComboShowsItsArrow_data();
    void everyComboShowsItsArrow();
    void disabledButtonsLookDisabled();
    void choiceEditorOpensOnClickAndFitsItsCell();
    void stopIsRedOnEveryPageAndExportStaysOpen();
    void sigmaUnitNamedOneWay_data();
    void sigmaUnitNamedOneWay();

private:
    QTemporaryDir m_program;
};

void TstStyleRules::initTestCase()
{
    QVERIFY(m_program.isValid());
    prepareApplication(*qApp, m_program.path());
}

void TstStyleRules::everyComboShowsItsArrow_data()
{
    QTest::addColumn<int>("linkMode");
    QTest::newRow("serial") << 0;
    QTest::newRow("tcp") << 1;
}

void TstStyleRules::everyComboShowsItsArrow()
{
    QFETCH(int, linkMode);
    MainWindow w;
    w.resize(1024, 768);
    w.show();
    w.findChild<QComboBox*>(QStringLiteral("linkModeCombo"))->setCurrentIndex(linkMode);
    const QList<QComboBox*> combos = shownOnSomePage<QComboBox>(w);
    for (QComboBox* combo : combos) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.subControls = QStyle::SC_All;
        const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, combo);
        QVERIFY2(!arrow.isEmpty(), qPrintable(nameOf(combo)));
        // No text is drawn there: what is dark is the arrow.
        QVERIFY2(inkPixels(combo->grab().toImage(), arrow) >= 6, qPrintable(nameOf(combo)));
    }
    QVERIFY(combos.size() >= 5);
}

void TstStyleRules::disabledButtonsLookDisabled()
{
    MainWindow w;
    w.resize(1024, 768);
    w.show();
    // A running trend's stop button and the record page's red erase button are among them.
    w.findChild<WaveformPanel*>()->setSampling(true);
    const QList<QPushButton*> buttons = shownOnSomePage<QPushButton>(w);
    for (QPushButton* b : buttons) {
        const bool was = b->isEnabled();
        b->setEnabled(true);
        const QImage enabled = b->grab().toImage();
        b->setEnabled(false);
        const QImage disabled = b->grab().toImage();
        b->setEnabled(was);
        QVERIFY2(enabled != disabled, qPrintable(nameOf(b)));
        QVERIFY2(!hasVividPixel(disabled), qPrintable(nameOf(b)));
    }
    QVERIFY(buttons.size() >= 20);
    auto* erase = w.findChild<QPushButton*>(QStringLiteral("recEraseBtn"));
    erase->setEnabled(true);
    QVERIFY(hasVividPixel(erase->grab().toImage()));   // red while it can be clicked
}

void TstStyleRules::choiceEditorOpensOnClickAndFitsItsCell()
{
    ParamPanel page;
    page.setRegisters(createProfile(modelNames().first())->paramRegisters());
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* table = page.findChild<QTableWidget*>();
    int choiceRow = -1;
    int secondChoiceRow = -1;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 1)->data(ChoiceDelegate::ChoiceValuesRole).toStringList().isEmpty())
            continue;
        (choiceRow < 0 ? choiceRow : secondChoiceRow) = r;
        if (secondChoiceRow >= 0)
            break;
    }
    QVERIFY(choiceRow >= 0 && secondChoiceRow >= 0);

    // A double-click edits the cell with the list open.
    const QRect cell = table->visualRect(table->model()->index(choiceRow, 1));
    // As the mouse sends it: press, release, then the second press as a double-click.
    QTest::mousePress(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QComboBox* editor = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((editor = table->findChild<QComboBox*>(QStringLiteral("choiceEditor"))) != nullptr, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(editor->view()->isVisible(), kWaitMs);
    QCOMPARE(editor->geometry(), cell);
    QVERIFY2(editor->minimumSizeHint().height() <= cell.height(),
             qPrintable(QStringLiteral("%1 > %2").arg(editor->minimumSizeHint().height()).arg(cell.height())));
    editor->hidePopup();
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!table->findChild<QComboBox*>(QStringLiteral("choiceEditor")), kWaitMs);

    // From the keyboard the list stays closed, for typing; a click into the text opens it.
    table->setFocus();
    table->setCurrentCell(secondChoiceRow, 1);
    QTest::keyClick(table, Qt::Key_F2);
    QTRY_VERIFY_WITH_TIMEOUT((editor = table->findChild<QComboBox*>(QStringLiteral("choiceEditor"))) != nullptr, kWaitMs);
    QCoreApplication::processEvents();
    QVERIFY(!editor->view()->isVisible());
    QTest::mouseClick(editor->lineEdit(), Qt::LeftButton, Qt::NoModifier, editor->lineEdit()->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(editor->view()->isVisible(), kWaitMs);
}

// The trend page and the multi-meter page: the sampling button stops in the same red,
// and the rows taken so far can be exported while sampling goes on.
void TstStyleRules::stopIsRedOnEveryPageAndExportStaysOpen()
{
    WaveformPanel trend;
    trend.show();
    auto* trendStart = trend.findChild<QPushButton*>(QStringLiteral("primaryBtn"));
    QVERIFY(!isRed(fillOf(trendStart)));
    trend.setSampling(true);
    QVERIFY(isRed(fillOf(trendStart)));
    QVERIFY(trend.findChild<QPushButton*>(QStringLiteral("exportBtn"))->isEnabled());
    trend.setSampling(false);
    QVERIFY(!isRed(fillOf(trendStart)));

    SimProcess sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5120A"}));
    MultiMeter::Page page({MultiMeter::meter(QStringLiteral("表计1"), 1, QStringLiteral("127.0.0.1"), sim.port())},
                          QStringLiteral("5120A"), true, 115200, 0);
    page.connectButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(page.panel->isConnected(), kWaitMs);
    QPushButton* sample = page.sampleButton();
    QVERIFY(!isRed(fillOf(sample)));
    sample->click();
    QVERIFY(isRed(fillOf(sample)));
    trend.setSampling(true);
    QCOMPARE(fillOf(sample), fillOf(trendStart));   // one red for one meaning
    auto* exportBtn = page.panel->findChild<QPushButton*>(QStringLiteral("multExportBtn"));
    QTRY_VERIFY_WITH_TIMEOUT(page.session()->rowCount() >= 2, kWaitMs);
    QVERIFY(exportBtn->isEnabled());
    QTemporaryDir dir;
    page.savePath = dir.filePath(QStringLiteral("running.xlsx"));
    exportBtn->click();
    QVERIFY(page.session()->isSampling());
    // Another reader counts the rows: at least those there before the click.
    QProcess py;
    py.start(TestEnv::debianPython(),
             {"-c", "import sys, openpyxl; print(openpyxl.load_workbook(sys.argv[1]).active.max_row)", page.savePath});
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.readAllStandardOutput().trimmed().toInt() >= 1 + 2, qPrintable(py.readAllStandardError()));
    sample->click();
    QVERIFY(!isRed(fillOf(sample)));
}

void TstStyleRules::sigmaUnitNamedOneWay_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("Chinese") << false;
    QTest::newRow("English") << true;
}

// The 5560's fourth unit holds sums: every page calls it by one name, never "average".
void TstStyleRules::sigmaUnitNamedOneWay()
{
    QFETCH(bool, english);
    setEnglish(english);
    MainWindow w;
    w.findChild<QComboBox*>(QStringLiteral("modelCombo"))->setCurrentText(QStringLiteral("5560"));
    w.resize(1024, 768);
    w.show();
    QStringList texts;
    for (QWidget* widget : w.findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            const QAbstractItemModel* m = view->model();
            for (int c = 0; m && c < m->columnCount(); ++c)
                texts << m->headerData(c, Qt::Horizontal).toString();
        }
    }
    setEnglish(false);
    const QString name = english ? QStringLiteral("Total (Σ)") : QStringLiteral("Σ单元");
    int named = 0;
    for (const QString& t : qAsConst(texts)) {
        QVERIFY2(t != QStringLiteral("平均") && t != QStringLiteral("Average"), qPrintable(t));
        if (!t.contains(QChar(0x03A3)))
            continue;
        // The unit alone, or the unit's values ("Σ单元电压", "Total (Σ) Voltage").
        QVERIFY2(t.startsWith(name), qPrintable(t));
        ++named;
    }
    QVERIFY(named >= 3);   // the realtime column, the trend's unit, the record page's unit
}

QTEST_MAIN(TstStyleRules)
#include "tst_stylerules.moc"
