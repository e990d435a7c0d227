/*
 * Answers the record page's buttons: each handler checks whether the action is possible now, tells
 * the operator if not, and hands the work to the session's recordRead or recordControl. Starting
 * or continuing a read is refused while the meter is recording, but the control actions are not,
 * since stopping must remain possible then.
 */
#include "mainwindow.h"

#include "catalog.h"
#include "recordcontrol.h"
#include "recordpanel.h"
#include "recordread.h"
#include "userprompt.h"

#include <QMessageBox>

namespace {
constexpr int kClearButton = 0;
} // namespace

// Returns true when the read is refused, with the operator already told, so a caller just returns.
// It goes by the switch state the panel holds and does not ask the meter.
bool MainWindow::refuseWhileLogging()
{
    if (m_recordPanel->switchState() != 1)
        return false;
    UserPrompt::information(this, translate("提示"), translate("仪表正在记录数据, 读取已禁用 —— 请先点「停止」再读取。"));
    return true;
}

void MainWindow::onRecordRead(bool includeHarmonics)
{
    if (refuseWhileLogging())
        return;
    const std::shared_ptr<DeviceProfile> profile = m_session->profile();
    if (m_session->recordRead()->isRunning() || !profile)
        return;
    if (!profile->recordLayout().supported) {
        UserPrompt::information(this, translate("提示"),
                                translate("当前型号不支持读取仪表内部存储数据\n(规约仅在 5340A / 5560 定义了记录数据页)"));
        return;
    }
    if (!m_session->isOpen()) {
        UserPrompt::warning(this, translate("提示"), translate("请先连接仪表"));
        return;
    }
    m_session->recordRead()->start(includeHarmonics);
}

void MainWindow::onRecordCancel()
{
    m_session->recordRead()->cancel();
}

void MainWindow::onRecordContinue()
{
    if (refuseWhileLogging())
        return;
    if (!m_session->isOpen()) {
        UserPrompt::warning(this, translate("提示"), translate("请先连接仪表"));
        return;
    }
    m_session->recordRead()->resume();
}

// Empties the page only; the meter's own records are cleared by onRecordControl(2). The resume
// point goes too, or a continued read would follow on from rows no longer in the table.
void MainWindow::onRecordClear()
{
    m_recordPanel->clearTable();
    m_session->recordRead()->dropResume();
}

void MainWindow::onRecordControl(int action)
{
    const std::shared_ptr<DeviceProfile> profile = m_session->profile();
    RecordControl* control = m_session->recordControl();
    if (control->isRunning() || !profile)
        return;
    if (!profile->recordLayout().supported) {
        UserPrompt::information(this, translate("提示"), translate("当前型号不支持仪表内部存储数据"));
        return;
    }
    if (!m_session->isOpen()) {
        UserPrompt::warning(this, translate("提示"), translate("请先连接仪表"));
        return;
    }
    // Refused before the question: nothing is asked that cannot be done now.
    if (action == 2 && m_session->refusalFor(control).isEmpty()) {
        UserPrompt::Prompt prompt;
        prompt.icon = QMessageBox::Warning;
        prompt.title = translate("清空仪表记录");
        prompt.text = translate("将删除仪表内部存储的全部记录数据。");
        // Counts only what this page has read, hence the wording that the meter may hold more.
        const int held = m_recordPanel->recordCount();
        prompt.informativeText =
            held > 0 ? translate("本页已读取 %1 条, 仪表里可能还有更多。\n此操作不可撤销 —— 建议先「导出 Excel」保存。")
                           .arg(held)
                     : translate("此操作不可撤销 —— 建议先「读取数据」并「导出 Excel」保存。");
        prompt.buttons = {{translate("清空"), QMessageBox::NoButton, QMessageBox::AcceptRole},
                          {translate("取消"), QMessageBox::NoButton, QMessageBox::RejectRole}};
        // Index 1 is the cancel button, so neither the default answer nor Esc clears anything.
        prompt.defaultButton = 1;
        prompt.escapeButton = 1;
        if (UserPrompt::ask(this, prompt) != kClearButton)
            return;
    }
    // A clear the session would refuse arrives here without the question, so start() is what has
    // to turn it down.
    control->start(action);
}
