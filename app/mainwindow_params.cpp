#include "mainwindow.h"

#include "catalog.h"
#include "parampanel.h"
#include "rtuframe.h"
#include "statustimes.h"
#include "userprompt.h"

#include <QStatusBar>
#include <QTimer>
#include <cmath>

namespace {
constexpr int kReadBackDelayMs = 500;

// An address the settings list does not know is taken as a float.
QString paramType(const std::shared_ptr<DeviceProfile>& profile, quint16 addr)
{
    if (profile) {
        const QVector<RegisterDef> regs = profile->paramRegisters();
        for (const RegisterDef& r : regs) {
            if (r.address == addr)
                return r.type;
        }
    }
    return QStringLiteral("float");
}

bool isTwoWordType(const QString& type)
{
    return type == QLatin1String("float") || type == QLatin1String("ulong");
}

QString formatParam(const QString& type, const RegisterVector& regs)
{
    if (type == QLatin1String("float"))
        return QString::number(double(registerFloat(regs, 0)), 'g', 6);
    if (type == QLatin1String("ulong"))
        return QString::number(registerUInt32(regs, 0));
    return QString::number(qint16(registerWord(regs, 0)));
}

// Empty result when the text does not parse as the register's type.
RegisterVector encodeParam(const QString& type, const QString& valueStr)
{
    const QString text = valueStr.trimmed();
    bool ok = false;
    if (type == QLatin1String("float")) {
        const float v = text.toFloat(&ok);
        // A NaN or infinite setting is nothing an operator means to send to a meter.
        if (!ok || !std::isfinite(v))
            return {};
        return floatToRegisters(v);
    }
    if (type == QLatin1String("ulong")) {
        if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')))
            return {};
        const quint32 v = text.toUInt(&ok, 10);
        return ok ? uint32ToRegisters(v) : RegisterVector();
    }
    const qint32 v = text.toInt(&ok, 10);
    return ok ? wordToRegisters(quint16(quint32(v) & 0xFFFFu)) : RegisterVector();
}
} // namespace

void MainWindow::onParamRead(ushort addr)
{
    if (!currentLink()->isOpen())
        return;
    const QString type = paramType(m_profile, addr);
    const quint16 count = isTwoWordType(type) ? 2 : 1;
    enqueueRead(
        addr, count,
        [this, addr](const QByteArray& reply) {
            const RegisterVector regs = decodeRegisters(reply);
            const QString type = paramType(m_profile, addr);
            // A short reply must not show a value made up of words that never came.
            if (regs.size() < (isTwoWordType(type) ? 2 : 1))
                return;
            m_paramPanel->setValue(addr, formatParam(type, regs));
        },
        ErrorHandler());
}

void MainWindow::onParamWrite(ushort addr, QString valueStr)
{
    if (!currentLink()->isOpen())
        return;
    const RegisterVector words = encodeParam(paramType(m_profile, addr), valueStr);
    if (words.isEmpty()) {
        UserPrompt::warning(this, translate("输入错误"), translate("无法解析值: %1").arg(valueStr));
        return;
    }
    enqueueWrite(
        addr, words,
        [this, addr](const QByteArray&) {
            statusBar()->showMessage(
                translate("参数 0x%1 写入成功").arg(addr, 4, 16, QLatin1Char('0')), StatusTime::Refused);
            QTimer::singleShot(kReadBackDelayMs, this, [this, addr] { onParamRead(addr); });
        },
        ErrorHandler());
}
