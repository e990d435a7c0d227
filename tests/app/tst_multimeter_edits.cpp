// The multi-meter page while the operator edits its device list, and while meters drop
// and come back, during sampling. Each pymodbus server holds a register table of its
// own, so every row tells which meter sent it; the simulator (whose values lie near
// 230 V) is the meter that is killed and started again. Every row in the table, in the
// export and in the journal must belong to the meter it names, and no row of a meter
// that stayed may go.

#include "tst_multimeter_support.h"
#include "tst_multimeter_window.h"

#include "devicesetupdialog.h"
#include "journalstore.h"
#include "modelregistry.h"
#include "pymodbusserver.h"
#include "sampleworkbook.h"
#include "socatptypair.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace MultiMeter;

namespace {

// Upper limit for a single wait, not a delay: the waits end as soon as their condition holds.
constexpr int kWaitMs = 60000;
const QString kHost = QStringLiteral("127.0.0.1");
const QString kModel = QStringLiteral("5120A/5128A");

// The value texts a pymodbus meter with table k answers with, in register order.
QStringList tableTexts(int k)
{
    QStringList texts;
    const QVector<RegisterDef> regs = createProfile(kModel)->realtimeRegisters();
    // Value j of table k is (k + 1) * 1000 + j * 0.25: table 1 begins 2000, 2000.25, 2000.5.
    // tableServer() uses the same formula, and the two have to change together.
    for (int j = 0; j < regs.size(); ++j)
        texts << QString::asprintf("%g", double(float(k + 1) * 1000.0f + float(j) * 0.25f));
    return texts;
}

std::unique_ptr<PymodbusServer> tableServer(int k)
{
    const auto profile = createProfile(kModel);
    const RegisterBlock block = profile->units().at(0);
    QVector<quint16> words(block.count, 0);
    const QVector<RegisterDef> regs = profile->realtimeRegisters();
    for (int j = 0; j < regs.size(); ++j) {
        // A float takes two registers, so each value fills the word at its offset from the block's
        // start and the one after it. Registers that the profile does not define stay 0.
        const RegisterVector w = floatToRegisters(float(k + 1) * 1000.0f + float(j) * 0.25f);
        words[regs.at(j).address - block.start] = w.at(0);
        words[regs.at(j).address - block.start + 1] = w.at(1);
    }
    auto server = std::make_unique<PymodbusServer>();
    server->addBlock(block.start, words);
    return server;
}

// A row of the simulator: a voltage near 230 V, and none of the tables.
bool isSimulatorRow(const QStringList& values)
{
    // An absent or unreadable first value becomes 0 and fails the range test; table values start
    // at 1000 and fail it too.
    const double v = values.value(0).toDouble();
    return v > 220.0 && v < 240.0;
}

QJsonArray workbookRows(const QString& path)
{
    // Reads the workbook through openpyxl, so the file is judged by other code than wrote it.
    // Empty cells become empty texts, and floats are written with %g, the format of tableTexts().
    // A failed run gives an empty array, which the caller's check of the row count turns into a
    // failure.
    QProcess p;
    p.start(TestEnv::debianPython(),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, json, openpyxl\n"
                            "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                            "print(json.dumps([[('' if c is None else (('%g' % c) if isinstance(c, float) else str(c))) "
                            "for c in r] for r in ws.iter_rows(values_only=True)]))\n"),
             path});
    if (!p.waitForFinished(kWaitMs) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

QStringList texts(const QJsonValue& row)
{
    QStringList list;
    for (const QJsonValue& v : row.toArray())
        list << v.toString();
    return list;
}

QStringList tableRow(QTableWidget* t, int r)
{
    QStringList row;
    for (int c = 0; c < t->columnCount(); ++c)
        row << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return row;
}

// Edits the page's device list through its dialog, as the operator would.
void editDevices(MultiMeterPanel* page, const std::function<void(DeviceSetupDialog*)>& edit)
{
    // The handler takes the place of the modal dialog: it runs the edit on it and reports it as
    // accepted, all within onDeviceSetup(). It refers to a parameter of this function, so it is
    // taken out before returning.
    UserPrompt::setDialogHandler([&](QDialog* d) {
        edit(qobject_cast<DeviceSetupDialog*>(d));
        return int(QDialog::Accepted);
    });
    page->onDeviceSetup();
    UserPrompt::setDialogHandler({});
}

void setCell(DeviceSetupDialog* d, int row, int column, const QString& text)
{
    d->findChild<QTableWidget*>(QStringLiteral("devTable"))->item(row, column)->setText(text);
}

// Finds a meter by its address, so the edits do not depend on the order of the rows. The column is
// passed in; in the serial list it is 1. The result is -1 if no row has the address.
int rowOfAddress(DeviceSetupDialog* d, int column, int addr)
{
    auto* t = d->findChild<QTableWidget*>(QStringLiteral("devTable"));
    for (int r = 0; r < t->rowCount(); ++r) {
        if (t->item(r, column)->text() == QString::number(addr))
            return r;
    }
    return -1;
}

QPushButton* barButton(MultiMeterPanel* page, int bar)
{
    // Both bars name their button primaryBtn, so it is told apart by its bar: 0 connects, 1 starts
    // and stops sampling.
    return page->findChildren<QWidget*>(QStringLiteral("infoBar")).at(bar)->findChild<QPushButton*>(
        QStringLiteral("primaryBtn"));
}

} // namespace

class TstMultiMeterEdits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void tcpEditsAndRestartWhileSampling();
    void allMetersDropAndReturn();
    void serialBusEditsWhileSampling();
    void hiddenPageBuildsNoRows();
};

void TstMultiMeterEdits::initTestCase()
{
    // The window under test keeps its journal where the program keeps it.
    QCoreApplication::setApplicationName(QStringLiteral("岚拓仪器上位机"));
    // A journal left by an earlier run of this program would put foreign runs beside the one
    // compared later.
    QFile::remove(journalPath());
}

void TstMultiMeterEdits::cleanup()
{
    // The handlers may refer to locals of the case that set them, so they must not outlive it.
    UserPrompt::setSaveHandler({});
    UserPrompt::setDialogHandler({});
}

void TstMultiMeterEdits::tcpEditsAndRestartWhileSampling()
{
    // Tables 0, 1 and 3 are for A, B and D; the number picks the register values, not the meter's
    // row.
    std::unique_ptr<PymodbusServer> a = tableServer(0);
    std::unique_ptr<PymodbusServer> b = tableServer(1);
    std::unique_ptr<PymodbusServer> d = tableServer(3);
    for (PymodbusServer* s : {a.get(), b.get(), d.get()})
        QVERIFY2(s->startTcp(), qPrintable(s->errorString()));
    auto sim = std::make_unique<SimProcess>();
    QVERIFY(sim->start({"--port", "0", "--model", "5120A"}));
    // Kept because the simulator has to come back on the same port later, where C's link looks for
    // it.
    const quint16 simPort = sim->port();

    // Stored before the window is built, since the page takes its device list from the settings.
    DeviceSettings::saveDevices({meter("A", 10, kHost, a->port()), meter("B", 11, kHost, b->port()),
                                 meter("C", 1, kHost, simPort)});
    DeviceSettings::saveAcquisition(9600, 0);
    DeviceSettings::savePageChoices({kModel, QString(), true});
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("edits.xlsx"));
    UserPrompt::setSaveHandler([&](QWidget*, const UserPrompt::SaveRequest&) { return exported; });

    SingleMeter::Window w;
    MultiMeterPanel* page = showPage(w);
    MultiMeterSession* session = page->session();
    auto* table = page->findChild<QTableWidget*>(QStringLiteral("multTable"));
    QSignalSpy finished(page, &MultiMeterPanel::connectFinished);
    barButton(page, 0)->click();
    QVERIFY(finished.wait(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(session->onlineCount(), 3, kWaitMs);
    barButton(page, 1)->click();
    QTRY_VERIFY_WITH_TIMEOUT(session->rowsOf(0).size() >= 2 && session->rowsOf(1).size() >= 2
                                 && session->rowsOf(2).size() >= 2,
                             kWaitMs);

    // Delete A, rename B to a name holding a place marker, add D: B and C keep their
    // links and rows.
    TcpTransport* linkB = session->tcpLink(1);
    TcpTransport* linkC = session->tcpLink(2);
    editDevices(page, [&](DeviceSetupDialog* dlg) {
        auto* t = dlg->findChild<QTableWidget*>(QStringLiteral("devTable"));
        // Row numbers here are those before the deletion: B is still row 1. Once A is deleted, B
        // is row 0 and C row 1, and the added meter becomes row 2.
        setCell(dlg, 1, 0, QStringLiteral("Line%2"));
        t->setCurrentCell(0, 0);
        dlg->findChild<QPushButton*>(QStringLiteral("devDeleteBtn"))->click();
        // The add field is given the host alone; port and address of the new row are filled in
        // afterwards through its cells.
        dlg->findChild<QLineEdit*>(QStringLiteral("devAddEdit"))->setText(kHost);
        dlg->findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
        setCell(dlg, 2, 2, QString::number(d->port()));
        setCell(dlg, 2, 3, QStringLiteral("13"));
    });
    // Indexes now follow the edited list: 0 is B, 1 is C. Both had at least two rows before the
    // edit, so fewer here would mean that the edit had cleared them.
    const QVector<SampleRow> beforeB = session->rowsOf(0);
    const QVector<SampleRow> beforeC = session->rowsOf(1);
    QCOMPARE(session->meters().size(), 3);
    QCOMPARE(session->meters().at(0).name, QStringLiteral("Line%2"));
    // The same pointer as before means that the link object was kept and not built anew.
    QCOMPARE(session->tcpLink(0), linkB);
    QCOMPARE(session->tcpLink(1), linkC);
    QVERIFY(beforeB.size() >= 2 && beforeC.size() >= 2);
    QTRY_VERIFY_WITH_TIMEOUT(session->rowsOf(2).size() >= 2 && session->rowsOf(0).size() >= beforeB.size() + 2,
                             kWaitMs);
    // If the label were built by chained arg() calls, the %2 in the name would be taken for a
    // place to fill; it has to come out as typed.
    QCOMPARE(session->rowsOf(0).last().label, QStringLiteral("Line%2(地址11)"));

    // C's simulator goes away: the page says so, keeps sampling the others and takes
    // C back by itself once it is there again.
    sim.reset();
    auto* linkLabel = page->findChild<QLabel*>(QStringLiteral("multLinkLabel"));
    QTRY_COMPARE_WITH_TIMEOUT(linkLabel->text(), QStringLiteral("1 台设备连接中断, 正在自动重连..."), kWaitMs);
    QVERIFY(linkLabel->isVisible());
    QVERIFY(!session->meters().at(1).online);
    // C is offline by now, so two rows beyond this number have to come from the simulator started
    // again.
    const int cRowsWhileAway = session->rowsOf(1).size();
    sim = std::make_unique<SimProcess>();
    QVERIFY(sim->start({"--port", QString::number(simPort), "--model", "5120A"}));
    QTRY_VERIFY_WITH_TIMEOUT(session->rowsOf(1).size() >= cRowsWhileAway + 2, kWaitMs);
    QVERIFY(!linkLabel->isVisible());
    QCOMPARE(session->tcpLink(1), linkC);

    barButton(page, 1)->click();
    QVERIFY(!session->isSampling());
    // The table may lag behind the session, so it is given time to catch up.
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), session->rowCount(), kWaitMs);

    // No row of a meter that stayed is lost.
    QCOMPARE(session->rowsOf(0).mid(0, beforeB.size()).size(), beforeB.size());
    // B answers with the same values each time, so its rows are told apart by their times; for C
    // the values themselves are compared.
    for (int i = 0; i < beforeB.size(); ++i)
        QCOMPARE(session->rowsOf(0).at(i).time, beforeB.at(i).time);
    for (int i = 0; i < beforeC.size(); ++i)
        QCOMPARE(session->rowsOf(1).at(i).values, beforeC.at(i).values);

    // The table: each row's values are those of the meter it names.
    const QMap<QString, int> tableOf{{"A(地址10)", 0}, {"B(地址11)", 1}, {"Line%2(地址11)", 1}, {"表3(地址13)", 3}};
    QMap<QString, int> perLabel;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QStringList row = tableRow(table, r);
        ++perLabel[row.at(1)];
        if (row.at(1) == QStringLiteral("C(地址1)")) {
            QVERIFY2(isSimulatorRow(row.mid(2)), qPrintable(row.join(' ')));
            continue;
        }
        // A label outside the map belongs to a meter that was never in the list. "表3" is the name
        // the added row has without any edit; its values are those of table 3 because D's server
        // was built with tableServer(3).
        QVERIFY2(tableOf.contains(row.at(1)), qPrintable(row.at(1)));
        QCOMPARE(row.mid(2), tableTexts(tableOf.value(row.at(1))));
    }
    QVERIFY(perLabel.value("A(地址10)") >= 2);   // the deleted meter's rows stay
    QVERIFY(perLabel.value("Line%2(地址11)") >= 2);

    // The export, read by openpyxl: the same rows, meter by meter, names as taken.
    page->findChild<QPushButton*>(QStringLiteral("multExportBtn"))->click();
    const QJsonArray book = workbookRows(exported);
    QCOMPARE(book.size(), 1 + session->rowCount());
    // The export has the bare name and the address in separate columns, so the values start at 3
    // here and at 2 in the page's table. Rows taken before the renaming are still B's.
    const QMap<QString, int> exportOf{{"A", 0}, {"B", 1}, {"Line%2", 1}, {"表3", 3}};
    QList<QStringList> exportRows;
    for (int i = 1; i < book.size(); ++i) {
        const QStringList row = texts(book.at(i));
        exportRows << row;
        if (row.at(1) == QLatin1String("C")) {
            QCOMPARE(row.at(2), QStringLiteral("1"));
            QVERIFY2(isSimulatorRow(row.mid(3)), qPrintable(row.join(' ')));
            continue;
        }
        QVERIFY2(exportOf.contains(row.at(1)), qPrintable(row.at(1)));
        QCOMPARE(row.mid(3), tableTexts(exportOf.value(row.at(1))));
    }

    // The journal's run is the page's export.
    JournalStore reader(QStringLiteral("reader"));
    QVERIFY2(openJournal(reader), qPrintable(reader.lastError()));
    // The end of the run may reach the journal after sampling has stopped, so it is waited for.
    // While there is no run yet, value(0) gives a default one instead of reading past the list.
    QTRY_VERIFY_WITH_TIMEOUT(reader.runs().value(0).ended.isValid(), kWaitMs);
    const JournalRun run = reader.runs().last();
    const QList<QStringList> journaled = journalExportRows(run, reader.rows(run.id));
    QCOMPARE(journaled.size(), exportRows.size());
    for (int i = 0; i < journaled.size(); ++i) {
        // The first three columns are compared as text but the values as numbers, because the two
        // sides are formatted separately and may write equal values differently.
        QCOMPARE(journaled.at(i).mid(0, 3), exportRows.at(i).mid(0, 3));
        for (int c = 3; c < journaled.at(i).size(); ++c)
            QCOMPARE(journaled.at(i).at(c).toDouble(), exportRows.at(i).at(c).toDouble());
    }
    reader.releaseAll();
    barButton(page, 0)->click();
}

void TstMultiMeterEdits::allMetersDropAndReturn()
{
    std::vector<std::unique_ptr<SimProcess>> sims;
    QVector<quint16> ports;
    for (int i = 0; i < 2; ++i) {
        sims.push_back(std::make_unique<SimProcess>());
        // Port 0 leaves the choice to the system; the port it got is noted, as the simulator
        // started later must listen on the same one.
        QVERIFY(sims.back()->start({"--port", "0", "--model", "5120A"}));
        ports << sims.back()->port();
    }
    Page page({meter("P", 1, kHost, ports.at(0)), meter("Q", 1, kHost, ports.at(1))}, kModel, true, 9600, 0);
    QSignalSpy finished(page.panel.get(), &MultiMeterPanel::connectFinished);
    page.connectButton()->click();
    QVERIFY(finished.wait(kWaitMs));
    page.sampleButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(page.session()->rowCount() >= 4, kWaitMs);

    // Every meter gone: the page says so in words; it is still connecting and sampling,
    // and its buttons say that.
    sims.clear();
    auto* linkLabel = page.panel->findChild<QLabel*>(QStringLiteral("multLinkLabel"));
    QTRY_COMPARE_WITH_TIMEOUT(linkLabel->text(), QStringLiteral("全部设备连接中断, 正在自动重连..."), kWaitMs);
    QCOMPARE(page.connectButton()->text(), QStringLiteral("断开"));
    QCOMPARE(page.sampleButton()->text(), QStringLiteral("停止召测"));
    QVERIFY(page.panel->isConnected());
    // This count follows the links, none of the two being up, while isConnected() above stays true
    // until the operator disconnects.
    QCOMPARE(page.onlineText(), onlineLine(2, 0));
    // Nothing can add rows while both simulators are gone, so this number holds until they are
    // back.
    const int rowsAway = page.session()->rowCount();
    QTRY_COMPARE_WITH_TIMEOUT(page.table()->rowCount(), rowsAway, kWaitMs);

    for (quint16 port : ports) {
        sims.push_back(std::make_unique<SimProcess>());
        QVERIFY(sims.back()->start({"--port", QString::number(port), "--model", "5120A"}));
    }
    QTRY_VERIFY_WITH_TIMEOUT(page.session()->rowsOf(0).size() + page.session()->rowsOf(1).size() >= rowsAway + 4,
                             kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!linkLabel->isVisible(), kWaitMs);
    QCOMPARE(page.onlineText(), onlineLine(2, 2));

    // A disconnect keeps the rows for export; so does a new connect; a new run starts afresh.
    page.connectButton()->click();
    QVERIFY(!page.panel->isConnected());
    QCOMPARE(page.connectButton()->text(), QStringLiteral("连 接"));
    QCOMPARE(page.sampleButton()->text(), QStringLiteral("开始召测"));
    // The same number has to be found after the disconnect and after the new connect; the start of
    // a new run is what takes it to 0.
    const int kept = page.session()->rowCount();
    QTRY_COMPARE_WITH_TIMEOUT(page.table()->rowCount(), kept, kWaitMs);
    QCOMPARE(page.rowsText(), QStringLiteral("已采集 %1 行").arg(kept));
    QVERIFY(page.panel->findChild<QPushButton*>(QStringLiteral("multExportBtn"))->isEnabled());
    page.connectButton()->click();
    QVERIFY(finished.wait(kWaitMs));
    QCOMPARE(page.session()->rowCount(), kept);
    QCOMPARE(page.table()->rowCount(), kept);
    page.sampleButton()->click();
    // Checked with no event loop in between, so the click itself has to empty session and table.
    QCOMPARE(page.session()->rowCount(), 0);
    QCOMPARE(page.table()->rowCount(), 0);
    page.panel->onSampling(false);
}

void TstMultiMeterEdits::serialBusEditsWhileSampling()
{
    SocatPtyPair pty;
    QVERIFY2(pty.start(), qPrintable(pty.errorString()));
    SimProcess sim;
    // Four meters are on the bus although the page begins with three: address 4 is there to be
    // added later.
    QVERIFY(sim.start({"--serial", pty.firstDevice(), "--baud", "115200", "--meters", "4", "--model", "5120A"}, 1));
    Page page({meter("M1", 1), meter("M2", 2), meter("M3", 3)}, kModel, false, 115200, 0);
    // The simulator holds one end of the pair and the page opens the other.
    page.addPort(pty.secondDevice());
    QHash<int, int> framesTo;
    QObject::connect(page.session()->serialLink(), &Transport::logMessage, page.panel.get(), [&](const QString& line) {
        // Picks the address out of the log: the marker and its space are four characters, so "[发]
        // 01 03" gives "01", read as hexadecimal, and framesTo[1] goes up.
        if (line.startsWith(QStringLiteral("[发] ")))
            ++framesTo[line.mid(4, 2).toInt(nullptr, 16)];
    });
    page.connectButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(page.session()->onlineCount(), 3, kWaitMs);
    page.sampleButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(page.session()->rowsOf(2).size() >= 2, kWaitMs);

    // Delete address 1, rename 2, add 4.
    editDevices(page.panel.get(), [&](DeviceSetupDialog* dlg) {
        setCell(dlg, rowOfAddress(dlg, 1, 2), 0, QStringLiteral("二号"));
        auto* t = dlg->findChild<QTableWidget*>(QStringLiteral("devTable"));
        t->setCurrentCell(rowOfAddress(dlg, 1, 1), 0);
        dlg->findChild<QPushButton*>(QStringLiteral("devDeleteBtn"))->click();
        dlg->findChild<QLineEdit*>(QStringLiteral("devAddEdit"))->setText(QStringLiteral("4"));
        dlg->findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
    });
    // With address 1 deleted, index 0 is address 2, index 1 is address 3 and index 2 the new
    // address 4.
    const QVector<SampleRow> before2 = page.session()->rowsOf(0);
    const QVector<SampleRow> before3 = page.session()->rowsOf(1);
    QCOMPARE(page.session()->meters().at(0).addr, quint8(2));
    QCOMPARE(page.session()->meters().at(2).addr, quint8(4));
    QVERIFY(!before2.isEmpty() && !before3.isEmpty());
    // Frames sent to the deleted address up to now. Two more are allowed later, for reads already
    // queued at the edit.
    const int toOne = framesTo.value(1);
    // More rounds have to pass before that count is looked at, or a bus still reading address 1
    // might not show.
    QTRY_VERIFY_WITH_TIMEOUT(page.session()->rowsOf(2).size() >= 2 && page.session()->rowsOf(0).size() >= before2.size() + 2,
                             kWaitMs);
    page.panel->onSampling(false);
    // Nothing more went to the deleted address once the bus had done what was queued.
    QVERIFY2(framesTo.value(1) <= toOne + 2, qPrintable(QString::number(framesTo.value(1) - toOne)));
    for (int i = 0; i < before2.size(); ++i)
        QCOMPARE(page.session()->rowsOf(0).at(i).time, before2.at(i).time);
    QCOMPARE(page.session()->rowsOf(1).mid(0, before3.size()).size(), before3.size());
    QTRY_COMPARE_WITH_TIMEOUT(page.table()->rowCount(), page.session()->rowCount(), kWaitMs);
    // Labels as taken: the rows of address 1 stay under its name; address 2 is renamed.
    QStringList labels;
    for (int r = 0; r < page.table()->rowCount(); ++r)
        labels << page.device(r);
    QVERIFY(labels.contains(QStringLiteral("M1(地址1)")));
    QVERIFY(labels.contains(QStringLiteral("M2(地址2)")));
    QVERIFY(labels.contains(QStringLiteral("二号(地址2)")));
    QVERIFY(labels.contains(QStringLiteral("表3(地址4)")));
    // The simulator plays all the meters on this bus, so each row's first value has to lie near
    // 230 V.
    for (int r = 0; r < page.table()->rowCount(); ++r)
        QVERIFY2(isSimulatorRow({page.table()->item(r, 2)->text()}), qPrintable(page.device(r)));
}

void TstMultiMeterEdits::hiddenPageBuildsNoRows()
{
    SimProcess sim;
    QVERIFY(sim.start({"--meters", "2", "--port", "0", "--model", "5120A"}, 2));
    Page page({meter("P", 1, kHost, sim.ports().at(0)), meter("Q", 1, kHost, sim.ports().at(1))}, kModel, true, 9600, 0);
    QSignalSpy finished(page.panel.get(), &MultiMeterPanel::connectFinished);
    page.connectButton()->click();
    QVERIFY(finished.wait(kWaitMs));
    // Hidden before sampling starts, so that no row can have been built earlier.
    page.panel->hide();
    page.sampleButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(page.session()->rowCount() >= 4, kWaitMs);
    // The session has its rows and the table none: sampling does not depend on the page being
    // seen.
    QCOMPARE(page.table()->rowCount(), 0);
    page.panel->onSampling(false);
    // Shown again, the table catches up with every row, in the order taken.
    page.panel->show();
    QTRY_COMPARE_WITH_TIMEOUT(page.table()->rowCount(), page.session()->rowCount(), kWaitMs);
    QCOMPARE(page.device(0), QStringLiteral("P(地址1)"));
    QCOMPARE(page.device(1), QStringLiteral("Q(地址1)"));
    QCOMPARE(page.rowsText(), QStringLiteral("已采集 %1 行").arg(page.session()->rowCount()));
}

QTEST_MAIN(TstMultiMeterEdits)
#include "tst_multimeter_edits.moc"
