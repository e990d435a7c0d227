/*
 * Edits table cells that offer a list of choices with an editable combo box, and leaves other
 * cells to the base delegate. The list shows value and label together, but the model stores the
 * bare value: setEditorData() puts it into the field and setModelData() translates a picked entry
 * back. editorEvent() notes a double-click before the view calls createEditor(), which then opens
 * the list at once. Picking an entry commits and closes the editor without a further key.
 */
#include "choicedelegate.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

ChoiceDelegate::ChoiceDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// Value 3 with label Remote reads "3 (Remote)"; without a label it is just "3".
QString ChoiceDelegate::choiceText(const QString& value, const QString& label)
{
    return label.isEmpty() ? value : QStringLiteral("%1 (%2)").arg(value, label);
}

QWidget* ChoiceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    const QStringList values = index.data(ChoiceValuesRole).toStringList();
    if (values.isEmpty())
        return QStyledItemDelegate::createEditor(parent, option, index);
    const QStringList labels = index.data(ChoiceLabelsRole).toStringList();
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("choiceEditor"));
    combo->setEditable(true);
    // Typed text is the operator's; the combo must not add it as a choice.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The bare value is kept as item data for the way back. labels.value(i) gives an empty string
    // when there are fewer labels than values.
    for (int i = 0; i < values.size(); ++i)
        combo->addItem(choiceText(values[i], labels.value(i)), values[i]);
    // activated comes only from the user's choice, so the setCurrentIndex() in setEditorData()
    // does not commit anything.
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, &ChoiceDelegate::onChoiceActivated);
    if (combo->lineEdit())
        combo->lineEdit()->installEventFilter(const_cast<ChoiceDelegate*>(this));
    // The flag is used up here, so it opens the list for one edit only. With the combo as its
    // context, the delayed call is dropped if the editor is destroyed first.
    if (m_openOnEdit) {
        m_openOnEdit = false;
        // Once the view has placed and shown the editor.
        QTimer::singleShot(0, combo, [combo] { combo->showPopup(); });
    }
    return combo;
}

void ChoiceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const QString text = index.data(Qt::EditRole).toString();
    // A stored " 3 " still selects the entry for 3, but the field shows the text untrimmed.
    const int found = combo->findData(text.trimmed());
    if (found >= 0)
        combo->setCurrentIndex(found);
    // Must follow setCurrentIndex(), which writes the entry's full text, such as "3 (Remote)",
    // into the field. It also shows a value that is not in the list.
    combo->setEditText(text);
    if (combo->lineEdit())
        combo->lineEdit()->selectAll();
}

void ChoiceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    const QString text = combo->currentText();
    // "3 (Remote)" matches an entry and is stored as "3"; text that matches none is stored as
    // typed.
    const int picked = combo->findText(text, Qt::MatchExactly);
    model->setData(index, picked >= 0 ? combo->itemData(picked).toString() : text, Qt::EditRole);
}

void ChoiceDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    if (qobject_cast<QComboBox*>(editor))
        editor->setGeometry(option.rect);
    else
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

bool ChoiceDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    // The view hands over the event that may start an edit before it creates the editor.
    m_openOnEdit = event->type() == QEvent::MouseButtonDblClick
                   && !index.data(ChoiceValuesRole).toStringList().isEmpty();
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool ChoiceDelegate::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    auto* combo = edit ? qobject_cast<QComboBox*>(edit->parentWidget()) : nullptr;
    if (combo && combo->objectName() == QLatin1String("choiceEditor")) {
        // The text field of the drop-down: the editor's own keys are the view's business.
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // The press is consumed, so a click on the text opens the list instead of placing the
            // caret.
            combo->showPopup();
            return true;
        }
        // The base filter would handle keys such as Enter and Tab as if this inner field were the
        // editor itself, so it is bypassed.
        return false;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void ChoiceDelegate::onChoiceActivated()
{
    auto* combo = qobject_cast<QComboBox*>(sender());
    if (!combo)
        return;
    // The commit must come first: it makes the view read the combo through setModelData(), and
    // closing lets the view dispose of it.
    emit commitData(combo);
    emit closeEditor(combo);
}
