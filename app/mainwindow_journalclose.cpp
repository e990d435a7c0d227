/*
 * Decides whether the window may close while sampled rows still wait for the journal.
 * journalLetsClose ends the runs, gives a healthy journal a short wait, and after that writes
 * rescue files when unattended or asks the operator. A wait refuses the close at hand and calls
 * close() again later, from the timer or when no rows wait any more. m_closeWaitExpired,
 * m_closeWhenWritten and m_unattendedClose carry the state from one attempt to the next.
 */
#include "mainwindow.h"

#include "catalog.h"
#include "commlog.h"
#include "journalrescuefile.h"
#include "sampleworkbook.h"
#include "samplejournal.h"
#include "statustimes.h"
#include "userprompt.h"

#include <QDir>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>

// Closing with rows the journal has not taken yet: nothing that was sampled may go
// without a word.

namespace {
// A working journal is rarely more than a commit behind; this long it may catch up
// before the operator is asked.
constexpr int kCloseWaitMs = 3000;

// Beside the journal first; when that file system is what failed (it is full), the
// temporary folder.
QStringList rescueFolders()
{
    return {QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), QDir::tempPath()};
}
} // namespace

void MainWindow::closeUnattended()
{
    // close() handles the close event before it returns, so the flag must be set first.
    m_unattendedClose = true;
    close();
}

// True lets the window close now. False keeps it open, because a wait has begun, the operator
// cancelled, or the rows could not be written where the operator wanted them.
bool MainWindow::journalLetsClose()
{
    if (!m_journal)
        return true;
    // The runs end now, so that their ends go into the journal behind their last rows.
    if (m_sampling)
        onSampling(false);
    onMultiSamplingStopped();
    const qint64 waiting = m_journal->waitingRowCount();
    if (waiting == 0)
        return true;
    // A second close during the short wait neither restarts the timer nor opens the question.
    if (m_closeWaitTimer && m_closeWaitTimer->isActive())
        return false;
    // Closing again while waiting without a limit asks again.
    m_closeWhenWritten = false;
    // A failed journal gets no short wait, and an expired one is not repeated: both go straight on
    // to the rescue or the question.
    if (m_journal->isHealthy() && !m_closeWaitExpired) {
        waitForJournalThenClose(true);
        return false;
    }
    // Nobody is there to answer, so the close goes ahead whether or not the files were written;
    // the log tells which, and how many rows it concerned.
    if (m_unattendedClose) {
        QStringList paths;
        QString error;
        if (keepWaitingRows(&paths, &error))
            appendLog(QStringLiteral("closing: %1 rows the journal did not take were kept in %2")
                          .arg(waiting)
                          .arg(paths.join(QStringLiteral(", "))));
        else
            appendLog(QStringLiteral("closing: %1 rows the journal did not take could not be kept: %2")
                          .arg(waiting)
                          .arg(error));
        return true;
    }
    UserPrompt::Prompt p;
    p.icon = QMessageBox::Warning;
    p.title = translate("采集日志");
    p.text = translate("还有 %1 组采集数据没有写入采集日志。").arg(waiting);
    p.informativeText = m_journal->isHealthy()
        ? translate("采集日志写入较慢。可以等待写入完成后关闭, 导出为 Excel, 或保存到恢复文件。")
        : translate("采集日志不可用: %1。可以等待它恢复后关闭, 导出为 Excel, 或保存到恢复文件。").arg(m_journal->problem());
    p.buttons = {{translate("等待写入"), QMessageBox::NoButton, QMessageBox::AcceptRole},
                 {translate("导出 Excel"), QMessageBox::NoButton, QMessageBox::AcceptRole},
                 {translate("保存到恢复文件"), QMessageBox::NoButton, QMessageBox::AcceptRole},
                 {translate("取消"), QMessageBox::NoButton, QMessageBox::RejectRole}};
    p.defaultButton = 0;
    p.escapeButton = 3;
    // The cases are the indexes in p.buttons; closing the box by Esc gives 3, the cancel button.
    switch (UserPrompt::ask(this, p)) {
    case 0:
        waitForJournalThenClose(false);
        return false;
    case 1:
        return exportWaitingRows();
    case 2: {
        QStringList paths;
        QString error;
        if (!keepWaitingRows(&paths, &error)) {
            UserPrompt::warning(this, translate("采集日志"), translate("无法保存恢复文件: %1").arg(error));
            return false;
        }
        UserPrompt::information(this, translate("采集日志"),
                                translate("未写入的数据已保存到:\n%1").arg(paths.join(QLatin1Char('\n'))));
        return true;
    }
    default:
        // After a cancel, the next close starts with the short wait again instead of asking at
        // once.
        m_closeWaitExpired = false;
        return false;
    }
}

