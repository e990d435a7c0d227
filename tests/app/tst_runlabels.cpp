// The test info against the meter simulator: set on the sampling page, remembered,
// taken by a run when it starts, written by every export of the window (openpyxl and
// Python's csv read the files, Python's sqlite3 the journal) and shown in the run list.
// One window for the whole flow, the cases in order.

#include "tst_multimeter_support.h"
#include "tst_multimeter_window.h"
#include "tst_sampling_support.h"

#include "harmonicpanel.h"
#include "journalrunsdialog.h"
#include "multimeterpanel.h"
#include "multimetersession.h"
#include "recordpanel.h"
#include "runinfodialog.h"
#include "sampleworkbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace SingleMeter;
using namespace Sampling;

namespace {

const QString kInfoDone = QStringLiteral("设备信息读取完成");
constexpr int kReadTimeoutMs = 60000;

// Every sheet in its order, as [title, rows], each cell as its text (null when empty).
const char kWorkbookReader[] = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(json.dumps([[ws.title, [[None if c.value is None else str(c.value) for c in row] for row in ws.iter_rows()]]
                  for ws in wb.worksheets]))
)";
// The utf-8-sig codec drops a leading byte order mark, so the first header cell reads as plain
// "时间"; newline="" leaves the line ends to the csv module.
const char kCsvReader[] = R"(
import csv, json, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    print(json.dumps(list(csv.reader(f))))
)";
// Ordered by id, so the last entry is the run added last. The four columns stand in the order of
// RunInfo::values(), which the cases compare them with as a whole.
const char kJournalReader[] = R"(
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
print(json.dumps([list(r) for r in db.execute(
    "SELECT info_device, info_serial, info_operator, info_note FROM journal_runs ORDER BY id")]))
)";

// Runs the script with the path as sys.argv[1] and parses the JSON it prints. A script that does
// not start, takes over 60 s or exits non-zero gives an empty array and its error output as a
// warning. Two failed reads would compare equal, so a case comparing two files first makes sure
// that one of them has content.
QJsonArray python(const char* script, const QString& path)
{
    ChildProcess py;
    py.start(TestEnv::debianPython(), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    if (!py.waitForFinished(60000) || py.exitCode() != 0) {
        qWarning() << py.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(py.readAllStandardOutput()).array();
}

// Titles in workbook order, which the cases rely on: the data sheets come first, "测试信息" last.
QStringList sheetNames(const QJsonArray& book)
{
    QStringList names;
    for (const QJsonValue& sheet : book)
        names << sheet.toArray().at(0).toString();
    return names;
}

// The "测试信息" sheet as the reader gives it.
QJsonArray infoSheet(const RunInfo& info)
{
    return QJsonArray{QJsonArray{"项目", "内容"}, QJsonArray{"被测设备", info.device}, QJsonArray{"序列号", info.serial},
                      QJsonArray{"操作员", info.operatorName}, QJsonArray{"备注", info.note}};
}

// Operator and note are the same in every case; only device and serial vary, as these two go into
// the proposed file names. The note holds a comma, a percent sign and a degree sign, so that the
// files have to carry more than plain letters.
RunInfo makeInfo(const QString& device, const QString& serial)
{
    RunInfo info;
    info.device = device;
    info.serial = serial;
    info.operatorName = QStringLiteral("王五");
    info.note = QStringLiteral("负载 50%, 25 °C");
    return info;
}

} // namespace

// Runs the test info through one window, from the dialog to settings, run, journal and exported
// files. Qt Test calls the private slots in the order declared, and the cases build on each other:
// the info set on the sampling page is taken by the run, which the run list and the repeated
// export then look at, and the harmonic case expects the edit made after that run. Moving a case
// or running one alone changes what it finds. The prompts of the program are answered by handlers,
// so no dialog waits for a user.
class TstRunLabels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void emptyInfoChangesNoFile();
    void infoSetOnTheSamplingPageIsRemembered();
    void runTakesTheInfoIntoJournalAndExport();
    void runListShowsTheInfo();
    void laterEditsLeaveTheRunsInfo();
    void harmonicExportTakesTheCurrentInfo();
    void recordExportTakesTheCurrentInfo();
    void multiMeterExportTakesTheInfoOfItsStart();

private:
    // Sets the info through the page's button and its dialog, as an operator does.
    void enterInfo(const RunInfo& info, bool accept = true);
    // Runs an export by clicking the button; the proposed file name, and the file at `path`.
    QString exportTo(QPushButton* button, const QString& path);
    // The button's tooltip is where the page shows the info it remembers, so it serves as the
    // page's view of the settings.
    QString runInfoTip() const { return m_page->panel->findChild<QPushButton*>("runInfoBtn")->toolTip(); }

    Simulator m_sim;
    QTemporaryDir m_dir;
    // Declared before the page, which is built on this window, so that the page is also destroyed
    // first.
    std::unique_ptr<Window> m_w;
    std::unique_ptr<Page> m_page;
    // What the save handler answers to the next save prompt; exportTo sets it before the click.
    QString m_nextPath;
    // File names the program proposed since the last exportTo call, without their folders.
    QStringList m_proposed;
    // The info the sampling run started with. Set by the remembering case and compared by the
    // journal, run list and later-edit cases.
    RunInfo m_runInfo;
    QJsonArray m_harmonicSheetsWithInfo;
};

