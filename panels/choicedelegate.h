#pragma once

#include <QStyledItemDelegate>

// Editor of a value cell whose setting is picked from a list: an editable drop-down of
// the choices with their labels ("1 (开)"), so that the operator may pick or type. A pick
// puts the choice's number into the cell; typed text goes in as typed. Cells without
// choices get the plain line editor. An edit begun with the mouse opens the list at once,
// as does a click into the editor; one begun from the keyboard leaves it closed for typing.
class ChoiceDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Item data of a value cell: the numbers of its choices and their labels, in order.
    static constexpr int ChoiceValuesRole = Qt::UserRole + 1;
    static constexpr int ChoiceLabelsRole = Qt::UserRole + 2;

    explicit ChoiceDelegate(QObject* parent = nullptr);

    // Text of one entry of the drop-down.
    static QString choiceText(const QString& value, const QString& label);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // Exactly the cell: the editor neither overflows its row nor covers the next.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onChoiceActivated();

    // The last event the view passed on was a mouse double-click: the edit it starts
    // opens the list. Taken by the editor it applies to.
    mutable bool m_openOnEdit = false;
};
