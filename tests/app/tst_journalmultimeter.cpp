// The multi-meter page's runs in the journal, with two simulated 5560s over TCP sampled
// in rotation: the journal holds every row the page's table shows, and a run that never
// ended, recovered at the next start, exports to the very bytes of the page's own export.

#include "tst_multimeter_support.h"
#include "tst_multimeter_window.h"
#include "testenv.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

using MultiMeter::journalPath;

namespace {

constexpr int kWaitMs = 60000;
constexpr int kRowsPerMeter = 4;
const QString kHost = QStringLiteral("127.0.0.1");

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Python's sqlite3 runs one statement on the journal file, as another program would.
bool runSql(const QString& sql)
{
    QProcess p;
    p.start(TestEnv::debianPython(),
            {QStringLiteral("-c"),
             QStringLiteral("import sqlite3, sys\n"
                            "db = sqlite3.connect(sys.argv[1])\n"
                            "db.execute(sys.argv[2])\n"
                            "db.commit()\n"),
             journalPath(), sql});
    return p.waitForFinished(kWaitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The header row, the custom widths and the data rows of a workbook, read by openpyxl;
// cells as the texts they were written from (numbers through Python's repr).
QJsonObject readWorkbook(const QString& path)
{
    QProcess p;
    p.start(TestEnv::debianPython(),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, json, openpyxl\n"
                            "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                            "rows = [[('' if c is None else (repr(c) if isinstance(c, float) else str(c))) "
                            "for c in r] for r in ws.iter_rows(values_only=True)]\n"
                            "print(json.dumps({'title': ws.title, 'rows': rows, 'widths': "
                            "[ws.column_dimensions[k].width for k in sorted(ws.column_dimensions, key=lambda k: (len(k), k))]}))\n"),
             path});
    if (!p.waitForFinished(kWaitMs) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QStringList texts(const QJsonValue& row)
{
    QStringList list;
    for (const QJsonValue& v : row.toArray())
        list << v.toString();
    return list;
}

// Python writes a float's text through repr; the page writes %g texts. Both name the same
// number when they parse to it.
bool sameCell(const QString& written, const QString& read)
{
    bool a = false;
    bool b = false;
    const double x = written.toDouble(&a);
    const double y = read.toDouble(&b);
    return a && b ? x == y : written == read;
}

} // namespace

class TstJournalMultiMeter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pageRowsJournaledAndRecovered();
    void cleanup();

private:
    SimProcess m_sim;   // two 5560s, one port each
    QTemporaryDir m_dir;
};

void TstJournalMultiMeter::initTestCase()
{
    // The window under test keeps its journal where the program keeps it.
    QCoreApplication::setApplicationName(QStringLiteral("岚拓仪器上位机"));
    QFile::remove(journalPath());
    QVERIFY2(m_sim.start({"--meters", "2", "--port", "0", "--model", "5560"}, 2), qPrintable(m_sim.errorString()));
}

void TstJournalMultiMeter::cleanup()
{
    UserPrompt::setSaveHandler({});
}

void TstJournalMultiMeter::pageRowsJournaledAndRecovered()
{
    // The second meter has no name: the table calls it "表2", the export "表1".
    DeviceSettings::saveDevices({MultiMeter::meter(QStringLiteral("进线柜"), 1, kHost, m_sim.ports().at(0)),
                                 MultiMeter::meter(QString(), 1, kHost, m_sim.ports().at(1))});
    DeviceSettings::saveAcquisition(9600, 0);   // interval 0: one meter per tick, in turn
    DeviceSettings::savePageChoices({QStringLiteral("5560"), QString(), true});
    const QString pageExport = m_dir.filePath(QStringLiteral("page.xlsx"));
    const QString recovered = m_dir.filePath(QStringLiteral("recovered.xlsx"));
    QString saveTo = pageExport;
    UserPrompt::setSaveHandler([&saveTo](QWidget*, const UserPrompt::SaveRequest&) { return saveTo; });

    QList<QStringList> shown;   // the page's table: time, meter label, values
    QStringList tableHeaders;
    {
        SingleMeter::Window w;
        // The page shows its rows only while it is the page shown.
        MultiMeterPanel* page = MultiMeter::showPage(w);
        QVERIFY(page->isVisible());
        const QList<QWidget*> bars = page->findChildren<QWidget*>(QStringLiteral("infoBar"));
        QSignalSpy finished(page, &MultiMeterPanel::connectFinished);
        bars.at(0)->findChild<QPushButton*>(QStringLiteral("primaryBtn"))->click();
        QVERIFY(finished.wait(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(page->session()->onlineCount(), 2, kWaitMs);
        QPushButton* sample = bars.at(1)->findChild<QPushButton*>(QStringLiteral("primaryBtn"));
        sample->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->session()->rowsOf(0).size() >= kRowsPerMeter
                                     && page->session()->rowsOf(1).size() >= kRowsPerMeter,
                                 kWaitMs);
        sample->click();
        QVERIFY(!page->session()->isSampling());
        page->findChild<QPushButton*>(QStringLiteral("multExportBtn"))->click();
        QVERIFY(QFile::exists(pageExport));

        auto* table = page->findChild<QTableWidget*>(QStringLiteral("multTable"));
        // The last rows show once the journal has them.
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), page->session()->rowCount(), kWaitMs);
        for (int c = 0; c < table->columnCount(); ++c)
            tableHeaders << table->horizontalHeaderItem(c)->text();
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < table->columnCount(); ++c)
                row << table->item(r, c)->text();
            shown << row;
        }

        // The journal, read on a connection of our own, holds every row the table shows.
        JournalStore reader(QStringLiteral("reader"));
        QVERIFY2(MultiMeter::openJournal(reader), qPrintable(reader.lastError()));
        const QVector<JournalRun> runs = reader.runs();
        QCOMPARE(runs.size(), 1);
        const JournalRun run = runs.at(0);
        QCOMPARE(run.model, QStringLiteral("5560"));
        QCOMPARE(run.endpoint, QStringLiteral("%1:%2, %1:%3").arg(kHost).arg(m_sim.ports().at(0)).arg(m_sim.ports().at(1)));
        QCOMPARE(run.meters, (QStringList{QStringLiteral("进线柜(地址1) %1:%2").arg(kHost).arg(m_sim.ports().at(0)),
                                          QStringLiteral("表2(地址1) %1:%2").arg(kHost).arg(m_sim.ports().at(1))}));
        QCOMPARE(run.columns, QStringList({"时间", "设备", "地址"}) + tableHeaders.mid(2));
        // The end and the last rows reach the store on the journal's thread.
        QTRY_VERIFY_WITH_TIMEOUT(reader.runs().value(0).ended.isValid(), kWaitMs);
        QCOMPARE(int(reader.rows(run.id).size()), int(shown.size()));
        const QVector<JournalRow> rows = reader.rows(run.id);
        const QStringList labels{QStringLiteral("进线柜(地址1)"), QStringLiteral("表2(地址1)")};
        const QStringList names{QStringLiteral("进线柜"), QStringLiteral("表1")};
        for (int i = 0; i < rows.size(); ++i) {
            const JournalRow& j = rows.at(i);
            QVERIFY(j.meter == 0 || j.meter == 1);
            QCOMPARE(j.time, shown.at(i).at(0));
            QCOMPARE(shown.at(i).at(1), labels.at(j.meter));
            QCOMPARE(j.values, (QStringList{names.at(j.meter), QStringLiteral("1")} + shown.at(i).mid(2)));
        }
        // Taken in turn, the rows of the two meters interleave; the export groups them.
        QVERIFY(!std::is_sorted(rows.begin(), rows.end(),
                                [](const JournalRow& a, const JournalRow& b) { return a.meter < b.meter; }));
        reader.releaseAll();
    }