// Limited, the wait ends after kCloseWaitMs at the latest; otherwise it lasts until no row is
// waiting. Either way this returns at once and the close comes from a signal.
void MainWindow::waitForJournalThenClose(bool limited)
{
    statusBar()->showMessage(translate("正在等待采集日志写入, 还有 %1 组…").arg(m_journal->waitingRowCount()));
    // Made on the first wait and reused: another connection for each wait would call close()
    // several times.
    if (!m_closeWaitTimer) {
        m_closeWaitTimer = new QTimer(this);
        m_closeWaitTimer->setSingleShot(true);
        connect(m_closeWaitTimer, &QTimer::timeout, this, [this] {
            // Set before close(), so that the new attempt asks instead of waiting another 3
            // seconds.
            m_closeWaitExpired = true;
            close();
        });
        connect(m_journal, &SampleJournal::waitingChanged, this, [this](qint64 rows) {
            // The count also reaches 0 in normal sampling; without a wait in progress that must
            // not close the window.
            if (rows > 0 || (!m_closeWhenWritten && !m_closeWaitTimer->isActive()))
                return;
            // Both kinds of wait are ended before close(), so that neither triggers a second one.
            m_closeWaitTimer->stop();
            m_closeWhenWritten = false;
            close();
        });
    }
    m_closeWhenWritten = !limited;
    if (limited)
        m_closeWaitTimer->start(kCloseWaitMs);
}

// Writes one workbook for each waiting run. The first cancelled name or failed write stops it and
// keeps the window open; workbooks written before that stay.
bool MainWindow::exportWaitingRows()
{
    const QVector<SampleJournal::Waiting> runs = m_journal->waiting();
    for (const SampleJournal::Waiting& w : runs) {
        const QString path = UserPrompt::saveWorkbookName(this, translate("导出 Excel"), translate("召测数据_%1.xlsx"),
                                                          w.run.started, w.run.info.fileNameTag());
        if (path.isEmpty())
            return false;
        ExportError error;
        if (!writeJournalWorkbook(path, w.run, w.rows, &error)) {
            UserPrompt::warning(this, translate("采集日志"),
                                translate("无法写入 %1, 程序未关闭。").arg(path) + QLatin1Char('\n') + error.message());
            return false;
        }
    }
    return true;
}

// Writes one rescue file for each waiting run and adds its path to paths. It stops at the first
// run that no folder takes; paths then still lists the files written so far.
bool MainWindow::keepWaitingRows(QStringList* paths, QString* error)
{
    const QVector<SampleJournal::Waiting> runs = m_journal->waiting();
    for (const SampleJournal::Waiting& w : runs) {
        bool kept = false;
        QStringList reasons;
        // The first folder that works is enough. If the data folder is full and the temporary one
        // takes the file, the reason collected for the first is dropped.
        for (const QString& folder : rescueFolders()) {
            const QString path = JournalRescueFile::proposedPath(folder, w.run);
            QString reason;
            kept = JournalRescueFile::write(path, w.run, w.rows, &reason);
            if (kept) {
                paths->append(path);
                break;
            }
            reasons << QStringLiteral("%1: %2").arg(path, reason);
        }
        if (!kept) {
            *error = reasons.join(QStringLiteral("; "));
            return false;
        }
    }
    return true;
}
