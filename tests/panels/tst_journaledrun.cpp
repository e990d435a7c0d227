#include "journalfill.h"
#include "journalreader.h"
#include "modelregistry.h"
#include "samplerow.h"
#include "samplingpage.h"
#include "sampletablemodel.h"
#include "testenv.h"
#include "trendgeometry.h"
#include "waveformpanel.h"
#include "waveformwidget.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

// A long run written into the journal, then opened in the sampling page: the table and
// the chart read it back from the store. What they show is checked against Python's
// sqlite3 reading the same file. LANTUO_JOURNALED_ROWS sets the run's length (the
// suite keeps it short; 2000000 is the long run the memory benchmark opens).
class TstJournaledRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void tableCellsAreTheStoredTexts();
    void cursorReadsTheStoredValuesAtEveryZoom();
    void rowsHeldInMemoryMoveToTheJournalOnceItHasThem();
    void aStoreThatCannotBeReadIsSaid();

private:
    // The stored rows seq… as Python's sqlite3 reads them: time text, time in ms (Python's
    // own local-time arithmetic), and the values as the float32 they read back as.
    QJsonArray pythonRows(const QList<qint64>& seqs);

    QTemporaryDir m_dir;
    QString m_path;
    std::shared_ptr<DeviceProfile> m_profile;
    QStringList m_headers;
    JournalFill::Run m_run;
};

namespace {
constexpr qint64 kDefaultRows = 120000;
constexpr qint64 kStepMs = 100;

struct Page
{
    explicit Page(const std::shared_ptr<DeviceProfile>& profile)
    {
        setUpSamplingPage(page, *profile);
        page.resize(1000, 700);
        chart = page.findChild<WaveformWidget*>(QStringLiteral("wavePanel"));
        table = page.findChild<QTableView*>(QStringLiteral("sampleTable"));
        model = qobject_cast<SampleTableModel*>(table->model());
    }
    WaveformPanel page;
    WaveformWidget* chart = nullptr;
    QTableView* table = nullptr;
    SampleTableModel* model = nullptr;
};
} // namespace

void TstJournaledRun::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("journal.sqlite"));
    m_profile = createProfile(QStringLiteral("5560"));
    m_headers = sampleHeaders(m_profile->realtimeRegisters());
    const qint64 rows = qEnvironmentVariableIsSet("LANTUO_JOURNALED_ROWS")
        ? qEnvironmentVariable("LANTUO_JOURNALED_ROWS").toLongLong()
        : kDefaultRows;
    QString error;
    m_run = JournalFill::fill(m_path, m_headers, rows, kStepMs, &error);
    QVERIFY2(m_run.id >= 0, qPrintable(error));
}

