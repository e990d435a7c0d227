/*
 * Runs the application window in-process against a simulator in a process of its own, reached over
 * loopback TCP or a pseudo-terminal pair, and checks what the user would read. Most tests start
 * the simulator, connect a window and wait for the message that ends the device-information read
 * before they disturb anything. The window collects its status messages in a list, which the
 * helpers search for results. Replies arrive through the event loop, so later effects are polled
 * for with a time limit, while effects of a click or key press are compared at once.
 */
#include "tst_singlemeter_support.h"

#include "modelregistry.h"
#include "socatptypair.h"
#include "theme.h"

#include <QHeaderView>
#include <QSettings>
#include <csignal>
#include <sys/types.h>

using namespace SingleMeter;

// What the window says about the state of the meter, against the simulator: a silent
// meter (SIGSTOP) and a disconnect make the values look stale and the label warn; the
// device line belongs to this connection; a wrong model is named; "读取全部" ends with
// a summary; a typed serial device is used and kept.
class TstDisplayStates : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void silentMeterWarnsAndRecovers();
    void modelMismatchNamesBoth_data();
    void modelMismatchNamesBoth();
    void modelChangeWhileDisconnectedRebuilds();
    void readAllSummaryCountsFailures();
    void readAllStopsOnSilentMeter();
    void typedSerialDeviceUsedAndKept();
    void enterInIpFieldConnects();
};

namespace {
// Must equal the whole message: readAllSummaryCountsFailures looks for it as a complete entry of
// the status list.
const QString kInfoDone = QStringLiteral("设备信息读取完成");
constexpr int kTimeoutWaitMs = 15000;   // three transmissions of 1 s each, and slack

QStringList registerNames(const QString& model)
{
    QStringList names;
    const QVector<RegisterDef> regs = createProfile(model)->realtimeRegisters();
    for (const RegisterDef& r : regs)
        names << r.name;
    return names;
}

// Callers compare the result with 0 or names.size(), so one value in the wrong state is enough to
// fail them.
int staleCount(Window& w, const QStringList& names)
{
    int n = 0;
    for (const QString& name : names)
        n += w.realtime()->isStale(name) ? 1 : 0;
    return n;
}

// The text is the untranslated key; it goes through translate() as the button's own text must
// have. Returns null when no button matches.
QPushButton* paramButton(Window& w, const char* text)
{
    const QList<QPushButton*> buttons = w.params()->findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        if (b->text() == translate(text))
            return b;
    }
    return nullptr;
}

// Numbers of the last "读取全部" summary in the status bar, or empty.
QStringList lastSummary(const Window& w)
{
    // Searched from the newest message back, so an older summary cannot win. Messages that name
    // the read without a success count are passed over.
    for (int i = w.statuses.size() - 1; i >= 0; --i) {
        const QString& s = w.statuses[i];
        if (s.contains(QStringLiteral("读取全部")) && s.contains(QStringLiteral("成功"))) {
            QStringList numbers;
            QString digits;
            // The added space ends a number that stands last in the message. "成功 0 行, 失败 2 行, 未读
            // 30 行" gives "0", "2", "30".
            for (const QChar c : s + QLatin1Char(' ')) {
                if (c.isDigit()) {
                    digits += c;
                } else if (!digits.isEmpty()) {
                    numbers << digits;
                    digits.clear();
                }
            }
            return numbers;
        }
    }
    return {};
}
} // namespace

// Qt Test calls this before every test function and every data row, so a port stored by one test
// cannot preset the window of the next.
void TstDisplayStates::init()
{
    QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).clear();
}

void TstDisplayStates::silentMeterWarnsAndRecovers()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560"}));
    Window w;
    w.connectTcp(QStringLiteral("5560"), sim.port());
    // At once the old line is gone: what shows belongs to this connection.
    QCOMPARE(w.infoText(), translate("读取设备信息..."));
    QVERIFY(w.waitForStatus(kInfoDone));
    const QStringList names = registerNames(QStringLiteral("5560"));
    // The end of the information read does not show that live values have arrived; a filled tile
    // does.
    QTRY_VERIFY_WITH_TIMEOUT(!tileValue(w.tiles().first()).isEmpty(), kSequenceTimeoutMs);
    const QString connectedText = w.stateLabel()->text();
    QCOMPARE(w.stateLabel()->styleSheet(), QString::fromLatin1(ConnStateConnectedStyle));
    QCOMPARE(staleCount(w, names), 0);

    ::kill(pid_t(sim.pid()), SIGSTOP);
    // A stopped process keeps its socket open, so the window meets silence and not a closed
    // connection.
    QTRY_VERIFY_WITH_TIMEOUT(w.stateLabel()->text().contains(QStringLiteral("无响应")), kTimeoutWaitMs);
    QCOMPARE(w.stateLabel()->styleSheet(), QString::fromLatin1(ConnStateNoResponseStyle));
    QCOMPARE(staleCount(w, names), names.size());

    ::kill(pid_t(sim.pid()), SIGCONT);
    QTRY_COMPARE_WITH_TIMEOUT(w.stateLabel()->text(), connectedText, 2 * kTimeoutWaitMs);
    QCOMPARE(w.stateLabel()->styleSheet(), QString::fromLatin1(ConnStateConnectedStyle));
    // Polled apart from the label, which may recover before every value has been read again.
    QTRY_COMPARE_WITH_TIMEOUT(staleCount(w, names), 0, kTimeoutWaitMs);

    // Taken before the click: a disconnect by the user greys the values but leaves the device line
    // as it was.
    const QString info = w.infoText();
    w.connectButton()->click();
    QCOMPARE(w.stateLabel()->text(), translate("○ 未连接"));
    QCOMPARE(staleCount(w, names), names.size());
    QCOMPARE(w.infoText(), info);
}

