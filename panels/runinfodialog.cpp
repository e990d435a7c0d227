/*
 * Shows the texts of a RunInfo in a form of line edits and turns the edited texts back into a
 * RunInfo. Label, text, object name and m_fields slot are tied together only by position, so the
 * constructor and info() must keep one order. Accepting the dialog stores nothing; the result is
 * whatever info() reads from the fields.
 */
#include "runinfodialog.h"

#include "catalog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kFieldMinWidth = 320;
// In the order of RunInfo::labels(); the note, last, takes the longer text.
const char* const kFieldNames[] = {"runInfoDevice", "runInfoSerial", "runInfoOperator", "runInfoNote"};
// Index into that same order: the row with this index gets MaxNoteLength.
constexpr int kNoteField = 3;
} // namespace

RunInfoDialog::RunInfoDialog(const RunInfo& info, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(translate("测试信息"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const QStringList labels = RunInfo::labels();
    const QStringList texts = info.values();
    // Only labels sets the bound, so texts, kFieldNames and m_fields each need an entry for every
    // label.
    for (int i = 0; i < labels.size(); ++i) {
        auto* edit = new QLineEdit(texts.at(i));
        edit->setObjectName(QLatin1String(kFieldNames[i]));
        edit->setMinimumWidth(kFieldMinWidth);
        edit->setMaxLength(i == kNoteField ? RunInfo::MaxNoteLength : RunInfo::MaxFieldLength);
        edit->setClearButtonEnabled(true);
        form->addRow(translate(labels.at(i)), edit);
        m_fields[i] = edit;
    }
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* clear = buttons->addButton(translate("清空"), QDialogButtonBox::ResetRole);
    clear->setObjectName(QStringLiteral("runInfoClearBtn"));
    // Push buttons in a dialog are auto-default, so Enter could otherwise wipe the fields.
    clear->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(clear, &QPushButton::clicked, this, [this] {
        for (QLineEdit* edit : m_fields)
            edit->clear();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

RunInfo RunInfoDialog::info() const
{
    QStringList texts;
    for (const QLineEdit* edit : m_fields)
        texts << edit->text();
    return RunInfo::fromValues(texts).cleaned();
}
