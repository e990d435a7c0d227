/*
 * Shows message boxes, file dialogs and the program's own dialogs, or passes them to an installed
 * handler. The handlers live in function-local statics; an entry point looks at its own one and
 * goes on to the real Qt dialog when that is empty. warning() and information() run through ask(),
 * and saveWorkbookName() through saveFileName(), so the handler of the inner call covers them too.
 */
#include "userprompt.h"

#include "catalog.h"
#include "exportpath.h"
#include "runinfo.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QList>
#include <QPushButton>
#include <memory>

namespace UserPrompt {
namespace {

// Returned by reference, so that setPromptHandler replaces the very object ask() tests. Being
// built on first use, it does not depend on the order of static initialisation.
PromptHandler& promptHandler()
{
    static PromptHandler handler;
    return handler;
}

SaveHandler& saveHandler()
{
    static SaveHandler handler;
    return handler;
}

OpenHandler& openHandler()
{
    static OpenHandler handler;
    return handler;
}

DialogHandler& dialogHandler()
{
    static DialogHandler handler;
    return handler;
}

int showMessageBox(QWidget* parent, const Prompt& prompt)
{
    QList<QAbstractButton*> buttons;
    const std::unique_ptr<QMessageBox> box = buildMessageBox(parent, prompt, &buttons);
    box->exec();
    // A box closed without a button has a null clickedButton(), which is not in the list, so
    // indexOf gives the -1 that stands for no answer.
    return buttons.indexOf(box->clickedButton());
}

} // namespace

std::unique_ptr<QMessageBox> buildMessageBox(QWidget* parent, const Prompt& prompt,
                                             QList<QAbstractButton*>* buttonList)
{
    // The box has a parent besides its owner, so the caller has to release it before the parent is
    // destroyed, or it would be deleted twice.
    auto owned = std::make_unique<QMessageBox>(parent);
    QMessageBox& box = *owned;
    // Appended to, not cleared: the indexes match the prompt's only when the caller passes an
    // empty list.
    QList<QAbstractButton*>& buttons = *buttonList;
    box.setWindowTitle(prompt.title);
    if (prompt.iconPixmap.isNull())
        box.setIcon(prompt.icon);
    else
        box.setIconPixmap(prompt.iconPixmap);
    box.setTextFormat(prompt.textFormat);
    box.setText(prompt.text);
    if (!prompt.informativeText.isEmpty())
        box.setInformativeText(prompt.informativeText);

    // This OK button takes index 0, so ask() returns 0 for it.
    if (prompt.buttons.isEmpty())
        buttons << box.addButton(QMessageBox::Ok);
    for (const Button& b : prompt.buttons) {
        QAbstractButton* button = nullptr;
        if (b.standard != QMessageBox::NoButton) {
            button = box.addButton(b.standard);
            if (!b.text.isEmpty())
                button->setText(b.text);
        } else {
            button = box.addButton(b.text, b.role);
        }
        // Qt places buttons by role and platform; this list keeps the prompt's order, which the
        // returned index refers to.
        buttons << button;
    }
    if (prompt.defaultButton >= 0 && prompt.defaultButton < buttons.size())
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.at(prompt.defaultButton)));
    if (prompt.escapeButton >= 0 && prompt.escapeButton < buttons.size())
        box.setEscapeButton(buttons.at(prompt.escapeButton));
    return owned;
}

void setPromptHandler(PromptHandler handler)
{
    promptHandler() = std::move(handler);
}

void setSaveHandler(SaveHandler handler)
{
    saveHandler() = std::move(handler);
}

void setOpenHandler(OpenHandler handler)
{
    openHandler() = std::move(handler);
}

void setDialogHandler(DialogHandler handler)
{
    dialogHandler() = std::move(handler);
}

int exec(QDialog* dialog)
{
    if (dialogHandler())
        return dialogHandler()(dialog);
    return dialog->exec();
}

int ask(QWidget* parent, const Prompt& prompt)
{
    if (promptHandler())
        return promptHandler()(parent, prompt);
    return showMessageBox(parent, prompt);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    Prompt p;
    p.icon = QMessageBox::Warning;
    p.title = title;
    p.text = text;
    ask(parent, p);
}

void information(QWidget* parent, const QString& title, const QString& text)
{
    Prompt p;
    p.icon = QMessageBox::Information;
    p.title = title;
    p.text = text;
    ask(parent, p);
}

QString saveFileName(QWidget* parent, const QString& caption, const QString& path,
                     const QString& filter)
{
    if (saveHandler())
        return saveHandler()(parent, SaveRequest{caption, path, filter});
    return QFileDialog::getSaveFileName(parent, caption, path, filter);
}

} // namespace UserPrompt

namespace UserPrompt {

QString openFileName(QWidget* parent, const QString& caption, const QString& path,
                     const QString& filter)
{
    if (openHandler())
        return openHandler()(parent, SaveRequest{caption, path, filter});
    return QFileDialog::getOpenFileName(parent, caption, path, filter);
}

QString saveWorkbookName(QWidget* parent, const QString& caption, const QString& namePattern,
                         const QDateTime& when, const QString& tag)
{
    const QString name = RunInfo::exportFileName(namePattern, when, tag);
    return saveFileName(parent, caption, defaultExportPath(name), translate("Excel 文件 (*.xlsx)"));
}

} // namespace UserPrompt