void TstRunLabels::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Stores an empty info before the window is built, so that settings left by an earlier run
    // cannot show up in the first tooltip check.
    RunInfo().save();
    // With port 0 the simulator takes a free port, asked for later with port(). The three records
    // are the count the record export case expects.
    QVERIFY(m_sim.start({"--port", "0", "--model", "5560", "--records", "3"}));
    // Stands in for the save dialog: it notes the proposed name and returns the path the case
    // chose, so the name can be checked while the file lands in the temporary folder.
    UserPrompt::setSaveHandler([this](QWidget*, const UserPrompt::SaveRequest& r) {
        m_proposed << QFileInfo(r.path).fileName();
        return m_nextPath;
    });
    m_w = std::make_unique<Window>();
    m_page = std::make_unique<Page>(*m_w);
}

// The page goes before the window it was built on. The save handler captures this object, so it is
// removed too, and the empty info leaves nothing behind in the settings.
void TstRunLabels::cleanupTestCase()
{
    m_page.reset();
    m_w.reset();
    UserPrompt::setSaveHandler({});
    UserPrompt::setDialogHandler({});
    RunInfo().save();
}

void TstRunLabels::enterInfo(const RunInfo& info, bool accept)
{
    int shown = 0;
    // Has to be in place before the click, which opens the dialog and gets its answer from here
    // before it returns.
    UserPrompt::setDialogHandler([&](QDialog* d) {
        // Another kind of dialog is rejected and not counted, so the check of `shown` fails if the
        // button opens something else.
        auto* dialog = qobject_cast<RunInfoDialog*>(d);
        if (!dialog)
            return int(QDialog::Rejected);
        ++shown;
        dialog->findChild<QPushButton*>(QStringLiteral("runInfoClearBtn"))->click();
        // The same order as RunInfo::values(), since both lists are walked with one index: 0 is
        // the device, 3 the note.
        const char* names[] = {"runInfoDevice", "runInfoSerial", "runInfoOperator", "runInfoNote"};
        const QStringList texts = info.values();
        for (int i = 0; i < 4; ++i)
            dialog->findChild<QLineEdit*>(QLatin1String(names[i]))->setText(texts.at(i));
        return int(accept ? QDialog::Accepted : QDialog::Rejected);
    });
    m_page->panel->findChild<QPushButton*>(QStringLiteral("runInfoBtn"))->click();
    // The handler refers to locals of this method, so it must not outlive the call.
    UserPrompt::setDialogHandler({});
    // A failed check here returns from this helper only: the case is marked as failed, but the
    // calling method goes on.
    QCOMPARE(shown, 1);
}

