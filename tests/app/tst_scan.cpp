/*
 * Drives a whole main window against simulated meters and checks what a failed connect tells the
 * user and how a scan puts the settings right. Serial cases start PtyMeters, then create a Window
 * and connect through connectSerialAt or open the scan from the bar; TCP cases start a SimProcess
 * instead. No dialog waits for a person: prompts end up in Window::prompts, where hintCount and
 * hint find them by title, and scan dialogs opened by the window go to a handler that presses
 * their buttons. That handler has to be installed before the click that leads to the dialog, and
 * is removed once the dialog is done.
 */
#include "tst_singlemeter_support.h"
#include "screenshot_support.h"

#include "scandialog.h"
#include "socatptypair.h"
#include "startup.h"

#include <QCheckBox>
#include <QProgressBar>

using namespace SingleMeter;

namespace {
// Upper limit for each wait on a hint or a scan. The waits end as soon as their condition holds,
// so a passing run does not spend this time.
constexpr int kWaitMs = 60000;
// The title alone tells the connect hint from other prompts. It is compared for equality, so new
// wording in the window needs the same change here, or the waits on hintCount run into their
// timeout.
const QString kHintTitle = QStringLiteral("设备信息读取失败");

// The meters' own simulator on a pty pair: addresses 3, 17 and 200 at 9600 baud.
struct PtyMeters
{
    // Declared before the simulator and therefore destroyed after it: the pty pair outlives the
    // process that uses it.
    SocatPtyPair pair;
    SimProcess sim;
    bool start(const QStringList& extra = {})
    {
        // The pair has to run first, because the simulator's arguments contain its device names;
        // if it fails, the simulator is not started. The simulator takes the second device, and
        // the tests open the first.
        return pair.start()
            && sim.start(QStringList{QStringLiteral("--serial"), pair.secondDevice(), QStringLiteral("--peer"),
                                     pair.firstDevice(), QStringLiteral("--baud"), QStringLiteral("9600"),
                                     QStringLiteral("--model"), QStringLiteral("5340A"),
                                     QStringLiteral("--address"), QStringLiteral("3,17,200")}
                             + extra,
                         3);
    }
};

// Fills the connection bar as a user would and clicks connect. It does not judge the outcome; the
// caller waits for a hint or a status text.
void connectSerialAt(Window& w, const QString& device, int baud, int address)
{
    w.selectModel(QStringLiteral("5340A"));
    w.child<QComboBox>("linkModeCombo")->setCurrentIndex(0);
    auto* ports = w.child<QComboBox>("portCombo");
    // The pty is added by hand in the "name - description" form of the port items, so the test
    // does not depend on the window listing it.
    ports->addItem(device + QStringLiteral(" - pty"));
    // The new item was appended, so the last index selects it however many ports the machine has.
    ports->setCurrentIndex(ports->count() - 1);
    w.child<QComboBox>("baudCombo")->setCurrentText(QString::number(baud));
    w.child<QSpinBox>("addrSpin")->setValue(address);
    w.connectButton()->click();
}

// Other prompts of the window are passed over, so a test can also demand 0 hints after a connect
// that succeeds.
int hintCount(const Window& w)
{
    int n = 0;
    for (const UserPrompt::Prompt& p : w.prompts)
        n += p.title == kHintTitle ? 1 : 0;
    return n;
}

// Gives the first hint, or null if there is none, so wait for hintCount to reach 1 before using
// it. The pointer leads into w.prompts and may not survive another prompt being added.
const UserPrompt::Prompt* hint(const Window& w)
{
    for (const UserPrompt::Prompt& p : w.prompts) {
        if (p.title == kHintTitle)
            return &p;
    }
    return nullptr;
}

// Keeps the order of the buttons, which matters: a prompt handler answers with a button's index.
QStringList buttonTexts(const UserPrompt::Prompt& p)
{
    QStringList texts;
    for (const UserPrompt::Button& b : p.buttons)
        texts << b.text;
    return texts;
}
} // namespace

