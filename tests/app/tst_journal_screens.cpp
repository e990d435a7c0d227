#include "tst_singlemeter_support.h"
#include "screenshot_support.h"

#include "journalrunsdialog.h"
#include "journalstore.h"
#include "startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

// Pictures of the journal's run list and of the recovery prompt at start-up, for the
// documents. The prompt is drawn from what the seam recorded, never shown modally. Runs
// only when LANTUO_SCREENSHOT_DIR is set, like tst_singlemeter_screens:
//   cd build/bin && LANTUO_BIN_DIR=$PWD LANTUO_SCREENSHOT_DIR=$PWD/../../docs
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24" ../test-bin/tst_journal_screens/tst_journal_screens
class TstJournalScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void runListAndRecoveryPrompt();

private:
    QString m_dir;
    QTemporaryDir m_data;   // the journal of these pictures, not the user's
};

namespace {

QPixmap grab(QWidget* widget)
{
    QTest::qWait(300);   // let the last repaint reach the screen
    return grabScreenshot(widget);
}

// A run as a station leaves it: rows of "%g" texts, ended or (abandoned) not.
void addRun(JournalStore& store, const QString& model, const QString& endpoint, const QDateTime& started,
            int rows, bool end, const QStringList& meters = {})
{
    JournalRun run;
    run.model = model;
    run.endpoint = endpoint;
    run.started = started;
    run.columns = QStringList{QStringLiteral("时间"), QStringLiteral("Ua(V)")};
    run.meters = meters;
    const qint64 id = store.beginRun(run);
    QVector<JournalRow> list;
    for (int i = 0; i < rows; ++i)
        list.append({started.addSecs(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     {QString::number(230.0 + i % 7 * 0.1)}, meters.isEmpty() ? -1 : i % int(meters.size())});
    QVERIFY(store.appendRows(id, 0, list));
    if (end)
        QVERIFY(store.endRun(id, started.addSecs(rows)));
}

} // namespace

void TstJournalScreens::initTestCase()
{
    m_dir = qEnvironmentVariable("LANTUO_SCREENSHOT_DIR");
    if (m_dir.isEmpty())
        QSKIP("LANTUO_SCREENSHOT_DIR not set");
    qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
    prepareApplication(*qApp);
}

void TstJournalScreens::runListAndRecoveryPrompt()
{
    JournalConfig config;
    config.sqlitePath = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                            .filePath(QStringLiteral("journal.sqlite"));
    {
        JournalStore store(QStringLiteral("screens"));
        QVERIFY2(store.open(config), qPrintable(store.lastError()));
        const QDateTime day(QDate(2025, 3, 14), QTime(8, 30, 0));
        addRun(store, QStringLiteral("5560"), QStringLiteral("127.0.0.1:2000"), day, 3600, true);
        addRun(store, QStringLiteral("5340A"), QStringLiteral("/dev/ttyUSB0@9600"), day.addSecs(5400), 420, true,
               {QStringLiteral("进线柜(地址1)"), QStringLiteral("表2(地址2)"), QStringLiteral("表3(地址3)")});
        addRun(store, QStringLiteral("5560"), QStringLiteral("127.0.0.1:2000"), day.addSecs(9000), 1824, false);
        // Let go without an end, as a killed program does.
        store.releaseAll();
    }

    QList<UserPrompt::Prompt> offers;
    SingleMeter::Window w;
    UserPrompt::setPromptHandler([&offers](QWidget*, const UserPrompt::Prompt& p) {
        offers.append(p);
        return 0;   // "稍后": the run stays for the list
    });
    w.window->resize(1280, 760);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(offers.size(), 1, 15000);

    QList<QAbstractButton*> buttons;
    std::unique_ptr<QMessageBox> box = UserPrompt::buildMessageBox(w.window.get(), offers.at(0), &buttons);
    box->setWindowModality(Qt::NonModal);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QVERIFY(grab(box.get()).save(m_dir + "/journal-recovery.png"));
    box->hide();

    w.child<QPushButton>("journalBtn")->click();
    auto* dialog = w.window->findChild<JournalRunsDialog*>();
    QVERIFY(dialog);
    dialog->resize(760, 300);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(grab(dialog).save(m_dir + "/journal-runs.png"));
    dialog->hide();
}

QTEST_MAIN(TstJournalScreens)
#include "tst_journal_screens.moc"
