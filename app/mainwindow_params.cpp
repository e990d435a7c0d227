#include "mainwindow.h"

#include "catalog.h"
#include "linkrules.h"
#include "paramcodec.h"
#include "parampanel.h"
#include "rangerule.h"
#include "rtuframe.h"
#include "statustimes.h"
#include "userprompt.h"

#include <QStatusBar>
#include <QTimer>

namespace {
constexpr int kReadBackDelayMs = 500;
// Rows of "读取全部" that may time out one after the other before the meter counts as
// silent and the rest are not queued (each costs the link's full time-out).
constexpr int kReadAllTimeoutLimit = 2;

QString paramType(const std::shared_ptr<DeviceProfile>& profile, quint16 addr)
{
    return ParamCodec::definition(profile, addr).type;
}
} // namespace

void MainWindow::onParamRead(ushort addr)
{
    if (!currentLink()->isOpen())
        return;
    // "读取全部" runs its rows as one procedure, started when the panel has named them all.
    if (m_readAll.collecting) {
        m_readAll.queue.append(addr);
        return;
    }
    readParam(addr, [this, addr](const QString& failure) {
        if (failure.isEmpty())
            return;
        // Polling runs whenever connected, so the pipeline would stay silent: say it here.
        statusBar()->showMessage(translate("[%1] 参数 0x%2 读取失败: %3")
                                     .arg(currentLink()->endpoint())
                                     .arg(addr, 4, 16, QLatin1Char('0'))
                                     .arg(failure),
                                 StatusTime::Failure);
    });
}

void MainWindow::readParam(quint16 addr, std::function<void(const QString&)> done)
{
    const QString type = paramType(m_profile, addr);
    const quint16 count = ParamCodec::isTwoWordType(type) ? 2 : 1;
    enqueueRead(
        addr, count,
        [this, addr, done](const QByteArray& reply) {
            const RegisterVector regs = decodeRegisters(reply);
            const RegisterDef def = ParamCodec::definition(m_profile, addr);
            // A short reply must not show a value made up of words that never came.
            if (regs.size() < (ParamCodec::isTwoWordType(def.type) ? 2 : 1)) {
                const QString reason = translate("应答数据不足");
                m_paramPanel->setReadFailed(addr, reason);
                done(reason);
                return;
            }
            m_paramPanel->setValue(addr, ParamCodec::format(def, regs), ParamCodec::exactText(def, regs));
            done(QString());
        },
        [this, addr, done](const QString& reason) {
            m_paramPanel->setReadFailed(addr, reason);
            done(reason);
        });
}

void MainWindow::onParamReadAllStarted()
{
    m_readAll.running = false;
    ++m_readAll.generation;
    m_readAll.collecting = true;
    m_readAll.queue.clear();
    m_readAll.next = 0;
    m_readAll.read = 0;
    m_readAll.failed = 0;
    m_readAll.timeoutsInRow = 0;
}

void MainWindow::onParamReadAllQueued()
{
    m_readAll.collecting = false;
    if (m_readAll.queue.isEmpty())
        return;
    m_readAll.running = true;
    statusBar()->showMessage(translate("读取全部参数..."));
    readAllNext();
}

void MainWindow::readAllNext()
{
    if (m_readAll.next >= m_readAll.queue.size()) {
        endReadAll(translate("读取全部完成: 成功 %1 行, 失败 %2 行"));
        return;
    }
    if (!currentLink()->isOpen()) {
        endReadAll(translate("连接已断开, 读取全部中止: 成功 %1 行, 失败 %2 行, 未读 %3 行"));
        return;
    }
    if (m_readAll.timeoutsInRow >= kReadAllTimeoutLimit) {
        endReadAll(translate("仪表无响应, 读取全部已停止: 成功 %1 行, 失败 %2 行, 未读 %3 行"));
        return;
    }
    const quint16 addr = m_readAll.queue[m_readAll.next++];
    const int generation = m_readAll.generation;
    readParam(addr, [this, generation](const QString& failure) {
        if (generation != m_readAll.generation)
            return;
        if (failure.isEmpty()) {
            ++m_readAll.read;
            m_readAll.timeoutsInRow = 0;
        } else {
            ++m_readAll.failed;
            m_readAll.timeoutsInRow = failure == LinkText::timeout() ? m_readAll.timeoutsInRow + 1 : 0;
        }
        readAllNext();
    });
}

void MainWindow::onParamWrite(ushort addr, QString valueStr)
{
    if (!currentLink()->isOpen())
        return;
    const RegisterDef def = ParamCodec::definition(m_profile, addr);
    const RegisterVector words = ParamCodec::encode(def, valueStr);
    if (words.isEmpty()) {
        UserPrompt::warning(this, translate("输入错误"), ParamCodec::refusal(def, valueStr));
        return;
    }
    if (!confirmParamRange(def, valueStr))
        return;
    enqueueWrite(
        addr, words,
        [this, addr](const QByteArray&) {
            m_paramPanel->setWritten(addr);
            statusBar()->showMessage(
                translate("参数 0x%1 写入成功").arg(addr, 4, 16, QLatin1Char('0')), StatusTime::Refused);
            QTimer::singleShot(kReadBackDelayMs, this, [this, addr] { onParamRead(addr); });
        },
        ErrorHandler());
}

void MainWindow::endReadAll(const QString& format)
{
    if (!m_readAll.running)
        return;
    m_readAll.running = false;
    ++m_readAll.generation;
    const int unread = m_readAll.queue.size() - m_readAll.read - m_readAll.failed;
    QString text = format.arg(m_readAll.read).arg(m_readAll.failed);
    if (format.contains(QLatin1String("%3")))
        text = text.arg(unread);
    statusBar()->showMessage(text, StatusTime::Procedure);
}

bool MainWindow::confirmParamRange(const RegisterDef& def, const QString& valueStr)
{
    // The text has parsed as the register's type, so it reads as a number here too.
    const double value = ParamCodec::numericValue(def, valueStr);
    // A value the words hold but the type reads back otherwise (40000 in a signed
    // register comes back as -25536) is asked about with the type's own range.
    if (!ParamCodec::withinTypeRange(def, value)) {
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
    p.defaultButton = 1;
    p.escapeButton = 1;
    return p;
}
