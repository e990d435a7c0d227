#include "journalrunsdialog.h"
#include "multimeterpanel.h"
#include "tst_english_support.h"
#include "tst_records_support.h"
#include "tst_sampling_support.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>

// The English interface through everything that pops up or reports: the About box, the
// erase warning, the scan and device dialogs, the journal's run list, export failures and
// link failures provoked against the simulator and a closed loopback port. Nothing the
// user reads may be Chinese; this test types no names, so no exception is made for any.
class TestEnglishDialogs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void closedPortEnglish();
    void silentMeterEnglish();
    void dialogsAndExportsEnglish();

private:
    // Installs the recording handlers on a window built by the fixtures (whose own
    // handler answers every prompt with its first button).
    void record();
    void check(const QString& text, const QString& where);
    void checkAll(const QMap<QString, QString>& texts, const QString& where);
    // Every status message so far, and every page as it stands.
    void checkWindow(SingleMeter::Window& w);
    QString failures() const { return English::report(m_leftovers); }

    QTemporaryDir m_dir;
    QVector<UserPrompt::Prompt> m_prompts;
    QStringList m_saveCaptions;
    QString m_savePath;
    int m_dialogs = 0;
    QMap<QString, QString> m_leftovers;
};

void TestEnglishDialogs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // An empty folder has no catalog beside it: the built-in one is tested.
    QCOMPARE(loadCatalog(m_dir.path()), QStringLiteral(":/i18n/en.txt"));
    setEnglish(true);
}

void TestEnglishDialogs::cleanupTestCase()
{
    setEnglish(false);
}

void TestEnglishDialogs::init()
{
    m_prompts.clear();
    m_saveCaptions.clear();
    m_leftovers.clear();
    m_dialogs = 0;
    m_savePath.clear();
}

void TestEnglishDialogs::cleanup()
{
    UserPrompt::setPromptHandler({});
    UserPrompt::setSaveHandler({});
    UserPrompt::setDialogHandler({});
}

void TestEnglishDialogs::check(const QString& text, const QString& where)
{
    if (English::hasChinese(text))
        m_leftovers.insert(text, where);
}

void TestEnglishDialogs::checkAll(const QMap<QString, QString>& texts, const QString& where)
{
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it)
        check(it.key(), where + QStringLiteral(": ") + it.value());
}

void TestEnglishDialogs::checkWindow(SingleMeter::Window& w)
{
    for (const QString& s : qAsConst(w.statuses))
        check(s, QStringLiteral("status bar"));
    QSet<QString> seen;
    const QMap<QString, QString> pages = English::chineseOnEveryPage(w.window.get(), seen);
    for (auto it = pages.constBegin(); it != pages.constEnd(); ++it)
        m_leftovers.insert(it.key(), it.value());
}

void TestEnglishDialogs::record()
{
    UserPrompt::setPromptHandler([this](QWidget*, const UserPrompt::Prompt& p) {
        m_prompts << p;
        check(p.title, QStringLiteral("message box title"));
        check(p.text, QStringLiteral("message box"));
        check(p.informativeText, QStringLiteral("message box, informative text"));
        for (const UserPrompt::Button& b : p.buttons)
            check(b.text, QStringLiteral("message box button"));
        // Nothing is erased or deleted: the last button is the way out of each question.
        return p.buttons.isEmpty() ? -1 : int(p.buttons.size()) - 1;
    });
    UserPrompt::setSaveHandler([this](QWidget*, const UserPrompt::SaveRequest& r) {
        m_saveCaptions << r.caption;
        check(r.caption, QStringLiteral("save dialog caption"));
        check(r.filter, QStringLiteral("save dialog filter"));
        check(QFileInfo(r.path).fileName(), QStringLiteral("proposed file name"));
        return m_savePath;
    });
    UserPrompt::setDialogHandler([this](QDialog* dialog) {
        ++m_dialogs;
        checkAll(English::widgetTexts(dialog), QStringLiteral("dialog"));
        return int(QDialog::Rejected);
    });
}

// The connect failure against a loopback port nobody listens on: the link's own reason
// in the message box.
void TestEnglishDialogs::closedPortEnglish()
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    SingleMeter::Window w;
    record();
    w.connectTcp(QStringLiteral("5560"), closedPort);
    QTRY_VERIFY_WITH_TIMEOUT(!m_prompts.isEmpty(), SingleMeter::kSequenceTimeoutMs);
    const UserPrompt::Prompt& p = m_prompts.first();
    QCOMPARE(p.title, QStringLiteral("Connection Failed"));
    QVERIFY2(p.text.contains(QStringLiteral("Connecting to 127.0.0.1:%1 failed").arg(closedPort)), qPrintable(p.text));
    QVERIFY2(m_leftovers.isEmpty(), qPrintable(failures()));
}

