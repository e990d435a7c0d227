/*
 * Feeds sampled rows to the trend page as the journal commits them, and from memory when the
 * journal fails. journalBeginRun resets the run's counters and takes a token; the commit and
 * stored signals carry a token too, so late news of an earlier run is ignored. Rows and trend
 * points wait in two queues that showNextRow advances together. At startup, runs that did not end
 * normally are queued and offered one at a time, each answer leading to the next question once the
 * journal has acted on it.
 */
#include "mainwindow.h"

#include "catalog.h"
#include "commlog.h"
#include "exportpath.h"
#include "journalreader.h"
#include "journalrunsdialog.h"
#include "sampleworkbook.h"
#include "settingslimits.h"
#include "samplejournal.h"
#include "statustimes.h"
#include "userprompt.h"
#include "waveformpanel.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

void MainWindow::startJournal()
{
    // Made before the journal is started and even when it is disabled, because onJournalHealth
    // uses the label without testing it.
    m_journalLabel = new QLabel;
    m_journalLabel->setObjectName(QStringLiteral("journalStateLabel"));
    m_journalLabel->setStyleSheet(QStringLiteral("color:#d9534f;"));
    m_journalLabel->hide();
    statusBar()->addPermanentWidget(m_journalLabel);

    // Runs from the event loop, after this function has set m_journal; a direct call here would
    // find no journal and offer nothing.
    QTimer::singleShot(0, this, &MainWindow::offerAbandonedRuns);
    bool enabled = true;
    JournalConfig config = journalConfigFromSettings(&enabled);
    if (!enabled) {
        updateStoreNotice();
        return;
    }
    if (config.backend == JournalConfig::Backend::Postgres) {
        const QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        config.port = limitedSetting(s, QStringLiteral("journal/port"));
    }
    m_journal = new SampleJournal(this);
    wireMultiMeterJournal();
    // Connected before start(), so that a signal sent while the journal starts is not missed.
    connect(m_journal, &SampleJournal::rowsCommitted, this, &MainWindow::onJournalCommitted);
    connect(m_journal, &SampleJournal::healthChanged, this, &MainWindow::onJournalHealth);
    connect(m_journal, &SampleJournal::storeRescued, this, &MainWindow::onJournalRescued);
    connect(m_journal, &SampleJournal::runStored, this, &MainWindow::onJournalRunStored);
    m_journal->start(config);
}

void MainWindow::journalBeginRun()
{
    // m_journalToken still names the old run here; it has to be ended before beginRun's token
    // replaces it below.
    if (m_sampling)
        journalEndRun();
    // Rows and points left from the run before would otherwise be shown and counted as the first
    // ones of this run.
    m_shownSamples = 0;
    m_unshownRows.clear();
    m_pendingPoints.clear();
    m_runRows = 0;
    m_runRowsCleared = 0;
    // The state at the start of the run; onJournalHealth changes it if the journal fails or
    // recovers meanwhile.
    m_journalHolds = m_journal && m_journal->isHealthy();
    if (!m_journal)
        return;
    JournalRun run;
    run.model = m_modelCombo->currentText();
    run.endpoint = currentLink()->endpoint();
    run.started = QDateTime::currentDateTime();
    run.columns = m_sampleHeaders;
    run.info = m_samplesRunInfo;
    m_journalToken = m_journal->beginRun(run);
}

// A token of 0 means that no run was begun. The token is not cleared here, so commits that arrive
// after the end still show the run's last rows.
void MainWindow::journalEndRun()
{
    if (m_journal && m_journalToken != 0)
        m_journal->endRun(m_journalToken);
}

// Moves the oldest waiting row to the page, as a journal row or as one held in memory. The caller
// must make sure that m_unshownRows is not empty.
void MainWindow::showNextRow(bool journaled)
{
    const QStringList row = m_unshownRows.takeFirst();
    ++m_shownSamples;
    if (journaled)
        m_waveformPanel->addJournalRow(row);
    else
        m_waveformPanel->addRow(row);
    if (!m_pendingPoints.isEmpty()) {
        // Taken off the queue even if its unit no longer matches, so that the next row meets the
        // next point.
        const QPair<int, TrendPoint> point = m_pendingPoints.takeFirst();
        // A point taken for the unit shown before a switch stays off the new curve.
        if (point.first == m_sampleUnit)
            m_waveformPanel->appendPoint(point.second.voltage, point.second.current, point.second.power);
    }
}

// Shows waiting rows until count of them are on the page. With 10 shown, 5 waiting and a count of
// 12, two rows are shown and three go on waiting. With 15 already shown from memory and a count of
// 12, the loop does nothing and only the journaled count moves.
void MainWindow::showSamplesUpTo(qint64 count)
{
    // Rows shown while the journal failed are read from it once it has them.
    m_waveformPanel->setJournaledRows(count);
    while (m_shownSamples < count && !m_unshownRows.isEmpty())
        showNextRow(true);
    // The number really shown, which is above count when rows were shown from memory ahead of the
    // journal.
    m_waveformPanel->setCount(m_shownSamples);
}

