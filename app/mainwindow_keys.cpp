#include "mainwindow.h"

#include "catalog.h"
#include "harmonicpanel.h"
#include "multimeterpanel.h"
#include "recordpanel.h"
#include "waveformpanel.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>

// Window-wide keys that do what a button does: the key clicks the button, so that a
// button that is disabled, or hidden on its page, makes its key do nothing too.

namespace {

constexpr int kPageKeys = 6;

struct KeyText
{
    const char* keys;
    const char* action;
};

const KeyText kKeyTexts[] = {
    {"Ctrl+Enter", "连接 / 断开"},
    {"F5", "开始 / 停止召测"},
    {"Ctrl+E", "导出当前页"},
    {"Ctrl+1 … Ctrl+6", "切换页面 (按导航栏顺序)"},
    {"F1", "关于"},
};

void clickIfUsable(QAbstractButton* button, const QWidget* page)
{
    if (button && button->isEnabled() && button->isVisibleTo(page))
        button->click();
}

} // namespace

void MainWindow::buildShortcuts()
{
    const auto add = [this](const QKeySequence& key, auto&& action) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // The main keyboard's Return and the keypad's Enter alike.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        add(QKeySequence(Qt::CTRL | key), [this] { onConnectKey(); });
    add(QKeySequence(Qt::Key_F5), [this] { onSamplingKey(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_E), [this] { onExportKey(); });
    for (int i = 0; i < kPageKeys; ++i) {
        add(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), [this, i] {
            if (i < m_navList->count())
                m_navList->setCurrentRow(i);
        });
    }
    add(QKeySequence(Qt::Key_F1), [this] { showAbout(); });
}

// The multi-meter page has its own links and sampling: there the keys are its buttons'.
void MainWindow::onConnectKey()
{
    if (m_pageStack->currentWidget() == m_multiMeterPanel)
        clickIfUsable(m_multiMeterPanel->connectButton(), m_multiMeterPanel);
    else
        clickIfUsable(m_connectBtn, this);
}

void MainWindow::onSamplingKey()
{
    if (m_pageStack->currentWidget() == m_multiMeterPanel)
        clickIfUsable(m_multiMeterPanel->samplingButton(), m_multiMeterPanel);
    else
        clickIfUsable(m_waveformPanel->findChild<QPushButton*>(QStringLiteral("primaryBtn")), m_waveformPanel);
}

void MainWindow::onExportKey()
{
    QWidget* page = m_pageStack->currentWidget();
    QString name;
    if (page == m_waveformPanel)
        name = QStringLiteral("exportBtn");
    else if (page == m_harmonicPanel)
        name = QStringLiteral("harmExportBtn");
    else if (page == m_multiMeterPanel)
        name = QStringLiteral("multExportBtn");
    else if (page == m_recordPanel)
        name = QStringLiteral("recExportBtn");
    // The realtime and parameter pages export nothing.
    if (!name.isEmpty())
        clickIfUsable(page->findChild<QPushButton*>(name), page);
}

QString MainWindow::shortcutsAboutHtml()
{
    QString rows;
    for (const KeyText& k : kKeyTexts) {
        rows += QStringLiteral("<tr><td style=\"padding-right:12px;\"><b>%1</b></td><td>%2</td></tr>")
                    .arg(QString::fromUtf8(k.keys), translate(k.action).toHtmlEscaped());
    }
    return QStringLiteral("<hr/><p style=\"margin:0;\">%1</p><table>%2</table>")
        .arg(translate("快捷键").toHtmlEscaped(), rows);
}
