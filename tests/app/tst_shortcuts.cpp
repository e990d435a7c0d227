// The window's keyboard shortcuts against the meter simulator: each key does what its
// button does, and nothing where the button is disabled. One window for the whole flow
// (connect, sample, export, disconnect), the cases in that order.

#include "tst_multimeter_support.h"
#include "tst_multimeter_window.h"
#include "tst_sampling_support.h"

#include "harmonicpanel.h"
#include "multimeterpanel.h"
#include "multimetersession.h"
#include "recordpanel.h"
#include "sampler.h"

#include <QApplication>
#include <QStackedWidget>

using namespace SingleMeter;
using namespace Sampling;

namespace {
const QString kInfoDone = QStringLiteral("设备信息读取完成");
} // namespace

// The cases share one window, two simulators and the list of save requests, and Qt Test runs the
// slots in the order declared here. That order carries state: the export key is tried before a
// connection exists, sampling leaves the rows that the later export needs, and the disconnect case
// leaves the closed link that the last two start from. A case moved or run alone loses what the
// earlier ones set up.
class TstShortcuts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageKeysFollowTheNavigationList_data();
    void pageKeysFollowTheNavigationList();
    void aboutKeyListsTheKeys();
    void exportKeyDoesNothingWhereTheButtonIsDisabled_data();
    void exportKeyDoesNothingWhereTheButtonIsDisabled();
    void connectKeyConnects();
    void samplingKeyStartsAndStops();
    void exportKeyExportsTheCurrentPage();
    void connectKeyDisconnects();
    void samplingKeyWhileDisconnectedSaysWhy();
    void multiMeterPageKeysAreItsOwn();

private:
    // To the navigation list: a widget that takes none of these keys itself (a line edit
    // would turn Return into a connect of its own).
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QWidget* currentPage() const { return m_w->child<QStackedWidget>("pageStack")->currentWidget(); }

    Simulator m_sim;
    Simulator m_multiSim;   // the multi-meter page's meter
    std::unique_ptr<Window> m_w;
    // Built from the window, so declared after it: members are destroyed in reverse order.
    std::unique_ptr<Page> m_page;
    // Save requests since the last clear(); a case clears the list before the key so that size()
    // counts that key alone.
    QVector<UserPrompt::SaveRequest> m_saves;
};

void TstShortcuts::initTestCase()
{
    QVERIFY(m_sim.start({"--port", "0", "--model", "5120A"}));
    QVERIFY(m_multiSim.start({"--port", "0", "--model", "5560"}));
    // Stored before the window is built, so the multi-meter page can find its meter from the
    // start. The port is known only once the simulator runs.
    MultiMeter::saveTcpMeters({MultiMeter::meter(QStringLiteral("进线柜"), 1, QStringLiteral("127.0.0.1"), m_multiSim.port())},
                              QStringLiteral("5560"));
    m_w = std::make_unique<Window>();
    m_page = std::make_unique<Page>(*m_w);
    // Takes the place of the save dialog: it notes the request and returns an empty path, so an
    // export can be counted without a file being named.
    UserPrompt::setSaveHandler([this](QWidget*, const UserPrompt::SaveRequest& r) {
        m_saves << r;
        return QString();
    });
    m_w->selectModel(QStringLiteral("5120A"));
    m_w->child<QComboBox>("linkModeCombo")->setCurrentIndex(1);
    m_w->child<QLineEdit>("ipEdit")->setText(QStringLiteral("127.0.0.1"));
    m_w->child<QSpinBox>("netPortSpin")->setValue(m_sim.port());
    m_page->interval->setValue(0);
    // Qt delivers a window's shortcuts only while that window is active, so no key may be sent
    // before this has taken effect.
    QApplication::setActiveWindow(m_w->window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_w->window.get()));
}

void TstShortcuts::cleanupTestCase()
{
    // The handler captures this, so it goes before the test object does; the page goes before the
    // window it was built from.
    UserPrompt::setSaveHandler({});
    m_page.reset();
    m_w.reset();
}

void TstShortcuts::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    auto* nav = m_w->child<QListWidget>("navList");
    nav->setFocus();
    QTest::keyClick(nav, key, modifiers);
}