void MainWindow::showUnshownInMemory()
{
    // The journal may fail before the trend page is built; no run has rows then.
    if (!m_waveformPanel)
        return;
    // Empties the queue without waiting for commits; when the journal takes these rows later, they
    // are not shown a second time.
    while (!m_unshownRows.isEmpty())
        showNextRow(false);
    m_waveformPanel->setCount(m_shownSamples);
}

void MainWindow::onJournalCommitted(int token, qint64 count)
{
    // The journal counts from the start of the run, the page from its last clearing: 120 committed
    // with 100 cleared makes 20 for the page.
    if (token == m_journalToken)
        showSamplesUpTo(count - m_runRowsCleared);
}

// Gives the page a reader on the SQLite file once the run has an id there. With another backend no
// reader is attached and the rows stay in memory.
void MainWindow::onJournalRunStored(int token, qint64 runId)
{
    if (token != m_journalToken || !m_journal)
        return;
    const JournalConfig config = m_journal->config();
    if (config.backend == JournalConfig::Backend::Sqlite) {
        // A reader already open on the same file serves the next run too; only a changed path, or
        // no reader, opens a new one.
        if (!m_journalReader || m_journalReader->path() != config.sqlitePath) {
            m_journalReader = std::make_shared<JournalReader>();
            m_journalReaderError.clear();
            if (!m_journalReader->open(config.sqlitePath)) {
                // The reason has to be copied before the reader is dropped; updateStoreNotice
                // shows it.
                m_journalReaderError = m_journalReader->lastError();
                m_journalReader.reset();
            }
        }
        if (m_journalReader)
            m_waveformPanel->attachJournal(m_journalReader, runId, m_runRowsCleared);
    }
    updateStoreNotice();
}

void MainWindow::updateStoreNotice()
{
    if (!m_waveformPanel)
        return;
    // The page's rows are read back from the journal; where they cannot be, they are held
    // in memory, which grows with the run.
    QString text;
    // The first case that applies wins. The test for no journal must come first, since the later
    // ones call m_journal.
    if (!m_journal)
        text = translate("采集日志未启用, 召测数据只保存在内存中");
    else if (!m_journal->isHealthy())
        text = translate("采集日志不可用, 新的召测数据暂存在内存中");
    else if (m_journal->config().backend != JournalConfig::Backend::Sqlite)
        text = translate("采集日志在数据库服务器上, 本页的召测数据保存在内存中");
    else if (!m_journalReaderError.isEmpty())
        text = translate("无法读取采集日志, 召测数据保存在内存中: %1").arg(m_journalReaderError);
    // An empty text, left when a healthy SQLite journal has no reader error, replaces any earlier
    // notice.
    m_waveformPanel->setStoreNotice(text);
}

void MainWindow::onJournalHealth(bool ok, const QString& reason)
{
    if (!ok) {
        m_journalHolds = false;
        m_journalWasOff = true;
        // Sampling goes on; what waited for the journal is shown now.
        showUnshownInMemory();
        updateStoreNotice();
        const QString text = translate("采集日志已停用: %1").arg(reason);
        // The label has room for the short text only; the reason goes into its tooltip and the
        // status bar message.
        m_journalLabel->setText(translate("采集日志已停用"));
        m_journalLabel->setToolTip(text);
        m_journalLabel->show();
        statusBar()->showMessage(text, StatusTime::Failure);
        return;
    }
    m_journalHolds = true;
    m_journalLabel->hide();
    updateStoreNotice();
    // Recovery is announced only after a failure, so the first healthy report after startup passes
    // without a message.
    if (m_journalWasOff) {
        m_journalWasOff = false;
        statusBar()->showMessage(translate("采集日志已恢复"), StatusTime::Finished);
    }
}

void MainWindow::onJournalRescued(const QString& copyPath, int runs, qint64 rows, qint64 lostRows,
                                  const QString& reason)
{
    // Both values go in with one arg() call: in chained calls, a "%2" inside the reason would be
    // taken for the place of the path.
    const QString text = translate("采集日志文件已损坏 (%1), 已另存为只读文件 %2, 并新建了采集日志。")
                             .arg(reason, copyPath);
    const QString saved = translate("救出 %1 次召测的 %2 组数据, %3 组无法读取。")
                              .arg(runs)
                              .arg(rows)
                              .arg(lostRows);
    // Logged before the warning opens, so the record does not depend on the operator closing the
    // box.
    appendLog(text + QLatin1Char(' ') + saved);
    statusBar()->showMessage(text + QLatin1Char(' ') + saved, StatusTime::Procedure);
    UserPrompt::warning(this, translate("采集日志"), text + QLatin1Char('\n') + saved);
}

void MainWindow::offerAbandonedRuns()
{
    if (!m_journal)
        return;
    m_journal->fetchRuns(this, [this](const QVector<JournalRun>& runs, bool ok, const QString&) {
        // A journal that cannot be read says so in its state label; its runs wait.
        if (!ok)
            return;
        for (const JournalRun& run : runs) {
            if (!run.abandoned)
                continue;
            // A run with nothing in it is removed without a question. One with 0 readable rows but
            // 5 lost ones is still offered, so that the loss is told.
            if (run.rowCount == 0 && run.lostRows == 0)
                m_journal->removeRun(run.id, this, [](bool, const QString&) {});
            else
                m_recoveryOffers.append(run);
        }
        // The questions start only when the whole list has been sorted; offerNextRun then works
        // through the queue.
        offerNextRun();
    });
}