QString TstRunLabels::exportTo(QPushButton* button, const QString& path)
{
    // Set before the click, as the save handler reads it while the click is being handled.
    m_nextPath = path;
    m_proposed.clear();
    button->click();
    // Without a save prompt the list is empty and value(0) gives an empty string, so the caller's
    // check of the name fails instead of an index running out of range.
    return m_proposed.value(0);
}

// Calls the workbook writers directly, without window or meter. The same single row is written
// with no info argument, with an empty info and with a filled one; the first two must read alike,
// and the third may differ only by the added sheet.
void TstRunLabels::emptyInfoChangesNoFile()
{
    const QStringList headers{QStringLiteral("时间"), QStringLiteral("电压 (V)")};
    const QList<QStringList> rows{{QStringLiteral("2024-05-01 10:00:00"), QStringLiteral("230.1")}};
    const auto rowAt = [&rows](int i) { return rows.at(i); };
    const QString plain = m_dir.filePath(QStringLiteral("plain.xlsx"));
    const QString empty = m_dir.filePath(QStringLiteral("empty.xlsx"));
    const QString labelled = m_dir.filePath(QStringLiteral("labelled.xlsx"));
    QVERIFY(writeSampleWorkbook(plain, headers, 1, rowAt));
    QVERIFY(writeSampleWorkbook(empty, headers, 1, rowAt, nullptr, RunInfo()));
    const RunInfo info = makeInfo(QStringLiteral("PM"), QStringLiteral("1"));
    QVERIFY(writeSampleWorkbook(labelled, headers, 1, rowAt, nullptr, info));
    QCOMPARE(sheetNames(python(kWorkbookReader, plain)), QStringList{QStringLiteral("电能数据")});
    // The check above has shown that the plain workbook was read, so this does not compare two
    // empty results.
    QCOMPARE(python(kWorkbookReader, empty), python(kWorkbookReader, plain));
    const QJsonArray book = python(kWorkbookReader, labelled);
    QCOMPARE(sheetNames(book), (QStringList{QStringLiteral("电能数据"), QStringLiteral("测试信息")}));
    QCOMPARE(book.at(0), python(kWorkbookReader, plain).at(0));
    // The first at(1) picks the second sheet, the next one its rows, as at(0) of a sheet is its
    // title.
    QCOMPARE(book.at(1).toArray().at(1).toArray(), infoSheet(info));
    // The CSVs keep their one header line: the info is in no CSV's content.
    const QJsonArray csv = python(kCsvReader, sampleCsvPath(plain));
    // One header line and one data row.
    QCOMPARE(csv.size(), 2);
    QCOMPARE(python(kCsvReader, sampleCsvPath(labelled)), csv);

    // A multi-meter run from the journal gets the sheet the same way.
    JournalRun run;
    // Four columns against three cells in the row below: the time is held apart from the cells in
    // a JournalRow.
    run.columns = QStringList{QStringLiteral("时间"), QStringLiteral("设备"), QStringLiteral("地址"), QStringLiteral("U")};
    run.meters = QStringList{QStringLiteral("表1")};
    run.info = info;
    const QVector<JournalRow> journalRows{{QStringLiteral("2024-05-01 10:00:00"), {QStringLiteral("表1"), QStringLiteral("1"), QStringLiteral("230")}, 0}};
    const QString multi = m_dir.filePath(QStringLiteral("multi.xlsx"));
    QVERIFY(writeJournalWorkbook(multi, run, journalRows));
    const QJsonArray multiBook = python(kWorkbookReader, multi);
    QCOMPARE(sheetNames(multiBook), (QStringList{QStringLiteral("电能数据"), QStringLiteral("测试信息")}));
    QCOMPARE(multiBook.at(1).toArray().at(1).toArray(), infoSheet(info));
}