void TstShortcuts::pageKeysFollowTheNavigationList_data()
{
    QTest::addColumn<int>("digit");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("pageClass");
    // Backwards, so that each key moves away from the page shown before it.
    QTest::newRow("Ctrl+6") << 6 << "存储数据" << "RecordPanel";
    QTest::newRow("Ctrl+5") << 5 << "多表召测" << "MultiMeterPanel";
    QTest::newRow("Ctrl+4") << 4 << "谐波分析" << "HarmonicPanel";
    QTest::newRow("Ctrl+3") << 3 << "召测 / 趋势图" << "WaveformPanel";
    QTest::newRow("Ctrl+2") << 2 << "参数设置" << "ParamPanel";
    QTest::newRow("Ctrl+1") << 1 << "实时数据" << "RealtimePanel";
}

void TstShortcuts::pageKeysFollowTheNavigationList()
{
    QFETCH(int, digit);
    QFETCH(QString, item);
    QFETCH(QString, pageClass);
    // Qt's digit key codes are consecutive: digit 6 gives Qt::Key_6, which must select row 5, the
    // sixth entry.
    press(Qt::Key(Qt::Key_0 + digit), Qt::ControlModifier);
    auto* nav = m_w->child<QListWidget>("navList");
    QCOMPARE(nav->currentRow(), digit - 1);
    QCOMPARE(nav->currentItem()->text(), item);
    QCOMPARE(QString::fromLatin1(currentPage()->metaObject()->className()), pageClass);
}

void TstShortcuts::aboutKeyListsTheKeys()
{
    QVector<UserPrompt::Prompt> shown;
    // OK: the licence button would hand a file to the desktop.
    UserPrompt::setPromptHandler([&shown](QWidget*, const UserPrompt::Prompt& p) {
        shown << p;
        return 1;
    });
    press(Qt::Key_F1);
    // Switches to recording in m_w->prompts before the first check: a failed QCOMPARE returns at
    // once, and the handler above refers to the local shown. Later cases count their prompts
    // through this one.
    UserPrompt::setPromptHandler([this](QWidget*, const UserPrompt::Prompt& p) {
        m_w->prompts.append(p);
        return 0;
    });
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].title, QStringLiteral("关于"));
    for (const char* text : {"快捷键", "Ctrl+Enter", "连接 / 断开", "F5", "开始 / 停止召测", "Ctrl+E", "导出当前页",
                             "Ctrl+1 … Ctrl+6", "切换页面 (按导航栏顺序)", "F1"})
        QVERIFY2(shown[0].text.contains(QString::fromUtf8(text)), text);
}

void TstShortcuts::exportKeyDoesNothingWhereTheButtonIsDisabled_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("button");   // empty: the page has no export
    QTest::newRow("realtime") << 0 << "";
    QTest::newRow("parameters") << 1 << "";
    QTest::newRow("sampling, no run yet") << 2 << "exportBtn";
    QTest::newRow("harmonics, no read yet") << 3 << "harmExportBtn";
    QTest::newRow("multi-meter, no rows") << 4 << "multExportBtn";
    QTest::newRow("records, none read") << 5 << "recExportBtn";
}

// No meter has been connected yet, so no page has data to export.
void TstShortcuts::exportKeyDoesNothingWhereTheButtonIsDisabled()
{
    QFETCH(int, row);
    QFETCH(QString, button);
    m_w->child<QListWidget>("navList")->setCurrentRow(row);
    if (!button.isEmpty()) {
        auto* b = currentPage()->findChild<QPushButton*>(button);
        QVERIFY(b);
        QVERIFY(!b->isEnabled());
    }
    // The window keeps the prompts of earlier cases, so only the difference counts.
    const int prompts = m_w->prompts.size();
    m_saves.clear();
    press(Qt::Key_E, Qt::ControlModifier);
    // A click on an enabled button would have asked: "暂无…" or the save dialog.
    QCOMPARE(m_saves.size(), 0);
    QCOMPARE(m_w->prompts.size(), prompts);
}

