/*
 * Holds the main window to its expected look and behaviour: captions, defaults and ranges in the
 * frame, the order of the six pages, which parts of the bar are shown, and where the icon is
 * found. Widgets are reached by object name through child(), so renaming one in the window breaks
 * these tests. init() empties the settings and returns to Chinese, which makes the expected
 * defaults hold in each case. The icon tests also change process-wide state, namely the working
 * directory, the message handler and the application icon, so the order of their steps matters.
 */
#include "catalog.h"
#include "fixedrowheightdelegate.h"
#include "harmonicpanel.h"
#include "mainwindow.h"
#include "modelregistry.h"
#include "multimeterpanel.h"
#include "parampanel.h"
#include "realtimepanel.h"
#include "recordpanel.h"
#include "startup.h"
#include "testenv.h"
#include "waveformpanel.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// At file scope because qInstallMessageHandler() takes a plain function, which cannot carry a list
// of its own.
QStringList warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings << msg;
}

// Gives the first T of that name at any depth below w, or null when there is none.
template <typename T>
T* child(QWidget& w, const char* name)
{
    return w.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void frameAsBuilt();
    void pagesInOrder();
    void appBarHiddenOnMultiMeterPageOnly_data();
    void appBarHiddenOnMultiMeterPageOnly();
    void groupsFollowLinkMode();
    void dropDownsHaveFixedRows();
    void iconFromWorkingDirectory_data();
    void iconFromWorkingDirectory();
    void iconPathLookup_data();
    void iconPathLookup();
};

void TestMainWindow::init()
{
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    // The settings must live under the test's own config home, never the user's.
    QVERIFY2(s.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1Char('/')),
             qPrintable(s.fileName()));
    s.clear();
    setEnglish(false);
}

void TestMainWindow::frameAsBuilt()
{
    MainWindow w;
    QCOMPARE(w.windowTitle(), QStringLiteral("岚拓仪器上位机"));
    // 1280 × 820 where the screen holds it, else no larger than the screen's free area.
    QCOMPARE(w.size(), QSize(1280, 820).boundedTo(w.screen()->availableGeometry().size()));

    QWidget* bar = child<QWidget>(w, "appBar");
    QVERIFY(bar);
    QCOMPARE(child<QLabel>(w, "appTitle")->text(), QStringLiteral("岚拓仪器上位机"));

    QStringList captions;
    // The captions share one object name and are compared in the order findChildren() gives them.
    // "端口" comes twice: after "通讯" for the serial port and after "IP" for the network port.
    const auto labels = bar->findChildren<QLabel*>(QStringLiteral("barLabel"));
    for (const QLabel* l : labels)
        captions << l->text();
    QCOMPARE(captions, QStringList({"型号", "通讯", "端口", "波特率", "IP", "端口", "地址", "语言"}));

    auto* model = child<QComboBox>(w, "modelCombo");
    QCOMPARE(model->count(), modelNames().size());
    QCOMPARE(model->itemText(0), modelNames().first());

    auto* linkMode = child<QComboBox>(w, "linkModeCombo");
    QCOMPARE(linkMode->itemText(0), QStringLiteral("串口"));
    QCOMPARE(linkMode->itemText(1), QStringLiteral("网口"));
    QCOMPARE(linkMode->toolTip(), QStringLiteral("串口 = RS-232/485;  网口 = Modbus RTU over TCP"));

    auto* language = child<QComboBox>(w, "languageCombo");
    QCOMPARE(language->itemText(0), QStringLiteral("中文"));
    QCOMPARE(language->itemText(1), QStringLiteral("English"));
    QCOMPARE(language->currentIndex(), 0);

    QCOMPARE(child<QPushButton>(w, "aboutBtn")->text(), QStringLiteral("关于"));
    auto* connect = child<QPushButton>(w, "primaryBtn");
    QCOMPARE(connect->text(), QStringLiteral("连 接"));
    QCOMPARE(connect->minimumWidth(), 96);

    auto* baud = child<QComboBox>(w, "baudCombo");
    QCOMPARE(baud->count(), 8);
    QCOMPARE(baud->itemText(3), QStringLiteral("57600"));
    QCOMPARE(baud->currentText(), QStringLiteral("115200"));

    auto* port = child<QComboBox>(w, "portCombo");
    // Which ports exist depends on the machine, so only the presence of an entry and the tooltip's
    // match with it are checked.
    QVERIFY(port->count() >= 1);
    QCOMPARE(port->toolTip(), port->currentText());

    QCOMPARE(child<QLineEdit>(w, "ipEdit")->placeholderText(), QStringLiteral("192.168.1.200"));
    auto* netPort = child<QSpinBox>(w, "netPortSpin");
    QCOMPARE(netPort->value(), 2000);
    QCOMPARE(netPort->maximum(), 65535);
    auto* addr = child<QSpinBox>(w, "addrSpin");
    QCOMPARE(addr->value(), 1);
    QCOMPARE(addr->minimum(), 1);
    QCOMPARE(addr->maximum(), 255);
    QCOMPARE(addr->toolTip(), QStringLiteral("从站地址 1~255(单表)"));

    auto* nav = child<QListWidget>(w, "navList");
    QStringList items;
    for (int i = 0; i < nav->count(); ++i)
        items << nav->item(i)->text();
    // A row here is also the index of its page in the stack, so this order and the one in
    // pagesInOrder() have to change together.
    QCOMPARE(items, QStringList({"实时数据", "参数设置", "召测 / 趋势图", "谐波分析", "多表召测", "存储数据"}));
    QCOMPARE(nav->currentRow(), 0);
    QCOMPARE(nav->width(), 150);

    auto* state = child<QLabel>(w, "connStateLabel");
    QCOMPARE(state->text(), QStringLiteral("○ 未连接"));
    QCOMPARE(state->styleSheet(), QStringLiteral("color:#909399;padding-right:10px;"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("未连接"));
}

void TestMainWindow::pagesInOrder()
{
    MainWindow w;
    auto* stack = child<QStackedWidget>(w, "pageStack");
    QCOMPARE(stack->count(), 6);
    // qobject_cast gives null for a page of another type, so each line checks place and type at
    // once.
    QVERIFY(qobject_cast<RealtimePanel*>(stack->widget(0)));
    QVERIFY(qobject_cast<ParamPanel*>(stack->widget(1)));
    QVERIFY(qobject_cast<WaveformPanel*>(stack->widget(2)));
    QVERIFY(qobject_cast<HarmonicPanel*>(stack->widget(3)));
    QVERIFY(qobject_cast<MultiMeterPanel*>(stack->widget(4)));
    QVERIFY(qobject_cast<RecordPanel*>(stack->widget(5)));
    QCOMPARE(stack->currentIndex(), 0);
}

void TestMainWindow::appBarHiddenOnMultiMeterPageOnly_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("barShown");
    QTest::newRow("realtime") << 0 << true;
    QTest::newRow("params") << 1 << true;
    QTest::newRow("trend") << 2 << true;
    QTest::newRow("harmonics") << 3 << true;
    QTest::newRow("multi-meter") << 4 << false;
    QTest::newRow("records") << 5 << true;
}

