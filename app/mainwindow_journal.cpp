#include "mainwindow.h"

#include "catalog.h"
#include "exportpath.h"
#include "journalrunsdialog.h"
#include "sampleworkbook.h"
#include "samplejournal.h"
#include "statustimes.h"
#include "userprompt.h"
#include "waveformpanel.h"

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int kDefaultPostgresPort = 5432;
const char* const kAutoSampleVariable = "LANTUO_TEST_AUTOSAMPLE";

// The test hook's output: one JSON line per header set or shown row.
void printLine(const char* key, const QStringList& texts)
{
    QJsonObject o;
    o.insert(QLatin1String(key), QJsonArray::fromStringList(texts));
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

void MainWindow::startJournal()
{
    m_autoSample = qEnvironmentVariableIsSet(kAutoSampleVariable);
    m_journalLabel = new QLabel;
    m_journalLabel->setObjectName(QStringLiteral("journalStateLabel"));
    m_journalLabel->setStyleSheet(QStringLiteral("color:#d9534f;"));
    m_journalLabel->hide();
    statusBar()->addPermanentWidget(m_journalLabel);

    QTimer::singleShot(0, this, &MainWindow::offerAbandonedRuns);
    QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
    s.beginGroup(QStringLiteral("journal"));
    if (!s.value(QStringLiteral("enabled"), true).toBool())
        return;
    JournalConfig config;
    if (s.value(QStringLiteral("backend")).toString() == QLatin1String("postgres")) {
        config.backend = JournalConfig::Backend::Postgres;
        config.host = s.value(QStringLiteral("host"), QStringLiteral("127.0.0.1")).toString();
        config.port = s.value(QStringLiteral("port"), kDefaultPostgresPort).toInt();
        config.database = s.value(QStringLiteral("database"), QStringLiteral("lantuo")).toString();
        config.user = s.value(QStringLiteral("user")).toString();
        // No password here: libpq takes it from the user's ~/.pgpass.
    } else {
        config.sqlitePath = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                .filePath(QStringLiteral("journal.sqlite"));
    }
    m_journal = new SampleJournal(this);
    wireMultiMeterJournal();
    connect(m_journal, &SampleJournal::rowsCommitted, this, &MainWindow::onJournalCommitted);
    connect(m_journal, &SampleJournal::healthChanged, this, &MainWindow::onJournalHealth);
    m_journal->start(config);
}

void MainWindow::journalBeginRun()
{
    if (m_sampling)
        journalEndRun();
    m_shownSamples = 0;
    m_pendingPoints.clear();
    m_runRows = 0;
    m_runRowsCleared = 0;
    if (m_autoSample)
        printLine("headers", m_sampleHeaders);
    m_journalHolds = m_journal && m_journal->isHealthy();
    if (!m_journal)
        return;
    JournalRun run;
    run.model = m_modelCombo->currentText();
    run.endpoint = currentLink()->endpoint();
    run.started = QDateTime::currentDateTime();
    run.columns = m_sampleHeaders;
    m_journalToken = m_journal->beginRun(run);
}

void MainWindow::journalEndRun()
{
    if (m_journal && m_journalToken != 0)
        m_journal->endRun(m_journalToken);
}

void MainWindow::showSamplesUpTo(qint64 count)
{
    const int upTo = int(qMin<qint64>(count, m_samples.size()));
    while (m_shownSamples < upTo) {
        const QStringList row = m_samples.rowAt(m_shownSamples++);
        m_waveformPanel->addRow(row);
        if (m_autoSample)
            printLine("row", row);
        if (!m_pendingPoints.isEmpty()) {
            const QPair<int, TrendPoint> point = m_pendingPoints.takeFirst();
            // A point taken for the unit shown before a switch stays off the new curve.
            if (point.first == m_sampleUnit)
                m_waveformPanel->appendPoint(point.second.voltage, point.second.current, point.second.power);
        }
    }
    m_waveformPanel->setCount(m_shownSamples);
}

void MainWindow::onJournalCommitted(int token, qint64 count)
{
    if (token == m_journalToken && m_journalHolds)
        showSamplesUpTo(count - m_runRowsCleared);
}

void MainWindow::onJournalHealth(bool ok, const QString& reason)
{
    if (!ok) {
        m_journalHolds = false;
        m_journalWasOff = true;
        // Sampling goes on; what waited for the journal is shown now.
        showSamplesUpTo(m_samples.size());
        const QString text = translate("采集日志已停用: %1").arg(reason);
        m_journalLabel->setText(translate("采集日志已停用"));
        m_journalLabel->setToolTip(text);
        m_journalLabel->show();
        statusBar()->showMessage(text, StatusTime::Failure);
        return;
    }
    m_journalHolds = true;
    m_journalLabel->hide();
    if (m_journalWasOff) {
        m_journalWasOff = false;
        statusBar()->showMessage(translate("采集日志已恢复"), StatusTime::Finished);
    }
}

void MainWindow::offerAbandonedRuns()
{
    const QVector<JournalRun> runs = m_journal ? m_journal->runs() : QVector<JournalRun>();
    for (const JournalRun& run : runs) {
        if (!run.abandoned)
            continue;
        if (run.rowCount == 0) {
            m_journal->deleteRun(run.id);
            continue;
        }
        UserPrompt::Prompt p;
        p.icon = QMessageBox::Question;
        p.title = translate("恢复采集数据");
        p.text = translate("上次召测未正常结束: %1 开始, %2, 已记录 %3 组。")
                     .arg(run.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), run.model,
                          QString::number(run.rowCount));
        p.informativeText = translate("可导出为 Excel, 或丢弃这些数据。");
        // "Later" first: an answer of 0 keeps the run for the next start.
        p.buttons = {{translate("稍后"), QMessageBox::NoButton, QMessageBox::RejectRole},
                     {translate("导出 Excel"), QMessageBox::NoButton, QMessageBox::AcceptRole},
                     {translate("丢弃"), QMessageBox::NoButton, QMessageBox::DestructiveRole}};
        p.defaultButton = 1;
        p.escapeButton = 0;
        const int answer = UserPrompt::ask(this, p);
        if (answer == 1 && exportJournalRun(run))
            m_journal->dismissRun(run.id);
        else if (answer == 2)
            m_journal->deleteRun(run.id);
    }
    if (m_autoSample)
        QTimer::singleShot(0, this, &MainWindow::onConnectClicked);
}

