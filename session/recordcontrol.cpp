/*
 * Carries out a record command as a timed chain of writes: zeros to the page register, the action
 * code to the switch register, then zeros to the page register again before the result is
 * announced. Each step starts from the reply or timer of the one before, and the timers compare
 * the generation so that an ended run goes no further. A failure in the first two writes also
 * takes the closing page write. finishWith is the common exit for success, failure and a lost
 * link.
 */
#include "recordcontrol.h"

#include "catalog.h"
#include "metersession.h"
#include "recordtimes.h"
#include "rtuframe.h"
#include "statustimes.h"

#include <QTimer>

using namespace RecordTimes;

RecordControl::RecordControl(MeterSession* session) : Procedure(session, true, "记录控制进行中", "")
{
}

QString RecordControl::actionText() const
{
    // The constructor passes an empty action text, because the name depends on the action last
    // asked for.
    return actionName(m_action);
}

QString RecordControl::actionName(int action)
{
    // These codes are also the values start writes to the switch register; an unlisted one is
    // shown as its number.
    switch (action) {
    case 1: return translate("启动记录");
    case 0: return translate("停止记录");
    case 2: return translate("清空记录");
    default: return QString::number(action);
    }
}

bool RecordControl::start(int action)
{
    MeterSession* s = session();
    // Checked before m_action is set, so a second start cannot rename the action that is running.
    if (isRunning() || !s->recordStoreReady())
        return false;
    const RecordLayout layout = s->profile()->recordLayout();
    // Set before begin, because a refused claim builds its message there and actionText reads this
    // field.
    m_action = action;
    if (!begin())
        return false;
    m_failed = false;
    emit busyChanged(true);
    const QString name = actionName(action);
    const QString progressText = translate("正在%1…").arg(name);
    emit pageStatus(progressText);
    emit s->statusMessage(progressText, StatusTime::State);

    const quint16 switchRegister = layout.switchRegister;
    const int g = generation();
    // Shared by both writes and copied into their callbacks, since it must outlive start. It only
    // records the failure; the run ends after recControlFinish has sent its page write.
    auto fail = [this, g, name](const QString& error) {
        if (!current(g))
            return;
        m_failed = true;
        recControlFinish(translate("%1失败: %2").arg(name, error));
    };
    s->enqueueWrite(
        PageRegister, {0, 0},
        [this, g, action, name, switchRegister, fail](const QByteArray&) {
            // Noted without a generation check: the meter has acknowledged the page write even if
            // this run is over by now.
            session()->notePageSent(0);
            QTimer::singleShot(ControlPageMs, this, [this, g, action, name, switchRegister, fail] {
                if (!current(g))
                    return;
                // The action travels as a 32-bit value, so it fills two registers: action 1 is
                // sent as the number 1 over both words.
                session()->enqueueWrite(
                    switchRegister, uint32ToRegisters(quint32(action)),
                    [this, g, name](const QByteArray&) {
                        QTimer::singleShot(ControlSwitchMs, this, [this, g, name] {
                            if (current(g))
                                recControlFinish(translate("%1完成").arg(name));
                        });
                    },
                    fail);
            });
        },
        fail);
    return true;
}

void RecordControl::recControlFinish(const QString& message)
{
    const int g = generation();
    session()->enqueueWrite(
        PageRegister, {0, 0},
        [this, g, message](const QByteArray&) {
            session()->notePageSent(0);
            QTimer::singleShot(ControlReadBackMs, this, [this, g, message] {
                if (!current(g))
                    return;
                emit progress(0, 0);
                emit session()->statusMessage(message, StatusTime::Procedure);
                finishWith(m_failed ? Outcome::Failed : Outcome::Done, message);
                // Comes after finishWith, which releases the exclusive claim, so the refresh is
                // not asked for while this procedure still holds the link.
                session()->refreshSwitchState();
            });
        },
        [this, g, message](const QString&) {
            if (current(g))
                finishWith(Outcome::Failed, message);
        });
}

void RecordControl::finishWith(Outcome outcome, const QString& message)
{
    // The busy state and page text go out before end, whose finished signal may lead a listener to
    // start a new run; sent later, they would overwrite that run's own.
    emit busyChanged(false);
    emit pageStatus(message);
    end(outcome, message);
}

void RecordControl::abandon()
{
    // end ignores an idle procedure, but the signals sent before it do not, so without this check
    // a lost link would announce a failure of a command nobody gave.
    if (!isRunning())
        return;
    emit progress(0, 0);
    finishWith(Outcome::LinkLost, translate("%1失败: %2").arg(actionName(m_action), translate("连接已断开")));
}