void TestMainWindow::appBarHiddenOnMultiMeterPageOnly()
{
    QFETCH(int, row);
    QFETCH(bool, barShown);
    MainWindow w;
    // isVisible() is false for any child of a window that has not been shown.
    w.show();
    auto* nav = child<QListWidget>(w, "navList");
    auto* bar = child<QWidget>(w, "appBar");
    // Going over row 4 first makes each other row a real change: row 0 is current at the start, so
    // selecting it directly would signal nothing. It also shows that the bar comes back after the
    // multi-meter page. For row 4 itself the second call changes nothing.
    nav->setCurrentRow(4);
    nav->setCurrentRow(row);
    QCOMPARE(child<QStackedWidget>(w, "pageStack")->currentIndex(), row);
    QCOMPARE(bar->isVisible(), barShown);
}

void TestMainWindow::groupsFollowLinkMode()
{
    MainWindow w;
    w.show();
    auto* linkMode = child<QComboBox>(w, "linkModeCombo");
    auto* serial = child<QWidget>(w, "serialGroup");
    auto* net = child<QWidget>(w, "netGroup");
    // With the settings empty, the serial mode at index 0 is current, so its group is the one on
    // show.
    QVERIFY(serial->isVisible());
    QVERIFY(!net->isVisible());

    linkMode->setCurrentIndex(1);
    QVERIFY(!serial->isVisible());
    QVERIFY(net->isVisible());

    linkMode->setCurrentIndex(0);
    QVERIFY(serial->isVisible());
    QVERIFY(!net->isVisible());
}