    // As a killed program leaves it: the run has no end, and no program holds it.
    QVERIFY(runSql(QStringLiteral("UPDATE journal_runs SET ended = NULL")));
    saveTo = recovered;
    QStringList offers;
    {
        SingleMeter::Window w;
        UserPrompt::setPromptHandler([&](QWidget*, const UserPrompt::Prompt& p) {
            offers << p.text;
            return p.title == translate("恢复采集数据") ? 1 : 0;
        });
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recovered), kWaitMs);
    }
    QCOMPARE(offers.size(), 1);
    QVERIFY2(offers.at(0).contains(QStringLiteral("5560, 已记录 %1 组").arg(shown.size())), qPrintable(offers.at(0)));
    QCOMPARE(fileBytes(recovered), fileBytes(pageExport));

    // And what the workbook says, to another reader: meter by meter, the rows as shown.
    const QJsonObject book = readWorkbook(recovered);
    QCOMPARE(book.value("title").toString(), QStringLiteral("电能数据"));
    const QJsonArray bookRows = book.value("rows").toArray();
    QCOMPARE(texts(bookRows.at(0)), QStringList({"时间", "设备", "地址"}) + tableHeaders.mid(2));
    QList<QStringList> expected;
    const QStringList labels{QStringLiteral("进线柜(地址1)"), QStringLiteral("表2(地址1)")};
    const QStringList names{QStringLiteral("进线柜"), QStringLiteral("表1")};
    for (int m = 0; m < 2; ++m) {
        for (const QStringList& row : qAsConst(shown)) {
            if (row.at(1) == labels.at(m))
                expected << (QStringList{row.at(0), names.at(m), QStringLiteral("1")} + row.mid(2));
        }
    }
    QCOMPARE(bookRows.size() - 1, int(expected.size()));
    for (int i = 0; i < expected.size(); ++i) {
        const QStringList read = texts(bookRows.at(i + 1));
        QCOMPARE(read.size(), expected.at(i).size());
        for (int c = 0; c < read.size(); ++c)
            QVERIFY2(sameCell(expected.at(i).at(c), read.at(c)),
                     qPrintable(QStringLiteral("row %1 col %2: %3 / %4").arg(i).arg(c).arg(expected.at(i).at(c), read.at(c))));
    }
    const QJsonArray widths = book.value("widths").toArray();
    QCOMPARE(widths.size(), int(tableHeaders.size()) + 1);
    QCOMPARE(widths.at(0).toDouble(), 20.0);
    QCOMPARE(widths.at(1).toDouble(), 14.0);
    QCOMPARE(widths.at(2).toDouble(), 8.0);
    for (int c = 3; c < widths.size(); ++c)
        QCOMPARE(widths.at(c).toDouble(), 12.0);
}

QTEST_MAIN(TstJournalMultiMeter)

#include "tst_journalmultimeter.moc"
