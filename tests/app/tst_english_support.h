#pragma once

// Shared by the English-interface walks: what counts as Chinese, and every text a widget
// tree shows, with where it was found.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMap>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringList>
#include <QTabWidget>

namespace English {

// Ideographs only: a range text without an entry such as "0(3)、1(6)" is shown unchanged
// in both languages, and its ideographic comma is not a leftover.
inline bool hasChinese(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF))
            return true;
    }
    return false;
}

inline void collectModel(const QAbstractItemModel* model, const QString& where, QMap<QString, QString>& texts)
{
    if (!model)
        return;
    const auto add = [&](const QVariant& v, const QString& what) {
        const QString t = v.toString();
        if (!t.isEmpty())
            texts.insert(t, where + what);
    };
    for (int c = 0; c < model->columnCount(); ++c) {
        add(model->headerData(c, Qt::Horizontal, Qt::DisplayRole), QStringLiteral(" header"));
        add(model->headerData(c, Qt::Horizontal, Qt::ToolTipRole), QStringLiteral(" header tool-tip"));
    }
    for (int r = 0; r < model->rowCount(); ++r) {
        add(model->headerData(r, Qt::Vertical, Qt::DisplayRole), QStringLiteral(" row header"));
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex index = model->index(r, c);
            add(model->data(index, Qt::DisplayRole), QStringLiteral(" item"));
            add(model->data(index, Qt::ToolTipRole), QStringLiteral(" item tool-tip"));
        }
    }
}

inline QString describe(const QWidget* w)
{
    const QString name = w->objectName().isEmpty() ? QStringLiteral("?") : w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + name;
}

// Every text that the part of root shown with it shows (root itself need not be shown:
// a dialog handed to a test is not).
inline QMap<QString, QString> widgetTexts(QWidget* root)
{
    QMap<QString, QString> texts;
    texts.insert(root->windowTitle(), describe(root) + QStringLiteral(" title"));
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : qAsConst(widgets)) {
        if (w != root && !w->isVisibleTo(root))
            continue;
        const QString where = describe(w);
        texts.insert(w->toolTip(), where + QStringLiteral(" tool-tip"));
        if (auto* label = qobject_cast<QLabel*>(w))
            texts.insert(label->text(), where);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts.insert(button->text(), where);
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            texts.insert(box->title(), where);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            texts.insert(edit->placeholderText(), where + QStringLiteral(" placeholder"));
        else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                texts.insert(combo->itemText(i), where + QStringLiteral(" item"));
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            collectModel(view->model(), where, texts);
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts.insert(tabs->tabText(i), where + QStringLiteral(" tab"));
        }
        if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            texts.insert(spin->suffix(), where + QStringLiteral(" suffix"));
            texts.insert(spin->prefix(), where + QStringLiteral(" prefix"));
        } else if (auto* spinBase = qobject_cast<QAbstractSpinBox*>(w)) {
            texts.insert(spinBase->specialValueText(), where);
        }
    }
    texts.remove(QString());
    return texts;
}

// Every text that the visible part of the window shows, with where it was found.
inline QMap<QString, QString> visibleTexts(QMainWindow* window)
{
    QMap<QString, QString> texts = widgetTexts(window);
    texts.insert(window->statusBar()->currentMessage(), QStringLiteral("status bar"));
    texts.remove(QString());
    return texts;
}

// Visits every page and returns the Chinese texts found, with where they were; the
// language selector's own item "中文" stays in its own language.
inline QMap<QString, QString> chineseOnEveryPage(QMainWindow* window, QSet<QString>& seen)
{
    QMap<QString, QString> leftovers;
    auto* nav = window->findChild<QListWidget*>(QStringLiteral("navList"));
    for (int row = 0; nav && row < nav->count(); ++row) {
        nav->setCurrentRow(row);
        QCoreApplication::processEvents();
        const QMap<QString, QString> texts = visibleTexts(window);
        for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
            seen.insert(it.key());
            if (!hasChinese(it.key()) || it.key() == QStringLiteral("中文"))
                continue;
            leftovers.insert(it.key(), QStringLiteral("page %1, %2").arg(row).arg(it.value()));
        }
    }
    return leftovers;
}

inline QString report(const QMap<QString, QString>& leftovers)
{
    QStringList lines;
    for (auto it = leftovers.constBegin(); it != leftovers.constEnd(); ++it)
        lines << QStringLiteral("%1  [%2]").arg(it.key(), it.value());
    return QStringLiteral("\nChinese left in the English interface:\n") + lines.join(QLatin1Char('\n'));
}

} // namespace English