// Finding a meter whose address or rate is not known: the hints of a connect that gets
// no answer, and the scan of the connection bar, against the simulator on a pty pair.
class TstScan : public QObject
{
    Q_OBJECT
private slots:
    void hintOnSerial_data();
    void hintOnSerial();
    void hintOnTcp_data();
    void hintOnTcp();
    void barScanFillsTheBar();
    void hintScanReconnectsWithTheFind();
    void screenshots();
};

// Each row spoils one thing against meters at 3, 17 and 200 on 9600 baud: address 5 belongs to
// nobody, 115200 is the wrong rate for address 3, and the last row has both right but garbles the
// replies. "mentions" is a fragment the hint must contain.
void TstScan::hintOnSerial_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("address");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("wrong address") << 9600 << 5 << QStringList() << QStringLiteral("从机地址");
    QTest::newRow("wrong rate") << 115200 << 3 << QStringList() << QStringLiteral("波特率");
    QTest::newRow("only CRC failures") << 9600 << 3 << QStringList{QStringLiteral("--corrupt"), QStringLiteral("1")}
                                       << QStringLiteral("校验失败");
}

void TstScan::hintOnSerial()
{
    QFETCH(int, baud);
    QFETCH(int, address);
    QFETCH(QStringList, simArgs);
    QFETCH(QString, mentions);
    PtyMeters meters;
    QVERIFY(meters.start(simArgs));
    Window w;
    connectSerialAt(w, meters.pair.firstDevice(), baud, address);
    QTRY_COMPARE_WITH_TIMEOUT(hintCount(w), 1, kWaitMs);
    const UserPrompt::Prompt* p = hint(w);
    QVERIFY2(p->text.contains(mentions), qPrintable(p->text));
    QCOMPARE(buttonTexts(*p), (QStringList{QStringLiteral("关闭"), QStringLiteral("扫描…")}));
    // The window stays connected and polls on: the hint only explains.
    QVERIFY(w.link()->isOpen());
}

// The simulator has address 3 only. Asking 9 therefore gets silence, while asking 3 with --corrupt
// gets replies that cannot be used.
void TstScan::hintOnTcp_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("silent") << 9 << QStringList() << QStringLiteral("不是 Modbus TCP");
    QTest::newRow("garbled") << 3 << QStringList{QStringLiteral("--corrupt"), QStringLiteral("1")}
                             << QStringLiteral("MBAP");
}

void TstScan::hintOnTcp()
{
    QFETCH(int, address);
    QFETCH(QStringList, simArgs);
    QFETCH(QString, mentions);
    SimProcess sim;
    // Port 0 lets the system pick a free port, which sim.port() reports afterwards.
    QVERIFY(sim.start(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--model"),
                                  QStringLiteral("5340A"), QStringLiteral("--address"), QStringLiteral("3")}
                      + simArgs));
    Window w;
    w.child<QSpinBox>("addrSpin")->setValue(address);
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QTRY_COMPARE_WITH_TIMEOUT(hintCount(w), 1, kWaitMs);
    const UserPrompt::Prompt* p = hint(w);
    // Both rows must suggest this framing; "mentions" then checks the part that differs between
    // silence and garbled replies.
    QVERIFY2(p->text.contains(QStringLiteral("Modbus RTU over TCP")), qPrintable(p->text));
    QVERIFY2(p->text.contains(mentions), qPrintable(p->text));
}