void TstRunLabels::infoSetOnTheSamplingPageIsRemembered()
{
    QCOMPARE(runInfoTip(), QStringLiteral("未填写测试信息"));
    // The slash and the colon are there for the file names: the run's export must turn them into
    // underscores.
    m_runInfo = makeInfo(QStringLiteral("PM-3/A"), QStringLiteral("SN:001"));
    // Cancelled: nothing changes.
    enterInfo(m_runInfo, false);
    QVERIFY(RunInfo::fromSettings().isEmpty());
    QCOMPARE(runInfoTip(), QStringLiteral("未填写测试信息"));

    enterInfo(m_runInfo);
    QCOMPARE(RunInfo::fromSettings(), m_runInfo);
    const QString summary = QStringLiteral("被测设备: PM-3/A; 序列号: SN:001; 操作员: 王五; 备注: 负载 50%, 25 °C");
    QCOMPARE(runInfoTip(), summary);
    // The next start of the program shows it again.
    {
        // A second window beside the first, built from the stored settings; the block ends its
        // life before the next case.
        MainWindow again;
        QCOMPARE(again.findChild<WaveformPanel*>()->findChild<QPushButton*>("runInfoBtn")->toolTip(), summary);
    }
}

void TstRunLabels::runTakesTheInfoIntoJournalAndExport()
{
    m_w->connectTcp(QStringLiteral("5560"), m_sim.port());
    QVERIFY(m_w->waitForStatus(kInfoDone));
    QVERIFY(m_w->waitForIdle());
    auto* infoBtn = m_page->panel->findChild<QPushButton*>(QStringLiteral("runInfoBtn"));
    startSampling(*m_w, *m_page, 0);
    QVERIFY(m_page->isSampling());
    // A run keeps the info it started with.
    QVERIFY(!infoBtn->isEnabled());
    // Two rows at least, so that the row counts below compare more than a single sample.
    QTRY_VERIFY_WITH_TIMEOUT(m_page->rowCount() >= 2, kSequenceTimeoutMs);
    m_page->startStop->click();
    QVERIFY(!m_page->isSampling());
    QVERIFY(infoBtn->isEnabled());
    // Taken after the stop, when the count no longer grows, to be compared with the exported
    // files.
    const int rows = m_page->rowCount();

    const QString path = m_dir.filePath(QStringLiteral("run.xlsx"));
    const QString name = exportTo(m_page->exportBtn, path);
    // Device "PM-3/A" and serial "SN:001" become "PM-3_A" and "SN_001", followed by eight digits
    // and six digits for the date and time.
    QVERIFY2(QRegularExpression(QStringLiteral("^召测数据_PM-3_A_SN_001_\\d{8}_\\d{6}\\.xlsx$")).match(name).hasMatch(),
             qPrintable(name));
    const QJsonArray book = python(kWorkbookReader, path);
    QCOMPARE(sheetNames(book), (QStringList{QStringLiteral("电能数据"), QStringLiteral("测试信息")}));
    // The header row comes on top of the samples.
    QCOMPARE(book.at(0).toArray().at(1).toArray().size(), rows + 1);
    QCOMPARE(book.at(1).toArray().at(1).toArray(), infoSheet(m_runInfo));
    const QJsonArray csv = python(kCsvReader, sampleCsvPath(path));
    QCOMPARE(csv.size(), rows + 1);
    // The first line is still the header, so the info was not put ahead of it.
    QCOMPARE(csv.at(0).toArray().at(0).toString(), QStringLiteral("时间"));

    const QString journal = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                .filePath(QStringLiteral("journal.sqlite"));
    const QJsonArray runs = python(kJournalReader, journal);
    // Guards last() below, which must not be called on an empty array.
    QVERIFY(!runs.isEmpty());
    QCOMPARE(runs.last().toArray(), QJsonArray::fromStringList(m_runInfo.values()));
}