void TstShortcuts::connectKeyConnects()
{
    // Ctrl+Return acts on the page shown: on the multi-meter page it would connect that page's
    // meters instead.
    m_w->child<QListWidget>("navList")->setCurrentRow(0);
    press(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(m_w->waitForStatus(kInfoDone));
    QVERIFY(m_w->window->session()->isOpen());
    QCOMPARE(m_w->connectButton()->text(), QStringLiteral("断开"));
    // The meter was asked for its information: the connect sequence ran, not a mere open.
    QVERIFY(countStartingWith(m_sim.requests(), readLine(2, 33)) >= 1);
    // Lets the requests queued by connecting finish before the sampling case adds its own.
    QVERIFY(m_w->waitForIdle());
}

void TstShortcuts::samplingKeyStartsAndStops()
{
    // From the realtime page: the key is the sampling page's button wherever one is.
    QCOMPARE(currentPage(), static_cast<QWidget*>(m_w->realtime()));
    press(Qt::Key_F5);
    QVERIFY(m_page->isSampling());
    QVERIFY(m_w->window->session()->sampler()->isRunning());
    // Rows must really arrive, not just the change of state; they also stay for the export case,
    // whose button needs them.
    QTRY_VERIFY_WITH_TIMEOUT(m_page->rowCount() >= 2, kSequenceTimeoutMs);
    press(Qt::Key_F5);
    QVERIFY(!m_page->isSampling());
    QCOMPARE(m_page->startStop->text(), QStringLiteral("开始召测"));
    QVERIFY(!m_w->window->session()->sampler()->isRunning());
}

void TstShortcuts::exportKeyExportsTheCurrentPage()
{
    press(Qt::Key_3, Qt::ControlModifier);
    QVERIFY(m_page->exportBtn->isEnabled());
    m_saves.clear();
    press(Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(m_saves.size(), 1);
    QCOMPARE(m_saves[0].caption, QStringLiteral("导出 Excel"));
    QVERIFY2(QFileInfo(m_saves[0].path).fileName().startsWith(QStringLiteral("召测数据_")), qPrintable(m_saves[0].path));
    // The realtime page has no export: the sampling page's is not reached from there.
    press(Qt::Key_1, Qt::ControlModifier);
    press(Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(m_saves.size(), 1);
}

void TstShortcuts::connectKeyDisconnects()
{
    // The keypad's Enter as the main keyboard's Return.
    press(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    // The link may close after the key press has returned, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(!m_w->window->session()->isOpen(), kSequenceTimeoutMs);
    QCOMPARE(m_w->connectButton()->text(), QStringLiteral("连 接"));
}

void TstShortcuts::samplingKeyWhileDisconnectedSaysWhy()
{
    // Unlike the export key on a disabled button, this one is not silent: it must add exactly one
    // prompt and start nothing.
    const int prompts = m_w->prompts.size();
    press(Qt::Key_F5);
    QCOMPARE(m_w->prompts.size(), prompts + 1);
    QCOMPARE(m_w->prompts.last().text, QStringLiteral("请先连接仪表"));
    QVERIFY(!m_page->isSampling());
}

void TstShortcuts::multiMeterPageKeysAreItsOwn()
{
    auto* page = m_w->window->findChild<MultiMeterPanel*>();
    press(Qt::Key_5, Qt::ControlModifier);
    QCOMPARE(currentPage(), static_cast<QWidget*>(page));
    // Created before the key press so that it is connected in time. wait() returns true only for a
    // signal that arrives while it waits, so connecting has to finish after press() has returned.
    QSignalSpy finished(page, &MultiMeterPanel::connectFinished);
    press(Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(finished.wait(kSequenceTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(page->session()->onlineCount(), 1, kSequenceTimeoutMs);
    // The two pages have separate sessions: opening this one must leave the single-meter link
    // closed, and the F5 below must leave its sampling stopped.
    QVERIFY(!m_w->window->session()->isOpen());

    press(Qt::Key_F5);
    QVERIFY(page->session()->isSampling());
    QVERIFY(!m_page->isSampling());
    QTRY_VERIFY_WITH_TIMEOUT(page->session()->rowCount() >= 2, kSequenceTimeoutMs);
    press(Qt::Key_F5);
    QVERIFY(!page->session()->isSampling());

    m_saves.clear();
    press(Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(m_saves.size(), 1);
    QCOMPARE(m_saves[0].caption, QStringLiteral("导出 Excel"));

    press(Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isConnected(), kSequenceTimeoutMs);
}

// QTEST_MAIN supplies the application object that the widgets need; the .moc include follows
// because Q_OBJECT stands in a .cpp file.
QTEST_MAIN(TstShortcuts)
#include "tst_shortcuts.moc"