// The bar starts with rate 115200 and model 5560, neither of which fits the simulator, so the 9600
// and 5340A found at the end must come from the scan.
void TstScan::barScanFillsTheBar()
{
    PtyMeters meters;
    QVERIFY(meters.start());
    Window w;
    w.child<QComboBox>("linkModeCombo")->setCurrentIndex(0);
    w.child<QComboBox>("baudCombo")->setCurrentText(QStringLiteral("115200"));
    auto* ports = w.child<QComboBox>("portCombo");
    ports->addItem(meters.pair.firstDevice() + QStringLiteral(" - pty"));
    ports->setCurrentIndex(ports->count() - 1);
    bool ran = false;
    // Installed before the click on scanBtn, since the dialog is handled within that click. The
    // returned number stands for the dialog's result.
    UserPrompt::setDialogHandler([&ran](QDialog* dialog) {
        auto* scan = qobject_cast<ScanDialog*>(dialog);
        if (!scan)
            return int(QDialog::Rejected);
        ran = true;
        // Of the addresses 3, 17 and 200, only 17 lies in 15 to 18, hence the single row expected
        // below.
        scan->findChild<QSpinBox*>(QStringLiteral("scanFirstSpin"))->setValue(15);
        scan->findChild<QSpinBox*>(QStringLiteral("scanLastSpin"))->setValue(18);
        scan->setBaudRate(9600);
        // With this off the scan goes on past 17 to the end of the range.
        scan->findChild<QCheckBox*>(QStringLiteral("scanStopFirstCheck"))->setChecked(false);
        scan->findChild<QPushButton*>(QStringLiteral("scanStartBtn"))->click();
        auto* stop = scan->findChild<QPushButton*>(QStringLiteral("scanStopBtn"));
        QElapsedTimer clock;
        clock.start();
        // The stop button stays enabled while the scan runs. qWait keeps the event loop turning,
        // without which the scan could not advance.
        while (stop->isEnabled() && clock.elapsed() < kWaitMs)
            QTest::qWait(20);
        auto* table = scan->findChild<QTableWidget*>(QStringLiteral("scanTable"));
        // QTest's check macros return without a value and cannot be used in a handler that returns
        // int. A wrong find is therefore printed and rejected, and the comparisons after the click
        // fail.
        if (table->rowCount() != 1 || table->item(0, 0)->text() != QStringLiteral("17")) {
            qWarning() << "scan found" << table->rowCount()
                       << scan->findChild<QLabel*>(QStringLiteral("scanStatusLabel"))->text();
            return int(QDialog::Rejected);
        }
        scan->findChild<QPushButton*>(QStringLiteral("scanUseBtn"))->click();
        return scan->result();
    });
    w.selectModel(QStringLiteral("5560"));
    w.child<QPushButton>("scanBtn")->click();
    // The handler refers to the local variable "ran", so it is removed as soon as the dialog is
    // done.
    UserPrompt::setDialogHandler({});
    QVERIFY(ran);
    QCOMPARE(w.child<QSpinBox>("addrSpin")->value(), 17);
    QCOMPARE(w.child<QComboBox>("baudCombo")->currentText(), QStringLiteral("9600"));
    QCOMPARE(w.child<QComboBox>("modelCombo")->currentText(), QStringLiteral("5340A"));
    // What the bar now holds connects.
    w.connectButton()->click();
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    QCOMPARE(hintCount(w), 0);
}

