#include "mainwindow.h"

#include "apprestart.h"
#include "catalog.h"
#include "userprompt.h"

#include <QSettings>

void MainWindow::onLanguageChanged(int index)
{
    const bool english = index == 1;
    if (english == isEnglish())
        return;
    setEnglish(english);
    {
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        s.setValue(QStringLiteral("language"), english ? QStringLiteral("en") : QStringLiteral("zh"));
    }

    // The flag has changed already, so the question comes in the new language.
    UserPrompt::Prompt prompt;
    prompt.icon = QMessageBox::Question;
    prompt.title = translate("提示");
    prompt.text = translate("界面语言已切换为 %1。")
                      .arg(english ? QStringLiteral("English") : QStringLiteral("中文"));
    prompt.informativeText = translate("需要重启程序后生效。现在重启吗?");
    prompt.buttons = {{translate("立即重启"), QMessageBox::Yes, QMessageBox::YesRole},
                      {translate("稍后"), QMessageBox::No, QMessageBox::NoRole}};
    prompt.defaultButton = 0;
    if (UserPrompt::ask(this, prompt) != 0)
        return;

    // Quitting the event loop skips closeEvent: what a close keeps is kept here. Rows the
    // journal has not taken are asked about as at a close (a wait ends in a plain close).
    if (!journalLetsClose())
        return;
    prepareToClose();
    AppRestart::restart();
}