// A meter that never answers: time-outs end in the status bar and the connect hint.
void TestEnglishDialogs::silentMeterEnglish()
{
    SingleMeter::Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--drop"), QStringLiteral("1")}));
    SingleMeter::Window w;
    record();
    w.connectTcp(QStringLiteral("5560"), sim.port());
    const auto timedOut = [&w] {
        for (const QString& s : qAsConst(w.statuses)) {
            if (s.contains(QStringLiteral("Response timed out")))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(timedOut(), SingleMeter::kSequenceTimeoutMs);
    checkWindow(w);
    QVERIFY2(m_leftovers.isEmpty(), qPrintable(failures()));
}

// Connected to a 5560 with stored records: read them, ask to erase them, export them and a
// sampling run where no file can be written, open the run list, the test information, the
// scan and device dialogs and the About box; then every page once more.
void TestEnglishDialogs::dialogsAndExportsEnglish()
{
    SingleMeter::Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--records"), QStringLiteral("3")}));
    Records::RecordWindow w;
    record();
    m_savePath = QDir(m_dir.path()).filePath(QStringLiteral("missing/export.xlsx"));
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitForStatus(QStringLiteral("Device information read")));
    // The logging switch is read once the connection has settled; the read waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(w.tcpLog->logsStartingWith(QStringLiteral("[发] 01 03 00 7E 00 02")) > 0,
                             SingleMeter::kSequenceTimeoutMs);

    w.child<QListWidget>("navList")->setCurrentRow(5);
    QVERIFY(w.startRead(false));
    const QString end = w.waitPageText({QStringLiteral("Read complete"), QStringLiteral("Read aborted")});
    QVERIFY2(end.startsWith(QStringLiteral("Read complete")), qPrintable(end + w.pageTexts.join(QLatin1Char('\n'))));
    QVERIFY(w.waitIdle());

    m_prompts.clear();
    w.panelButton("recEraseBtn")->click();
    QCOMPARE(m_prompts.size(), 1);
    QVERIFY2(m_prompts.first().informativeText.contains(QStringLiteral("cannot be undone")),
             qPrintable(m_prompts.first().informativeText));

    w.panelButton("recExportBtn")->click();
    Sampling::Page page(w);
    Sampling::startSampling(w, page, 0);
    QTRY_VERIFY_WITH_TIMEOUT(page.rowCount() >= 2, SingleMeter::kSequenceTimeoutMs);
    page.startStop->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page.isSampling(), SingleMeter::kSequenceTimeoutMs);
    // Another name: the status bar would not show the same message twice.
    m_savePath = QDir(m_dir.path()).filePath(QStringLiteral("missing/samples.xlsx"));
    page.exportBtn->click();
    const auto exportFailures = [&w] {
        int n = 0;
        for (const QString& s : qAsConst(w.statuses))
            n += s.startsWith(QStringLiteral("Export failed")) ? 1 : 0;
        return n;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(exportFailures() == 2, qPrintable(w.statuses.join(QLatin1Char('\n'))),
                              SingleMeter::kSequenceTimeoutMs);
    QCOMPARE(m_saveCaptions.size(), 2);

    page.panel->findChild<QPushButton*>(QStringLiteral("journalBtn"))->click();
    auto* runs = w.window->findChild<JournalRunsDialog*>();
    QVERIFY(runs);
    auto* runTable = runs->findChild<QTableWidget*>(QStringLiteral("journalRunsTable"));
    QVERIFY(runTable);
    QTRY_VERIFY_WITH_TIMEOUT(runTable->rowCount() >= 1, SingleMeter::kSequenceTimeoutMs);
    checkAll(English::widgetTexts(runs), QStringLiteral("run list"));
    runs->close();

    page.panel->findChild<QPushButton*>(QStringLiteral("runInfoBtn"))->click();
    w.child<QPushButton>("scanBtn")->click();
    w.window->findChild<MultiMeterPanel*>()->findChild<QPushButton*>(QStringLiteral("multSetupBtn"))->click();
    QCOMPARE(m_dialogs, 3);
    w.child<QPushButton>("aboutBtn")->click();
    QCOMPARE(m_prompts.last().title, QStringLiteral("About"));

    for (const QString& s : qAsConst(w.pageTexts))
        check(s, QStringLiteral("record page status"));
    checkWindow(w);
    QVERIFY2(m_leftovers.isEmpty(), qPrintable(failures()));
}

QTEST_MAIN(TestEnglishDialogs)
#include "tst_englishdialogs.moc"