// One connect at the wrong rate sets off the whole chain: hint, scan chosen from the hint, use of
// the find, and a new connect that succeeds.
void TstScan::hintScanReconnectsWithTheFind()
{
    PtyMeters meters;
    QVERIFY(meters.start());
    Window w;
    int hints = 0;
    UserPrompt::setPromptHandler([&w, &hints](QWidget*, const UserPrompt::Prompt& p) {
        // This handler does the recording itself, so that w.prompts still holds every prompt.
        w.prompts.append(p);
        if (p.title != kHintTitle)
            return 0;
        ++hints;
        return 1;   // "扫描…"
    });
    bool scanned = false;
    UserPrompt::setDialogHandler([&w, &scanned](QDialog* dialog) {
        auto* scan = qobject_cast<ScanDialog*>(dialog);
        if (!scan)
            return int(QDialog::Rejected);
        // The scan runs on the session's open link, at the rate it sets.
        scanned = w.link()->isOpen();
        scan->findChild<QSpinBox*>(QStringLiteral("scanFirstSpin"))->setValue(2);
        scan->findChild<QSpinBox*>(QStringLiteral("scanLastSpin"))->setValue(4);
        scan->setBaudRate(9600);
        scan->findChild<QPushButton*>(QStringLiteral("scanStartBtn"))->click();
        auto* use = scan->findChild<QPushButton*>(QStringLiteral("scanUseBtn"));
        QElapsedTimer clock;
        clock.start();
        // Waits for a find that can be used, not for the end of the scan. On timeout the button is
        // still disabled, its click does nothing, and the wait for the status text fails.
        while (!use->isEnabled() && clock.elapsed() < kWaitMs)
            QTest::qWait(20);
        use->click();
        return scan->result();
    });
    connectSerialAt(w, meters.pair.firstDevice(), 115200, 3);
    QVERIFY(w.waitForStatus(QStringLiteral("设备信息读取完成")));
    UserPrompt::setDialogHandler({});
    // A second hint would mean that the reconnect at the found rate failed too.
    QCOMPARE(hints, 1);
    QVERIFY(scanned);
    QCOMPARE(w.child<QComboBox>("baudCombo")->currentText(), QStringLiteral("9600"));
    QVERIFY(w.link()->isOpen());
    // The combo box could show 9600 while the link still ran at the old rate, so the link's own
    // endpoint is checked as well.
    QVERIFY2(w.link()->endpoint().endsWith(QStringLiteral("@9600")), qPrintable(w.link()->endpoint()));
}

void TstScan::screenshots()
{
    const QString dir = qEnvironmentVariable("LANTUO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("LANTUO_SCREENSHOT_DIR not set");
    prepareApplication(*qApp);
    PtyMeters meters;
    QVERIFY(meters.start());
    Window w;
    w.window->resize(1280, 760);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    connectSerialAt(w, meters.pair.firstDevice(), 115200, 3);
    QTRY_COMPARE_WITH_TIMEOUT(hintCount(w), 1, kWaitMs);
    QList<QAbstractButton*> buttons;
    // Rebuilt from the recorded prompt, because the test run records prompts and does not show
    // them.
    std::unique_ptr<QMessageBox> box = UserPrompt::buildMessageBox(w.window.get(), *hint(w), &buttons);
    // A modal box would block the main window, which is clicked again below.
    box->setWindowModality(Qt::NonModal);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QTest::qWait(300);   // let the last repaint reach the screen
    QVERIFY(grabScreenshot(box.get()).save(dir + QStringLiteral("/connect-hint.png")));
    box->hide();
    // The session is still open after a hint. This click ends it, so that the dialog can open the
    // same pty with links of its own.
    w.connectButton()->click();

    // Created after the window that is its parent, and so destroyed before it.
    ScanDialog scan(ScanDialog::Purpose::UseOne, false, w.window.get());
    scan.useProbeLinks();
    scan.setPortName(meters.pair.firstDevice());
    scan.setBaudRate(9600);
    // The range must reach past 200 for all three meters to appear.
    scan.findChild<QSpinBox*>(QStringLiteral("scanLastSpin"))->setValue(210);
    scan.findChild<QCheckBox*>(QStringLiteral("scanStopFirstCheck"))->setChecked(false);
    scan.resize(560, 420);
    scan.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scan));
    scan.findChild<QPushButton*>(QStringLiteral("scanStartBtn"))->click();
    auto* table = scan.findChild<QTableWidget*>(QStringLiteral("scanTable"));
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 3, kWaitMs);
    QTest::qWait(300);
    QVERIFY(grabScreenshot(&scan).save(dir + QStringLiteral("/scan-dialog.png")));
    // The wait above ends at the third find, at address 200, while addresses up to 210 may still
    // be due; the scan is stopped before the dialog goes away.
    scan.findChild<QPushButton*>(QStringLiteral("scanStopBtn"))->click();
}

QTEST_MAIN(TstScan)
#include "tst_scan.moc"
