/*
 * Carries the parameter page's reads and writes to the session and brings read values back to the
 * panel as text. A single read goes straight out, while a read of everything is first collected:
 * between onParamReadAllStarted and onParamReadAllQueued, onParamRead only adds to m_readAllQueue.
 * A write is encoded, then checked against its ranges, and goes out only if it fits or the
 * operator insists.
 */
#include "mainwindow.h"

#include "catalog.h"
#include "paramaccess.h"
#include "paramreadall.h"
#include "paramcodec.h"
#include "parampanel.h"
#include "rangerule.h"
#include "userprompt.h"


namespace {
QString paramType(const std::shared_ptr<DeviceProfile>& profile, quint16 addr)
{
    return ParamCodec::definition(profile, addr).type;
}

// Reads and writes both take their length from here, so a two-word value is never requested or
// written by halves.
quint16 registerCount(const std::shared_ptr<DeviceProfile>& profile, quint16 addr)
{
    return ParamCodec::isTwoWordType(paramType(profile, addr)) ? 2 : 1;
}
} // namespace

void MainWindow::onParamRead(ushort addr)
{
    // This also holds while collecting: with the link closed nothing is queued, and
    // onParamReadAllQueued then starts nothing.
    if (!m_session->isOpen())
        return;
    const quint16 count = registerCount(m_session->profile(), addr);
    // "读取全部" runs its rows as one procedure, started when the panel has named them all.
    if (m_readAllCollecting) {
        m_readAllQueue.append({addr, count});
        return;
    }
    m_session->params()->readOne(addr, count);
}

void MainWindow::onParamValueRead(quint16 addr, const RegisterVector& words)
{
    const RegisterDef def = ParamCodec::definition(m_session->profile(), addr);
    m_paramPanel->setValue(addr, ParamCodec::format(def, words), ParamCodec::exactText(def, words));
}

void MainWindow::onParamReadAllStarted()
{
    m_readAllCollecting = true;
    m_readAllQueue.clear();
}

void MainWindow::onParamReadAllQueued()
{
    // Cleared before the empty check, or a collection that named no rows would leave later single
    // reads stuck in the queue.
    m_readAllCollecting = false;
    if (m_readAllQueue.isEmpty())
        return;
    m_session->params()->readAll()->start(m_readAllQueue);
    m_readAllQueue.clear();
}

void MainWindow::onParamWrite(ushort addr, QString valueStr)
{
    if (!m_session->isOpen())
        return;
    const RegisterDef def = ParamCodec::definition(m_session->profile(), addr);
    const RegisterVector words = ParamCodec::encode(def, valueStr);
    if (words.isEmpty()) {
        UserPrompt::warning(this, translate("输入错误"), ParamCodec::refusal(def, valueStr));
        return;
    }
    if (!confirmParamRange(def, valueStr))
        return;
    m_session->params()->writeOne(addr, words, registerCount(m_session->profile(), addr));
}

// Returns true when the write may go ahead. Answer 0 is the first button of paramRangePrompt, so
// the order of the buttons there matters here.
bool MainWindow::confirmParamRange(const RegisterDef& def, const QString& valueStr)
{
    // The text has parsed as the register's type, so it reads as a number here too.
    const double value = ParamCodec::numericValue(def, valueStr);
    // A value the words hold but the type reads back otherwise (40000 in a signed
    // register comes back as -25536) is asked about with the type's own range.
    if (!ParamCodec::withinTypeRange(def, value)) {
        // The prompt prints def.range, so a copy carries the type's range in place of the
        // register's own.
        RegisterDef typed = def;
        typed.range = ParamCodec::typeRangeText(def);
        return UserPrompt::ask(this, paramRangePrompt(typed, valueStr)) == 0;
    }
    if (parseRangeRule(def.range).allows(value))
        return true;
    return UserPrompt::ask(this, paramRangePrompt(def, valueStr)) == 0;
}

UserPrompt::Prompt MainWindow::paramRangePrompt(const RegisterDef& def, const QString& valueStr)
{
    UserPrompt::Prompt p;
    p.icon = QMessageBox::Warning;
    p.title = translate("超出取值范围");
    p.text = translate("「%1」的值 %2 不在取值范围 %3 之内。")
                 .arg(translate(def.name), valueStr.trimmed(), translate(def.range));
    p.informativeText = translate("仪表可能拒绝或误用这个值。仍要写入吗?");
    p.buttons = {{translate("仍然写入"), QMessageBox::Yes, QMessageBox::YesRole},
                 {translate("不写入"), QMessageBox::No, QMessageBox::NoRole}};
    // Index 1 is the button that does not write, so neither the default answer nor Esc sends the
    // value.
    p.defaultButton = 1;
    p.escapeButton = 1;
    return p;
}