void TstRunLabels::runListShowsTheInfo()
{
    m_w->child<QPushButton>("journalBtn")->click();
    auto* dialog = m_w->window->findChild<JournalRunsDialog*>();
    QVERIFY(dialog);
    // The runs are loaded after the dialog opens, so the table is read only once loading has
    // ended.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoading(), kSequenceTimeoutMs);
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("journalRunsTable"));
    // The info is expected in the last column, whatever number of columns stands before it.
    const int column = table->columnCount() - 1;
    QCOMPARE(table->horizontalHeaderItem(column)->text(), QStringLiteral("测试信息"));
    // Newest first.
    QCOMPARE(table->item(0, column)->text(), m_runInfo.summary());
    QCOMPARE(table->item(0, column)->toolTip(), m_runInfo.summary());
    dialog->close();
}

// The settings now hold "Other", but the rows on the page still belong to the finished run, so
// both the proposed name and the sheet must show the info that run started with.
void TstRunLabels::laterEditsLeaveTheRunsInfo()
{
    enterInfo(makeInfo(QStringLiteral("Other"), QString()));
    const QString path = m_dir.filePath(QStringLiteral("again.xlsx"));
    const QString name = exportTo(m_page->exportBtn, path);
    QVERIFY2(name.startsWith(QStringLiteral("召测数据_PM-3_A_SN_001_")), qPrintable(name));
    QCOMPARE(python(kWorkbookReader, path).at(1).toArray().at(1).toArray(), infoSheet(m_runInfo));
}

// Harmonics belong to no sampling run, so their export takes the info as it is set at that moment:
// first "Other" from the case before, then none.
void TstRunLabels::harmonicExportTakesTheCurrentInfo()
{
    // Connecting to the 5560 read its harmonics.
    auto* exportBtn = m_w->window->findChild<HarmonicPanel*>()->findChild<QPushButton*>(QStringLiteral("harmExportBtn"));
    QVERIFY(exportBtn->isEnabled());
    const QString withInfo = m_dir.filePath(QStringLiteral("harm-info.xlsx"));
    // The serial is empty here, and the name simply leaves it out: "谐波数据_Other_" is followed by
    // the date.
    QVERIFY2(exportTo(exportBtn, withInfo).startsWith(QStringLiteral("谐波数据_Other_")), qPrintable(m_proposed.value(0)));
    const QJsonArray labelled = python(kWorkbookReader, withInfo);
    QCOMPARE(sheetNames(labelled).last(), QStringLiteral("测试信息"));
    QCOMPARE(labelled.last().toArray().at(1).toArray(), infoSheet(makeInfo(QStringLiteral("Other"), QString())));

    enterInfo(RunInfo());
    QVERIFY(RunInfo::fromSettings().isEmpty());
    const QString plain = m_dir.filePath(QStringLiteral("harm.xlsx"));
    const QString name = exportTo(exportBtn, plain);
    QVERIFY2(QRegularExpression(QStringLiteral("^谐波数据_\\d{8}_\\d{6}\\.xlsx$")).match(name).hasMatch(), qPrintable(name));
    const QJsonArray book = python(kWorkbookReader, plain);
    // A failed read would give an empty array; this tells it apart from a workbook with content.
    QVERIFY(!book.isEmpty());
    // The data sheets as without the info, the info sheet after them.
    QJsonArray dataSheets = labelled;
    // Works on a copy of the array, so `labelled` keeps its info sheet.
    dataSheets.removeLast();
    QCOMPARE(book, dataSheets);
}