QJsonArray TstJournaledRun::pythonRows(const QList<qint64>& seqs)
{
    QStringList args{m_path, QString::number(m_run.id)};
    for (qint64 s : seqs)
        args << QString::number(s);
    QProcess p;
    p.start(TestEnv::debianPython(),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("import sqlite3, sys, json, struct, datetime\n"
                                       "db = sqlite3.connect(sys.argv[1])\n"
                                       "out = []\n"
                                       "for s in sys.argv[3:]:\n"
                                       "    t, cells = db.execute('SELECT time_text, cells FROM journal_rows "
                                       "WHERE run_id = ? AND seq = ?', (int(sys.argv[2]), int(s))).fetchone()\n"
                                       "    texts = json.loads(cells)\n"
                                       "    ms = round(datetime.datetime.strptime(t, '%Y-%m-%d %H:%M:%S.%f').timestamp() * 1000)\n"
                                       "    floats = [struct.unpack('f', struct.pack('f', float(v)))[0] for v in texts]\n"
                                       "    out.append({'time': t, 'ms': ms, 'texts': texts, 'floats': floats})\n"
                                       "print(json.dumps(out))\n")}
                + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

void TstJournaledRun::tableCellsAreTheStoredTexts()
{
    Page f(m_profile);
    auto reader = std::make_shared<JournalReader>();
    QVERIFY2(reader->open(m_path), qPrintable(reader->lastError()));
    QVERIFY(f.page.showJournalRun(reader, m_run.id, m_run.rows));
    QCOMPARE(f.model->rowCount(), int(m_run.rows));
    QCOMPARE(f.model->memoryRows(), 0);

    // Rows at both ends, both sides of the gap, and far apart, so that a page of the
    // cache read from a wrong place shows.
    const qint64 n = m_run.rows;
    const QList<qint64> seqs{0, 1, 127, 128, n / 2 - 1, n / 2, n / 3 + 5, n - 2, n - 1, 2 * n / 3 + 77, 0};
    const QJsonArray expected = pythonRows(seqs);
    QCOMPARE(expected.size(), seqs.size());
    for (int k = 0; k < seqs.size(); ++k) {
        const int row = int(seqs[k]);
        const QJsonObject e = expected[k].toObject();
        // Scrolled there as a user would: the view asks for what it shows.
        f.table->scrollTo(f.model->index(row, 0));
        QCOMPARE(f.model->index(row, 0).data().toString(), e.value(QStringLiteral("time")).toString());
        const QJsonArray texts = e.value(QStringLiteral("texts")).toArray();
        QCOMPARE(texts.size(), m_headers.size() - 1);
        QCOMPARE(texts.at(0).toString(), QString::number(row));
        for (int c = 1; c < m_headers.size(); ++c) {
            QCOMPARE(f.model->index(row, c).data(SampleTableModel::ExactTextRole).toString(), texts.at(c - 1).toString());
            // Shown with six digits, the same value.
            QCOMPARE(f.model->index(row, c).data().toString(), sampleValueText(texts.at(c - 1).toString().toFloat()));
        }
    }
    QCOMPARE(f.page.rowAt(int(n - 1)).value(1), QString::number(n - 1));
    QVERIFY(f.model->readError().isEmpty());
}

void TstJournaledRun::cursorReadsTheStoredValuesAtEveryZoom()
{
    Page f(m_profile);
    auto reader = std::make_shared<JournalReader>();
    QVERIFY(reader->open(m_path));
    QVERIFY(f.page.showJournalRun(reader, m_run.id, m_run.rows));
    const TrendSeries& data = f.chart->data();
    QCOMPARE(data.size(), int(m_run.rows));
    // The gap between the halves is found in the stored times.
    QCOMPARE(data.gaps(), QVector<int>{int(m_run.gapAt)});

    // The default channels are the first unit's voltage, current and power columns.
    QVector<int> columns;
    for (const TrendChannel& ch : f.chart->channels())
        columns << ch.column;
    QCOMPARE(columns.size(), 3);

    const auto checkCursorAt = [&](qint64 seq) {
        const QJsonObject e = pythonRows({seq}).at(0).toObject();
        const double key = e.value(QStringLiteral("ms")).toDouble();
        f.chart->setCursorKey(key);
        const WaveformWidget::Readout r = f.chart->readout();
        QCOMPARE(r.index, int(seq));
        QCOMPARE(double(r.timeMs), key);
        const QJsonArray floats = e.value(QStringLiteral("floats")).toArray();
        for (int c = 0; c < columns.size(); ++c)
            QVERIFY2(r.values[c] == float(floats.at(columns[c] - 1).toDouble()), qPrintable(QString::number(seq)));
    };

    f.chart->showAll();
    const TrendAxis::ViewRange all = f.chart->viewRange();
    QCOMPARE(all.from, double(m_run.startMs));
    QCOMPARE(all.to, double(data.timeAt(data.size() - 1)));
    checkCursorAt(m_run.rows / 3);

    // Zoomed in to 10 s: every sample of it drawn, and the cursor on each stored one.
    const double middle = double(data.timeAt(int(m_run.rows / 4)));
    f.chart->setViewRange({middle, middle + 10000});
    const QPair<int, int> shown = TrendGeometry::visibleSamples(data, f.chart->viewRange(), true);
    QCOMPARE(shown.second - shown.first, int(10000 / kStepMs) + 1);
    checkCursorAt(m_run.rows / 4 + 37);

    // Panned by half a view: the same span, later.
    f.chart->panBy(0.5);
    const TrendAxis::ViewRange panned = f.chart->viewRange();
    QCOMPARE(panned.from, middle + 5000);
    QCOMPARE(panned.to - panned.from, 10000.0);
    checkCursorAt(m_run.rows / 4 + 120);

    // And back to the whole run; the last row is the stored one too.
    f.chart->showAll();
    QCOMPARE(f.chart->viewRange().from, all.from);
    QCOMPARE(f.chart->viewRange().to, all.to);
    checkCursorAt(m_run.rows - 1);
    QVERIFY(!f.chart->renderImage(QSize(800, 400)).isNull());
}

void TstJournaledRun::rowsHeldInMemoryMoveToTheJournalOnceItHasThem()
{
    // A live run whose journal failed for a while: its rows are shown from memory, then
    // read from the journal once it holds them; the texts stay those stored.
    Page f(m_profile);
    auto reader = std::make_shared<JournalReader>();
    QVERIFY(reader->open(m_path));
    const qint64 first = m_run.rows - 300;
    f.page.attachJournal(reader, m_run.id, first);
    QVector<JournalRow> stored;
    QVERIFY(reader->readRows(m_run.id, first, 300, &stored));
    const auto texts = [&stored](int i) { return QStringList{stored[i].time} + stored[i].values; };
    for (int i = 0; i < 100; ++i)
        f.page.addJournalRow(texts(i));
    for (int i = 100; i < 250; ++i)
        f.page.addRow(texts(i));
    QCOMPARE(f.model->memoryRows(), 150);
    // A row the journal holds while rows before it are still in memory stays in memory.
    f.page.addJournalRow(texts(250));
    QCOMPARE(f.model->memoryRows(), 151);
    f.page.setJournaledRows(200);
    QCOMPARE(f.model->journalRows(), 200);
    QCOMPARE(f.model->memoryRows(), 51);
    f.page.setJournaledRows(251);
    QCOMPARE(f.model->memoryRows(), 0);
    QCOMPARE(f.model->rowCount(), 251);
    for (int i : {0, 99, 100, 199, 200, 250})
        QCOMPARE(f.page.rowAt(i), texts(i).mid(0, m_headers.size()));
    QCOMPARE(f.chart->data().size(), 251);
}

void TstJournaledRun::aStoreThatCannotBeReadIsSaid()
{
    Page f(m_profile);
    auto reader = std::make_shared<JournalReader>();
    QVERIFY(reader->open(m_path));
    // More rows than the run holds: the ones past its end cannot be read.
    f.page.show();
    f.page.showJournalRun(reader, m_run.id, m_run.rows + 500);
    QSignalSpy failed(f.model, &SampleTableModel::journalReadFailed);
    f.table->scrollToBottom();
    QVERIFY(f.model->index(int(m_run.rows + 499), 1).data().toString().isEmpty());
    QVERIFY(failed.wait(5000));
    auto* notice = f.page.findChild<QLabel*>(QStringLiteral("storeNotice"));
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().startsWith(QStringLiteral("读取采集日志失败")), qPrintable(notice->text()));
    QVERIFY(f.page.rowAt(int(m_run.rows + 10)).isEmpty());
}

QTEST_MAIN(TstJournaledRun)
#include "tst_journaledrun.moc"
