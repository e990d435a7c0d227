/*
 * Starts, stops or clears the meter's own recording through a chain of register writes. The page
 * register is set to zero, the action code goes to the switch register, the page register is
 * zeroed again, and the switch state is read back. Each step starts from the reply to the one
 * before, after a pause. If either of the first two writes fails, the chain goes directly to
 * recControlFinish, which frees the page and resumes polling if the link is open.
 */
#include "mainwindow.h"

#include "catalog.h"
#include "recordpanel.h"
#include "recordtimes.h"
#include "rtuframe.h"
#include "statustimes.h"
#include "userprompt.h"

#include <QStatusBar>
#include <QTimer>

using namespace RecordTimes;

namespace {

// The codes are the values written to the switch register; an unknown one is shown as its number.
QString actionName(int action)
{
    switch (action) {
    case 1: return translate("启动记录");
    case 0: return translate("停止记录");
    case 2: return translate("清空记录");
    default: return QString::number(action);
    }
}

// Position of the clear button in prompt.buttons below; the two must stay in step.
constexpr int kClearButton = 0;

} // namespace

void MainWindow::onRecordControl(int action)
{
    if (m_controlBusy || m_readBusy || !m_profile)
        return;
    m_recLayout = m_profile->recordLayout();
    if (!m_recLayout.supported) {
        UserPrompt::information(this, translate("提示"), translate("当前型号不支持仪表内部存储数据"));
        return;
    }
    if (!currentLink()->isOpen()) {
        UserPrompt::warning(this, translate("提示"), translate("请先连接仪表"));
        return;
    }
    if (action == 2) {
        UserPrompt::Prompt prompt;
        prompt.icon = QMessageBox::Warning;
        prompt.title = translate("清空仪表记录");
        prompt.text = translate("将删除仪表内部存储的全部记录数据。");
        const int held = m_recordPanel->recordCount();
        prompt.informativeText =
            held > 0 ? QStringLiteral("本页已读取 %1 条, 仪表里可能还有更多。\n此操作不可撤销 —— 建议先「导出 Excel」保存。")
                           .arg(held)
                     : translate("此操作不可撤销 —— 建议先「读取数据」并「导出 Excel」保存。");
        prompt.buttons = {{translate("清空"), QMessageBox::NoButton, QMessageBox::AcceptRole},
                          {translate("取消"), QMessageBox::NoButton, QMessageBox::RejectRole}};
        // Default and Esc both point at the cancel button, since a clear cannot be undone.
        prompt.defaultButton = 1;
        prompt.escapeButton = 1;
        if (UserPrompt::ask(this, prompt) != kClearButton)
            return;
    }

    // Reached only after the refusals and the question, so a declined clear leaves the page and
    // its busy state alone.
    takeMeterForRecords();
    m_controlBusy = true;
    m_recordPanel->setBusy(true);
    const QString name = actionName(action);
    const QString progress = translate("正在%1…").arg(name);
    m_recordPanel->setStatus(progress);
    statusBar()->showMessage(progress, StatusTime::State);

    // Copied by value: m_recLayout is a member that recRefreshSwitchState assigns again, while the
    // chain must keep the register it began with.
    const quint16 switchRegister = m_recLayout.switchRegister;
    auto fail = [this, name](const QString& error) { recControlFinish(translate("%1失败: %2").arg(name, error)); };
    enqueueWrite(
        PageRegister, {0, 0},
        [this, action, name, switchRegister, fail](const QByteArray&) {
            QTimer::singleShot(ControlPageMs, this, [this, action, name, switchRegister, fail] {
                // The action travels as a 32-bit number, the same form in which
                // recRefreshSwitchState decodes the switch state.
                enqueueWrite(
                    switchRegister, uint32ToRegisters(quint32(action)),
                    [this, name](const QByteArray&) {
                        QTimer::singleShot(ControlSwitchMs, this,
                                           [this, name] { recControlFinish(translate("%1完成").arg(name)); });
                    },
                    fail);
            });
        },
        fail);
}

// Common end for success and failure; message is the result to show in either case.
void MainWindow::recControlFinish(const QString& message)
{
    m_controlBusy = false;
    enqueueWrite(
        PageRegister, {0, 0},
        [this, message](const QByteArray&) {
            QTimer::singleShot(ControlReadBackMs, this, [this, message] {
                // Queued before polling starts again, so the read-back is requested ahead of the
                // polling reads.
                recRefreshSwitchState();
                m_recordPanel->setBusy(false);
                m_recordPanel->setProgress(0, 0);
                m_recordPanel->setStatus(message);
                statusBar()->showMessage(message, StatusTime::Procedure);
                if (currentLink()->isOpen())
                    startPolling();
            });
        },
        [this, message](const QString&) {
            // If this last write fails, the message of the action itself is still shown, and the
            // switch state is not read back.
            m_recordPanel->setBusy(false);
            m_recordPanel->setStatus(message);
            if (currentLink()->isOpen())
                startPolling();
        });
}

void MainWindow::recRefreshSwitchState()
{
    if (!currentLink()->isOpen() || !m_profile)
        return;
    // The harmonic read (it runs on connecting, too) keeps the link to itself; a read
    // slipped into its chain would take one of its replies. Ask once it is done.
    if (m_harmonicBusy) {
        // Each retry runs the checks at the top again, so a closed link or a missing profile ends
        // the waiting.
        QTimer::singleShot(ControlReadBackMs, this, &MainWindow::recRefreshSwitchState);
        return;
    }
    m_recLayout = m_profile->recordLayout();
    if (!m_recLayout.supported)
        return;
    // With no error handler given, a failure falls to enqueueRead's own: a status bar message, or
    // nothing while polling. A reply of fewer than two words leaves the shown state as it was.
    enqueueRead(
        m_recLayout.switchRegister, PageRegisterCount,
        [this](const QByteArray& reply) {
            const RegisterVector words = decodeRegisters(reply);
            if (words.size() >= 2)
                m_recordPanel->setSwitchState(int(registerUInt32(words, 0)));
        },
        ErrorHandler());
}