void TstDisplayStates::modelMismatchNamesBoth_data()
{
    QTest::addColumn<QString>("meter");      // what the simulator is
    QTest::addColumn<QString>("selected");   // what the user chose
    QTest::addColumn<bool>("mismatch");
    QTest::newRow("5560 answering for 5120A") << "5560" << "5120A/5128A" << true;
    QTest::newRow("5340A answering for 5560") << "5340A" << "5560" << true;
    QTest::newRow("matching 5340A") << "5340A" << "5340A" << false;
}

void TstDisplayStates::modelMismatchNamesBoth()
{
    QFETCH(QString, meter);
    QFETCH(QString, selected);
    QFETCH(bool, mismatch);
    Simulator sim;
    // Cuts a double name down to its first model: "5120A/5128A" would become "5120A", while "5560"
    // and "5340A" pass unchanged.
    QVERIFY(sim.start({"--port", "0", "--model", meter.left(5)}));
    // The simulator's own model text, read on a connection of our own.
    const QString reported = registerText(readRegisters(sim.port(), 2, 3), 0, 3);
    // Every string contains the empty one, so an empty text would make the search below match on
    // the selected model alone.
    QVERIFY(!reported.isEmpty());
    Window w;
    w.connectTcp(selected, sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    QString warning;
    for (const QString& s : qAsConst(w.statuses)) {
        if (s.contains(reported) && s.contains(selected))
            warning = s;
    }
    if (!mismatch) {
        QVERIFY2(warning.isEmpty(), qPrintable(warning));
        QVERIFY(!w.infoText().contains(QStringLiteral("⚠")));
        return;
    }
    QVERIFY2(!warning.isEmpty(), qPrintable(w.statuses.join(QLatin1Char('\n')) + reported + w.infoText()));
    // Checked besides the reported text, which can differ from the model name:
    // typedSerialDeviceUsedAndKept expects "型号: 5341" from a 5340A.
    QVERIFY(warning.contains(meter));
    // The warning must still be showing after the information read has ended, not be overwritten
    // by its closing message.
    QCOMPARE(w.window->statusBar()->currentMessage(), warning);
    QVERIFY(w.infoText().contains(warning));
}

void TstDisplayStates::modelChangeWhileDisconnectedRebuilds()
{
    Window w;
    // Fetched once and used after both selections, so a rebuild has to refill this table, not
    // replace it.
    auto* table = w.realtime()->findChild<QTableWidget*>();
    w.selectModel(QStringLiteral("5560"));
    QCOMPARE(table->rowCount(), 24);
    QVERIFY(!table->horizontalHeader()->isHidden());
    w.selectModel(QStringLiteral("5340A"));
    const int n = createProfile(QStringLiteral("5340A"))->realtimeRegisters().size();
    // Four registers share a row, rounded up: 9 registers need (9 + 3) / 4 = 3 rows, 8 need 2.
    QCOMPARE(table->rowCount(), (n + 3) / 4);
    QVERIFY(table->horizontalHeader()->isHidden());
    QCOMPARE(w.paramTable()->rowCount(), createProfile(QStringLiteral("5340A"))->paramRegisters().size());
}

void TstDisplayStates::readAllSummaryCountsFailures()
{
    Simulator sim;
    // Each request lost with this chance; the link sends it three times, so a row fails
    // about once in three.
    QVERIFY(sim.start({"--port", "0", "--model", "5120A", "--drop", "0.7"}));
    Window w;
    w.connectTcp(QStringLiteral("5120A/5128A"), sim.port());
    // Either ending will do, because the information read loses requests at the same rate: 0.7 *
    // 0.7 * 0.7 is about 0.34 for all three sendings.
    QTRY_VERIFY_WITH_TIMEOUT(w.statuses.contains(kInfoDone)
                                 || w.statuses.contains(translate("设备信息读取失败, 继续轮询实时数据")),
                             60000);
    // Emptied so that the summary found below can only come from this click.
    w.statuses.clear();
    paramButton(w, "读取全部")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!lastSummary(w).isEmpty(), 120000);
    const QStringList numbers = lastSummary(w);
    const QVector<quint16> addresses = w.params()->addresses();
    int failed = 0;
    int read = 0;
    // Sorts each row into failed, read or untouched ("--"). Table rows and addresses must be in
    // the same order.
    for (int row = 0; row < addresses.size(); ++row) {
        const bool rowFailed = w.params()->isReadFailed(addresses[row]);
        failed += rowFailed ? 1 : 0;
        const QString text = w.paramTable()->item(row, 1)->text();
        read += !rowFailed && text != QLatin1String("--") ? 1 : 0;
        if (rowFailed)
            QCOMPARE(text, translate("读取失败"));
    }
    // Without a failed row the failure count would go untested.
    QVERIFY(failed > 0);
    QCOMPARE(numbers.value(0).toInt(), read);
    QCOMPARE(numbers.value(1).toInt(), failed);
    // The third number, the unread rows, appears only when the read stopped early; otherwise read
    // and failed rows must cover the table.
    if (numbers.size() > 2)
        QCOMPARE(numbers.value(2).toInt(), addresses.size() - read - failed);
    else
        QCOMPARE(read + failed, addresses.size());
}

