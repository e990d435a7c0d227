/*
 * Saves the parameter table to a JSON file and loads such a file back into the table. Both
 * directions go by the current profile's parameter registers, with the register address as the key
 * and the model name and type as checks. A save takes what the panel holds for each register. A
 * load hands texts to the panel as edited values only, and the operator sends them to the meter in
 * a separate step.
 */
#include "mainwindow.h"

#include "catalog.h"
#include "exportpath.h"
#include "paramcodec.h"
#include "parampanel.h"
#include "rangerule.h"
#include "settingsfile.h"
#include "statustimes.h"
#include "userprompt.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStatusBar>

namespace {
// Pads to four hex digits, so address 26 reads 0x001a.
QString addressText(quint16 addr)
{
    return QStringLiteral("0x%1").arg(addr, 4, 16, QLatin1Char('0'));
}
} // namespace

void MainWindow::onParamSave()
{
    if (!m_session->profile())
        return;
    SettingsFile file;
    file.model = m_session->profile()->name();
    bool anyValue = false;
    const QVector<RegisterDef> regs = m_session->profile()->paramRegisters();
    for (const RegisterDef& def : regs) {
        SettingsFile::Entry e;
        e.address = def.address;
        e.name = def.name;
        e.type = def.type;
        // A register without a value still gets its entry, with hasValue false, so the file lists
        // the profile's whole parameter set; onParamLoad passes over such entries.
        e.hasValue = m_paramPanel->fileValue(def.address, &e.value);
        anyValue = anyValue || e.hasValue;
        file.settings.append(e);
    }
    if (!anyValue) {
        UserPrompt::warning(this, translate("提示"), translate("参数表里还没有数值, 请先「读取全部」"));
        return;
    }
    // "5120A/5128A" holds a slash, which no file name may.
    QString model = file.model;
    // Only this copy changes: file.model keeps the slash, because onParamLoad compares it with the
    // profile's name as it stands.
    model.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString name = QStringLiteral("params_%1_%2.json")
                             .arg(model, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = UserPrompt::saveFileName(this, translate("保存参数到文件"), defaultExportPath(name),
                                                  translate("参数文件 (*.json)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!file.save(path, &error)) {
        UserPrompt::warning(this, translate("保存失败"), translate("无法写入 %1:\n%2").arg(path, error));
        return;
    }
    statusBar()->showMessage(translate("参数已保存到 %1").arg(path), StatusTime::Finished);
}

void MainWindow::onParamLoad()
{
    if (!m_session->profile())
        return;
    const QString path = UserPrompt::openFileName(this, translate("从文件载入参数"), defaultExportPath(QString()),
                                                  translate("参数文件 (*.json)"));
    if (path.isEmpty())
        return;
    const QString title = translate("载入参数");
    SettingsFile file;
    QString error;
    if (!SettingsFile::load(path, &file, &error)) {
        UserPrompt::warning(this, title, translate("无法载入 %1:\n%2\n参数表未改变。").arg(path, error));
        return;
    }
    if (file.model != m_session->profile()->name()) {
        UserPrompt::warning(this, title,
                            translate("该文件是型号 %1 的参数, 当前型号是 %2, 未载入。").arg(file.model, m_session->profile()->name()));
        return;
    }
    // Everything is checked before the first row changes: a bad file changes nothing.
    const QVector<RegisterDef> regs = m_session->profile()->paramRegisters();
    // An address that occurs twice in the file is kept twice, passed on in file order and counted
    // twice in the closing message.
    QVector<QPair<quint16, QString>> values;
    int skipped = 0;
    for (int i = 0; i < file.settings.size(); ++i) {
        const SettingsFile::Entry& e = file.settings[i];
        const RegisterDef* def = nullptr;
        for (const RegisterDef& r : regs) {
            if (r.address == e.address) {
                def = &r;
                break;
            }
        }
        // The tests build on each other: def may be used only once the address was found, and the
        // value is parsed only when the types agree.
        QString problem;
        if (!def)
            problem = translate("第 %1 项: 地址 %2 不是 %3 的参数").arg(i + 1).arg(addressText(e.address), file.model);
        else if (def->type != e.type)
            problem = translate("第 %1 项: 地址 %2 的类型应为 %3, 文件里是 %4")
                          .arg(i + 1)
                          .arg(addressText(e.address), def->type, e.type);
        else if (e.hasValue && ParamCodec::encode(*def, e.value).isEmpty())
            problem = translate("第 %1 项: 无法解析值: %2").arg(i + 1).arg(e.value);
        if (!problem.isEmpty()) {
            UserPrompt::warning(this, title, translate("无法载入 %1:\n%2\n参数表未改变。").arg(path, problem));
            return;
        }
        // Such an entry has still had its address and type checked. It leaves its row alone and
        // counts neither as loaded nor as skipped.
        if (!e.hasValue)
            continue;
        // Tested after the checks above, so a command or counter entry with a bad value still
        // refuses the whole file.
        if (isCommandOrCounter(*def)) {
            ++skipped;
            continue;
        }
        values.append({e.address, e.value.trimmed()});
    }
    for (const auto& v : qAsConst(values))
        m_paramPanel->setEditedValue(v.first, v.second);
    // Of ten entries, two without a value and three commands or counters, this reports 5 loaded
    // and 3 skipped.
    statusBar()->showMessage(translate("已从 %1 载入 %2 行, 跳过命令和计数 %3 行; 点「写入已修改」写入仪表")
                                 .arg(QFileInfo(path).fileName())
                                 .arg(values.size())
                                 .arg(skipped),
                             StatusTime::Finished);
}
