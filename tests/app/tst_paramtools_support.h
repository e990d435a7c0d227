/*
 * Maps register addresses to table rows, edits and reads cells, builds the expected summary and
 * settings-file contents, and answers the window's questions in the operator's place. A test
 * usually gets a row from rowOf and passes it to typeInto or cell. Answers refers to a Window, so
 * it is declared after it.
 */
#pragma once

// Shared by the parameter-helper tests: the single-meter window and simulator of
// tst_singlemeter_support.h, plus answers for the prompt, save and open seams.

#include "tst_singlemeter_support.h"

#include "modelregistry.h"
#include "rangerule.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace ParamTools {
using namespace SingleMeter;

inline const QString kInfoDone = QStringLiteral("设备信息读取完成");

// The index in the profile is used as the table row, so both must keep the same order. An unknown
// address gives -1, which cell and typeInto do not check for.
inline int rowOf(const QVector<RegisterDef>& regs, quint16 addr)
{
    for (int i = 0; i < regs.size(); ++i) {
        if (regs[i].address == addr)
            return i;
    }
    return -1;
}

inline QString cell(Window& w, int row)
{
    return w.paramTable()->item(row, 1)->text();
}

inline QPushButton* paramButton(Window& w, const char* text)
{
    const QList<QPushButton*> buttons = w.params()->findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        // The text is translated before comparing, so callers pass the Chinese source text
        // whatever the interface language.
        if (b->text() == translate(text))
            return b;
    }
    return nullptr;
}

// Types into the cell as an operator would (the table marks it edited).
inline void typeInto(Window& w, int row, const QString& text)
{
    w.paramTable()->setCurrentCell(row, 1);
    w.paramTable()->item(row, 1)->setText(text);
}

// Registers per value: 1 for "int", 2 for any other type, such as "float" and "ulong".
inline int twoWordsOr1(const RegisterDef& def)
{
    return def.type == QLatin1String("int") ? 1 : 2;
}

inline int editedRows(Window& w)
{
    int n = 0;
    for (quint16 a : w.params()->addresses())
        n += w.params()->isEdited(a) ? 1 : 0;
    return n;
}

inline QString summary(int written, int refused, int failed, int unwritten)
{
    // Each arg call fills the lowest marker left, so the calls must follow the order of the
    // numbers.
    return QStringLiteral("写入已修改完成: 已写入 %1 行, 仪表拒绝 %2 行, 失败 %3 行, 未写 %4 行")
        .arg(written)
        .arg(refused)
        .arg(failed)
        .arg(unwritten);
}

// Answers every question with the button given, records it, and hands out file paths.
struct Answers
{
    explicit Answers(Window& w) : window(w)
    {
        // The prompt is recorded before it is answered, and the answer is read at that moment, so
        // a test can change it between clicks.
        UserPrompt::setPromptHandler([this](QWidget*, const UserPrompt::Prompt& p) {
            window.prompts.append(p);
            return answer;
        });
        UserPrompt::setSaveHandler([this](QWidget*, const UserPrompt::SaveRequest&) { return savePath; });
        UserPrompt::setOpenHandler([this](QWidget*, const UserPrompt::SaveRequest&) { return openPath; });
    }
    ~Answers()
    {
        UserPrompt::setSaveHandler({});
        UserPrompt::setOpenHandler({});
    }
    Window& window;
    // Index of the button to press; 0 accepts the range warning and 1 declines it.
    int answer = 0;
    QString savePath;
    QString openPath;
};

inline QByteArray fileText(const QString& model, const QJsonArray& settings)
{
    QJsonObject root;
    root.insert(QStringLiteral("format"), QStringLiteral("lantuo-meter-settings"));
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("model"), model);
    root.insert(QStringLiteral("settings"), settings);
    return QJsonDocument(root).toJson();
}

// The address is passed as text and the name is a fixed "x", so tests cannot rely on the name.
inline QJsonObject entry(const char* address, const char* type, const QJsonValue& value)
{
    QJsonObject o;
    o.insert(QStringLiteral("address"), QString::fromLatin1(address));
    o.insert(QStringLiteral("name"), QStringLiteral("x"));
    o.insert(QStringLiteral("type"), QString::fromLatin1(type));
    o.insert(QStringLiteral("value"), value);
    return o;
}

// A short write counts as failure, not just a file that cannot be opened.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
} // namespace ParamTools
