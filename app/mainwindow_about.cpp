#include "mainwindow.h"

#include "catalog.h"
#include "userprompt.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

namespace {

constexpr int AboutIconSize = 48;

// The body, paragraph by paragraph in the interface's language; the markup is the same
// in both.
QString aboutText()
{
    return QStringLiteral("<h3 style=\"margin:0 0 4px 0;\">%1</h3>").arg(translate("岚拓仪器上位机"))
        + QStringLiteral("<p style=\"margin:0;color:#5B6472;\">%1</p>").arg(translate("版本 %1").arg(QStringLiteral("1.1.0")))
        + QStringLiteral("<p style=\"margin:6px 0 0 0;\">%1</p>").arg(translate("© 岚拓仪器 版权所有。"))
        + QStringLiteral("<hr/><p>%1</p>")
              .arg(translate("本软件基于 <b>Qt</b> 框架开发。Qt 归 <b>The Qt Company Ltd.</b> 及其贡献者所有, "
                             "依据 <b>GNU 宽通用公共许可证 (LGPL) 第 3 版</b> 授权; 本程序以动态链接方式使用 Qt。"))
        + QStringLiteral("<p style=\"margin:4px 0 0 0;\">%1</p>")
              .arg(translate("Qt 源代码可从 https://download.qt.io/ 获取; "
                             "许可证全文见程序目录下的 <i>lgpl-3.0.txt</i> 文件。"));
}

} // namespace

void MainWindow::showAbout()
{
    UserPrompt::Prompt prompt;
    prompt.title = translate("关于");
    prompt.iconPixmap = windowIcon().pixmap(AboutIconSize, AboutIconSize);
    prompt.textFormat = Qt::RichText;
    prompt.text = aboutText() + shortcutsAboutHtml();
    prompt.buttons = {{translate("查看许可证"), QMessageBox::NoButton, QMessageBox::ActionRole},
                      {QString(), QMessageBox::Ok, QMessageBox::AcceptRole}};
    prompt.defaultButton = 1;
    // Without it an action button and OK leave the box no escape: its close button would do nothing.
    prompt.escapeButton = 1;
    if (UserPrompt::ask(this, prompt) != 0)
        return;
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/lgpl-3.0.txt")));
}