void TstDisplayStates::readAllStopsOnSilentMeter()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5340A"}));
    Window w;
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    ::kill(pid_t(sim.pid()), SIGSTOP);
    w.statuses.clear();
    paramButton(w, "读取全部")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!lastSummary(w).isEmpty(), 60000);
    ::kill(pid_t(sim.pid()), SIGCONT);
    const int rows = w.params()->addresses().size();
    const QString summary = w.window->statusBar()->currentMessage();
    // Only the words before the first colon are compared, since the rest of the pattern still
    // holds its %1 to %3 markers.
    QVERIFY2(summary.startsWith(translate("仪表无响应, 读取全部已停止: 成功 %1 行, 失败 %2 行, 未读 %3 行")
                                    .section(QLatin1Char(':'), 0, 0)),
             qPrintable(summary));
    const QStringList numbers = lastSummary(w);
    // The read gives up after two failed rows in a row: of 30 rows, 0 are read, 2 failed and 28
    // unread.
    QCOMPARE(numbers.value(0).toInt(), 0);
    QCOMPARE(numbers.value(1).toInt(), 2);
    QCOMPARE(numbers.value(2).toInt(), rows - 2);
    // Only the two rows that were tried are marked.
    const QVector<quint16> addresses = w.params()->addresses();
    QVERIFY(w.params()->isReadFailed(addresses[0]));
    QVERIFY(w.params()->isReadFailed(addresses[1]));
    QVERIFY(!w.params()->isReadFailed(addresses[2]));
}

void TstDisplayStates::typedSerialDeviceUsedAndKept()
{
    // Declared before the simulator and so destroyed after it; the simulator holds one end of the
    // pair, the window opens the other.
    SocatPtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    Simulator sim;
    QVERIFY(sim.start({"--model", "5340A", "--serial", pty.secondDevice(), "--baud", "115200"}));
    {
        // The inner block destroys this window before the stored port is read and a second window
        // is built.
        Window w;
        w.selectModel(QStringLiteral("5340A"));
        auto* ports = w.child<QComboBox>("portCombo");
        QVERIFY(ports->isEditable());
        ports->lineEdit()->clear();
        // Real key presses make the line edit report user editing, which setText() would not.
        QTest::keyClicks(ports->lineEdit(), pty.firstDevice());
        w.child<QPushButton>("refreshBtn")->click();   // a refresh keeps what was typed
        QCOMPARE(ports->currentText(), pty.firstDevice());
        w.connectButton()->click();
        QVERIFY2(w.link()->isOpen(), qPrintable(w.link()->lastError()));
        QVERIFY(w.waitForStatus(kInfoDone));
        QVERIFY(w.infoText().startsWith(QStringLiteral("型号: 5341")));
        // The part before "@" is compared as an ending, so the endpoint may leave out the leading
        // directory, as "pts/3" does for "/dev/pts/3".
        QVERIFY(pty.firstDevice().endsWith(w.link()->endpoint().section(QLatin1Char('@'), 0, 0)));
        w.window->close();
    }
    QCOMPARE(QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).value("port").toString(),
             pty.firstDevice());
    Window again;
    QCOMPARE(again.child<QComboBox>("portCombo")->currentText(), pty.firstDevice());
}

void TstDisplayStates::enterInIpFieldConnects()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5340A"}));
    Window w;
    w.selectModel(QStringLiteral("5340A"));
    w.child<QComboBox>("linkModeCombo")->setCurrentIndex(1);
    w.child<QSpinBox>("netPortSpin")->setValue(sim.port());
    auto* ip = w.child<QLineEdit>("ipEdit");
    ip->setText(QStringLiteral("127.0.0.1"));
    // The link is checked right after the key press with no wait, so the connection must be opened
    // while the key event is handled.
    QTest::keyClick(ip, Qt::Key_Return);
    QVERIFY(w.link()->isOpen());
    QVERIFY(w.waitForStatus(kInfoDone));
}

// Supplies main() with an application object. The .moc include below is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstDisplayStates)
#include "tst_display_states.moc"