bool MainWindow::exportJournalRun(const JournalRun& run)
{
    bool ok = false;
    const QVector<JournalRow> rows = m_journal->rows(run.id, &ok);
    if (!ok || rows.isEmpty()) {
        statusBar()->showMessage(translate("导出失败: %1").arg(translate(ok ? "暂无采集数据" : "读取待导出的数据失败")),
                                 StatusTime::Failure);
        return false;
    }
    const QString path = UserPrompt::saveWorkbookName(this, translate("导出 Excel"),
                                                      translate("召测数据_%1.xlsx"), run.started);
    if (path.isEmpty())
        return false;
    ExportError error;
    const bool written = writeJournalWorkbook(path, run, rows, &error);
    if (written)
        statusBar()->showMessage(translate("已导出 %1 组到 %2").arg(QString::number(rows.size()), path), StatusTime::Finished);
    else
        statusBar()->showMessage(error.message(), StatusTime::Failure);
    return written;
}

void MainWindow::onJournalRuns()
{
    if (!m_journal) {
        UserPrompt::information(this, translate("提示"), translate("采集日志未启用"));
        return;
    }
    if (!m_journalDialog) {
        m_journalDialog = new JournalRunsDialog(m_journal, this);
        connect(m_journalDialog, &JournalRunsDialog::exportRequested, this,
                [this](const JournalRun& run) { exportJournalRun(run); });
    }
    m_journalDialog->refresh();
    m_journalDialog->show();
    m_journalDialog->raise();
}