void TestMainWindow::dropDownsHaveFixedRows()
{
    MainWindow w;
    for (const char* name : {"modelCombo", "portCombo", "baudCombo"}) {
        auto* combo = child<QComboBox>(w, name);
        auto* delegate = qobject_cast<FixedRowHeightDelegate*>(combo->itemDelegate());
        QVERIFY2(delegate, name);
        QStyleOptionViewItem option;
        // Fills in the list's own palette and font metrics, so the height is asked for under the
        // conditions of the real drop-down.
        option.initFrom(combo->view());
        const QModelIndex first = combo->model()->index(0, 0);
        // The delegate has to say 28 whatever height the style and font would give the row.
        QCOMPARE(delegate->sizeHint(option, first).height(), 28);
        QCOMPARE(combo->view()->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    }
}

void TestMainWindow::iconFromWorkingDirectory_data()
{
    QTest::addColumn<bool>("inWorkingDir");
    QTest::addColumn<bool>("besideProgram");
    QTest::newRow("missing") << false << false;
    QTest::newRow("working directory") << true << false;
    QTest::newRow("beside the program only") << false << true;
}

// Started from a launcher the working directory is anywhere; the icon beside the
// executable must still be found.
void TestMainWindow::iconFromWorkingDirectory()
{
    QFETCH(bool, inWorkingDir);
    QFETCH(bool, besideProgram);
    QTemporaryDir work;
    QTemporaryDir program;
    QVERIFY(work.isValid() && program.isValid());
    // The icon that comes with the program is copied, so there is a real picture to decode below.
    const QString shipped = TestEnv::binDir() + QStringLiteral("/appicon.ico");
    if (inWorkingDir)
        QVERIFY(QFile::copy(shipped, work.filePath("appicon.ico")));
    if (besideProgram)
        QVERIFY(QFile::copy(shipped, program.filePath("appicon.ico")));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));

    warnings.clear();
    // The application icon outlives a case; without this reset a row could pass on the icon set by
    // the row before it.
    QApplication::setWindowIcon(QIcon());
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    // Runs before the window is built and while warnings are being collected, so a complaint about
    // a missing icon would be caught.
    prepareApplication(*qApp, program.path());
    MainWindow w;
    qInstallMessageHandler(previous);
    // Moved back before the checks, which may return early and would leave later cases in a folder
    // that has been deleted.
    QDir::setCurrent(before);

    const bool withIcon = inWorkingDir || besideProgram;
    // No warning is allowed in any row, not even when the icon is missing.
    QCOMPARE(warnings, QStringList());
    QCOMPARE(QApplication::windowIcon().isNull(), !withIcon);
    QCOMPARE(w.windowIcon().isNull(), !withIcon);
    // A QIcon made from a file name is not null even if the picture cannot be read; asking for a
    // pixmap is what decodes it.
    if (withIcon)
        QVERIFY(!w.windowIcon().pixmap(48, 48).isNull());
    QCOMPARE(QApplication::applicationName(), QStringLiteral("岚拓仪器上位机"));
    QVERIFY(!qApp->styleSheet().isEmpty());
}

void TestMainWindow::iconPathLookup_data()
{
    QTest::addColumn<QString>("files");     // w = working directory, p = program folder
    QTest::addColumn<QString>("expected");  // w, p or empty
    QTest::newRow("neither") << "" << "";
    QTest::newRow("working directory") << "w" << "w";
    QTest::newRow("program folder") << "p" << "p";
    QTest::newRow("both: working directory first") << "wp" << "w";
    // Capital W makes a folder called appicon.ico in the working directory. QString::contains() is
    // case-sensitive by default, so "w" and "W" do not trigger each other.
    QTest::newRow("a folder of that name is no icon") << "W" << "";
}

void TestMainWindow::iconPathLookup()
{
    QFETCH(QString, files);
    QFETCH(QString, expected);
    QTemporaryDir work;
    QTemporaryDir program;
    QVERIFY(work.isValid() && program.isValid());
    // An empty file will do, as only the lookup of the path is tested. QFile closes it when it
    // goes out of scope.
    auto touch = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    if (files.contains('w'))
        QVERIFY(touch(work.filePath("appicon.ico")));
    if (files.contains('W'))
        QVERIFY(QDir(work.path()).mkdir("appicon.ico"));
    if (files.contains('p'))
        QVERIFY(touch(program.filePath("appicon.ico")));

    const QString found = windowIconPath(work.path(), program.path());
    // With "wp" both files exist and the working directory's is wanted; "W" wants an empty string.
    // The paths are built absolute, so the function has to return an absolute path too.
    const QString want = expected == "w"   ? QDir(work.path()).absoluteFilePath("appicon.ico")
                         : expected == "p" ? QDir(program.path()).absoluteFilePath("appicon.ico")
                                           : QString();
    QCOMPARE(found, want);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
