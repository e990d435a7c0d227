#pragma once

#include <QDialog>
#include <QDateTime>
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

// The one seam through which every message box and save-file dialog of the program
// is shown. Tests install handlers that answer instead of showing anything, so that
// no test ever waits on a modal.
namespace UserPrompt {

struct Button
{
    QString text;   // empty: the standard button's own text
    QMessageBox::StandardButton standard = QMessageBox::NoButton;   // NoButton: a custom button
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;         // for custom buttons
};

struct Prompt
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QPixmap iconPixmap;   // replaces the standard icon when not null
    QString title;
    QString text;
    QString informativeText;
    Qt::TextFormat textFormat = Qt::AutoText;
    QVector<Button> buttons;   // empty: one OK button
    int defaultButton = -1;    // index into buttons
    // Index into buttons of the answer that Esc and the window's close button give; -1
    // leaves it to the message box, which finds none when no button rejects.
    int escapeButton = -1;
};

struct SaveRequest
{
    QString caption;
    QString path;     // proposed path
    QString filter;
};

// Returns the index of the chosen button, or -1 when the box was closed otherwise.
using PromptHandler = std::function<int(QWidget* parent, const Prompt& prompt)>;
// Returns the dialog's result code (QDialog::Accepted or Rejected).
using DialogHandler = std::function<int(QDialog* dialog)>;
// Returns the chosen path, or an empty text when cancelled.
using SaveHandler = std::function<QString(QWidget* parent, const SaveRequest& request)>;
// The same for the open-file dialog (the request's path is the proposed folder or file).
using OpenHandler = std::function<QString(QWidget* parent, const SaveRequest& request)>;

// An empty handler restores the real dialogs.
void setPromptHandler(PromptHandler handler);
void setSaveHandler(SaveHandler handler);
void setDialogHandler(DialogHandler handler);
void setOpenHandler(OpenHandler handler);

int ask(QWidget* parent, const Prompt& prompt);
void warning(QWidget* parent, const QString& title, const QString& text);
void information(QWidget* parent, const QString& title, const QString& text);
// Runs a dialog of the program's own modally (or hands it to the test's handler).
int exec(QDialog* dialog);
QString saveFileName(QWidget* parent, const QString& caption, const QString& path,
                     const QString& filter);
// The save dialog of an Excel export: the pattern (already translated) filled with the
// time stamp yyyyMMdd_HHmmss of `when` (after the tag and "_" when a tag is given, see
// RunInfo::exportFileName), proposed in the documents folder, the workbook filter.
QString saveWorkbookName(QWidget* parent, const QString& caption, const QString& namePattern,
                         const QDateTime& when, const QString& tag = QString());
QString openFileName(QWidget* parent, const QString& caption, const QString& path,
                     const QString& filter);
// The message box that ask() shows for a prompt, with its buttons in the prompt's order,
// for a picture of it; ask() itself is the way to show one.
std::unique_ptr<QMessageBox> buildMessageBox(QWidget* parent, const Prompt& prompt, QList<QAbstractButton*>* buttons);

} // namespace UserPrompt