void TstRunLabels::recordExportTakesTheCurrentInfo()
{
    const RunInfo info = makeInfo(QStringLiteral("R1"), QStringLiteral("7"));
    enterInfo(info);
    auto* panel = m_w->window->findChild<RecordPanel*>();
    m_w->child<QListWidget>("navList")->setCurrentRow(5);
    // The read is started on an idle link, so that no other request is in the way.
    QVERIFY(m_w->waitForIdle());
    panel->findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
    auto* exportBtn = panel->findChild<QPushButton*>(QStringLiteral("recExportBtn"));
    // Waits for both: the export button enabled, and the session no longer held exclusively by the
    // read.
    QTRY_VERIFY_WITH_TIMEOUT(exportBtn->isEnabled() && !m_w->window->session()->exclusive(), kReadTimeoutMs);
    const QString path = m_dir.filePath(QStringLiteral("records.xlsx"));
    QVERIFY2(exportTo(exportBtn, path).startsWith(QStringLiteral("存储数据_R1_7_")), qPrintable(m_proposed.value(0)));
    const QJsonArray book = python(kWorkbookReader, path);
    QCOMPARE(sheetNames(book), (QStringList{QStringLiteral("存储数据"), QStringLiteral("测试信息")}));
    // The three records the simulator was started with, and the header row.
    QCOMPARE(book.at(0).toArray().at(1).toArray().size(), 3 + 1);
    QCOMPARE(book.at(1).toArray().at(1).toArray(), infoSheet(info));
}

void TstRunLabels::multiMeterExportTakesTheInfoOfItsStart()
{
    // A window started afresh, with one meter on the multi-meter page, as a user left it;
    // the info of the record case is remembered.
    const RunInfo info = makeInfo(QStringLiteral("R1"), QStringLiteral("7"));
    // The old window goes before the meter list is saved, and the new one is built after it, so
    // that it starts with the stored meter.
    m_page.reset();
    m_w.reset();
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560"}));
    MultiMeter::saveTcpMeters({MultiMeter::meter(QStringLiteral("进线柜"), 1, QStringLiteral("127.0.0.1"), sim.port())},
                              QStringLiteral("5560"));
    m_w = std::make_unique<Window>();
    m_page = std::make_unique<Page>(*m_w);
    m_w->child<QListWidget>("navList")->setCurrentRow(4);
    auto* panel = m_w->window->findChild<MultiMeterPanel*>();
    // Set up before the click, so that the signal cannot be missed.
    QSignalSpy finished(panel, &MultiMeterPanel::connectFinished);
    panel->connectButton()->click();
    QVERIFY(finished.wait(kSequenceTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(panel->session()->onlineCount(), 1, kSequenceTimeoutMs);
    // The same button starts and stops the sampling.
    panel->samplingButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(panel->session()->rowCount() >= 2, kSequenceTimeoutMs);
    panel->samplingButton()->click();
    QVERIFY(!panel->session()->isSampling());

    // An edit after the start is for the next run.
    enterInfo(makeInfo(QStringLiteral("Later"), QString()));
    const QString path = m_dir.filePath(QStringLiteral("multi-page.xlsx"));
    QVERIFY2(exportTo(panel->findChild<QPushButton*>(QStringLiteral("multExportBtn")), path)
                 .startsWith(QStringLiteral("召测数据_R1_7_")),
             qPrintable(m_proposed.value(0)));
    const QJsonArray book = python(kWorkbookReader, path);
    QCOMPARE(sheetNames(book), (QStringList{QStringLiteral("电能数据"), QStringLiteral("测试信息")}));
    // The session keeps its rows after the stop, so its count can still be held against the sheet.
    QCOMPARE(book.at(0).toArray().at(1).toArray().size(), int(panel->session()->rowCount()) + 1);
    QCOMPARE(book.at(1).toArray().at(1).toArray(), infoSheet(info));
    const QString journal = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                .filePath(QStringLiteral("journal.sqlite"));
    QCOMPARE(python(kJournalReader, journal).last().toArray(), QJsonArray::fromStringList(info.values()));
    // The simulator is local to this case while the window lives on, so the link is closed before
    // the simulator ends.
    panel->disconnectAll();
}

QTEST_MAIN(TstRunLabels)
#include "tst_runlabels.moc"