// Asks about one run and comes back through the next callback when the journal has finished with
// it, until the queue is empty. So one question is open at a time.
void MainWindow::offerNextRun()
{
    if (m_recoveryOffers.isEmpty() || !m_journal)
        return;
    const JournalRun run = m_recoveryOffers.takeFirst();
    UserPrompt::Prompt p;
    p.icon = QMessageBox::Question;
    p.title = translate("恢复采集数据");
    p.text = translate("上次召测未正常结束: %1 开始, %2, 已记录 %3 组。")
                 .arg(run.started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), run.model,
                      QString::number(run.rowCount));
    if (run.lostRows > 0)
        p.text += QLatin1Char(' ') + translate("另有 %1 组因采集日志损坏已无法读取。").arg(run.lostRows);
    p.informativeText = translate("可导出为 Excel, 或保留在采集日志里(以后在「采集日志」里导出或删除), 或丢弃这些数据。");
    // "Keep" first: an answer of 0 (Esc, a closed box) keeps the rows.
    p.buttons = {{translate("保留"), QMessageBox::NoButton, QMessageBox::RejectRole},
                 {translate("导出 Excel"), QMessageBox::NoButton, QMessageBox::AcceptRole},
                 {translate("丢弃"), QMessageBox::NoButton, QMessageBox::DestructiveRole}};
    p.defaultButton = 1;
    p.escapeButton = 0;
    // The answer is the index in p.buttons: 0 keeps, 1 exports, 2 discards.
    const int answer = UserPrompt::ask(this, p);
    // A failed write is reported but does not stop the chain: the remaining runs are still
    // offered.
    const auto next = [this](bool ok, const QString& error) {
        if (!ok)
            statusBar()->showMessage(translate("采集日志写入失败: %1").arg(error.isEmpty() ? m_journal->problem() : error),
                                     StatusTime::Failure);
        offerNextRun();
    };
    if (answer == 2) {
        m_journal->removeRun(run.id, this, next);
        return;
    }
    // Whatever else was chosen, the run ends here as recovered: it is no crash any more,
    // and the journal dialog exports or deletes it like any other.
    const qint64 id = run.id;
    // The export's result is ignored on purpose: if it fails or is cancelled, the rows are still
    // in the journal and the run is marked recovered all the same.
    if (answer == 1)
        exportJournalRun(run, [this, id, next](bool) { m_journal->recoverRun(id, this, next); });
    else
        m_journal->recoverRun(id, this, next);
}

// The rows arrive in a callback that may run after the caller has returned, so run and done are
// captured by value. done, if given, is called once on every path, with true only when the
// workbook was written.
void MainWindow::exportJournalRun(const JournalRun& run, std::function<void(bool written)> done)
{
    m_journal->fetchRows(run.id, this, [this, run, done](const QVector<JournalRow>& rows, bool ok, const QString& error) {
        bool written = false;
        // A run that was read correctly but has no rows is refused as well, with its own reason.
        if (!ok || rows.isEmpty()) {
            // A read that failed says why: the journal's own reason after the export's words.
            QString reason = translate(ok ? "暂无采集数据" : "读取待导出的数据失败");
            if (!ok)
                reason += QStringLiteral(": ") + (error.isEmpty() ? m_journal->problem() : error);
            statusBar()->showMessage(translate("导出失败: %1").arg(reason), StatusTime::Failure);
        } else {
            const QString path = UserPrompt::saveWorkbookName(this, translate("导出 Excel"),
                                                              translate("召测数据_%1.xlsx"), run.started,
                                                              run.info.fileNameTag());
            // An empty path means that no file was chosen: written stays false and no error is
            // shown.
            if (!path.isEmpty()) {
                ExportError exportError;
                written = writeJournalWorkbook(path, run, rows, &exportError);
                if (written)
                    statusBar()->showMessage(translate("已导出 %1 组到 %2").arg(QString::number(rows.size()), path), StatusTime::Finished);
                else
                    statusBar()->showMessage(exportError.message(), StatusTime::Failure);
            }
        }
        if (done)
            done(written);
    });
}

void MainWindow::onJournalRuns()
{
    if (!m_journal) {
        UserPrompt::information(this, translate("提示"), translate("采集日志未启用"));
        return;
    }
    // The dialog is kept and its signal connected once; connecting at each opening would export a
    // run several times per request.
    if (!m_journalDialog) {
        m_journalDialog = new JournalRunsDialog(m_journal, this);
        connect(m_journalDialog, &JournalRunsDialog::exportRequested, this,
                [this](const JournalRun& run) { exportJournalRun(run, {}); });
    }
    // The kept dialog still lists the runs of its last opening, hence the refresh before it is
    // shown.
    m_journalDialog->refresh();
    m_journalDialog->show();
    m_journalDialog->raise();
}
