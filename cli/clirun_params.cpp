/*
 * Reads, prints, saves and writes a meter's settings for the params command. runParams picks the
 * path from the first word. get and save share paramsGet, which reads one setting at a time:
 * m_paramStep starts a read, and the read's callback calls m_paramStep again until the list is
 * done. set and load each build a list of definition and text pairs and hand it to writeParams,
 * which checks the whole list before the first write. The replies arrive through callbacks and
 * signals, so the outcome is reported from there by finish.
 */
#include "clirun.h"

#include "catalog.h"
#include "clioutput.h"
#include "metersession.h"
#include "paramaccess.h"
#include "paramcodec.h"
#include "paramwritechanged.h"
#include "procedure.h"
#include "rangerule.h"
#include "settingsfile.h"

#include <QTextStream>
#include <memory>

namespace {

// The read length and the write rows both use this count, so they agree on how many registers a
// setting spans.
quint16 wordCount(const RegisterDef& def)
{
    return ParamCodec::isTwoWordType(def.type) ? 2 : 1;
}

// Pads to four hexadecimal digits: 66 becomes 0x0042. paramsLoad passes the result back to
// findParam, which needs the 0x prefix to read it as hexadecimal.
QString hexAddress(quint16 addr)
{
    return QStringLiteral("0x%1").arg(addr, 4, 16, QLatin1Char('0'));
}

// A setting named on the command line: its address (0x0042 or 66) or its name, Chinese or
// as the catalog translates it, in any letter case.
int findParam(const QVector<RegisterDef>& defs, const QString& key)
{
    // ok also chooses the kind of match below. "0x0042" and "66" both parse to 66 and are compared
    // with addresses only; a key that is no number is compared with names only.
    bool ok = false;
    const uint addr = key.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? key.mid(2).toUInt(&ok, 16)
                                                                                : key.toUInt(&ok, 10);
    for (int i = 0; i < defs.size(); ++i) {
        const RegisterDef& d = defs.at(i);
        // The definition's own name must match exactly; only the translated one ignores case. The
        // first match wins.
        if (ok ? d.address == addr
               : (d.name == key || translate(d.name).compare(key, Qt::CaseInsensitive) == 0))
            return i;
    }
    return -1;
}

} // namespace

// Without keys it returns every setting. Otherwise the order of the keys is kept and a repeated
// key is read twice. One unknown key discards the whole selection and fills error.
QVector<RegisterDef> CliRun::selectParams(const QStringList& keys, QString* error) const
{
    const QVector<RegisterDef> all = m_profile->paramRegisters();
    if (keys.isEmpty())
        return all;
    QVector<RegisterDef> chosen;
    for (const QString& key : keys) {
        const int i = findParam(all, key);
        if (i < 0) {
            *error = QStringLiteral("params: %1 has no setting \"%2\"").arg(m_profile->name(), key);
            return {};
        }
        chosen << all.at(i);
    }
    return chosen;
}

void CliRun::runParams()
{
    const QString verb = m_options.words.value(0);
    QString error;
    if (verb == QLatin1String("get")) {
        const QVector<RegisterDef> defs = selectParams(m_options.words.mid(1), &error);
        // The error text is the test for failure, because an empty list alone could also come from
        // a profile without settings.
        if (!error.isEmpty()) {
            finish(CliExit::Usage, error);
            return;
        }
        paramsGet(defs, false);
    } else if (verb == QLatin1String("save")) {
        paramsGet(m_profile->paramRegisters(), true);
    } else if (verb == QLatin1String("set")) {
        // Whatever is not get, save or set falls through to load below, so a new verb needs its
        // own test ahead of the last else.
        paramsSet();
    } else {
        paramsLoad();
    }
}

// Reads the settings one after the other (each waits its turn behind polling); prints them,
// or saves them as a settings file.
void CliRun::paramsGet(const QVector<RegisterDef>& defs, bool toFile)
{
    struct State
    {
        QVector<RegisterDef> defs;
        int next = 0;
        int failed = 0;
        SettingsFile file;
    };
    // Shared by the step and the read callbacks, which run after this function has returned.
    auto state = std::make_shared<State>();
    state->defs = defs;
    state->file.model = m_profile->name();
    const QStringList headers{translate("地址"), translate("名称"), translate("值"), translate("单位")};
    if (!toFile && m_options.csv)
        *m_out << csvLine(headers) << '\n';

    // A member, not a closure that holds itself: that would never be freed.
    m_paramStep = [this, state, toFile, headers] {
        // Ends the chain when the run was finished while a read was still under way.
        if (m_finished)
            return;
        if (state->next >= state->defs.size()) {
            if (toFile) {
                QString error;
                // Saved even when some reads failed; those settings stand in the file as entries
                // without a value.
                if (!state->file.save(m_options.words.value(1), &error)) {
                    finish(CliExit::Usage, error);
                    return;
                }
            }
            const int total = int(state->defs.size());
            // Without total > 0 an empty list would count as a failure, since 0 equals 0. Of ten
            // settings, ten failures give Link, three give Partial and none gives Ok.
            if (state->failed == total && total > 0)
                finish(CliExit::Link, translate("参数读取失败"));
            else if (state->failed > 0)
                finish(CliExit::Partial, translate("%1 项读取失败").arg(state->failed));
            else
                finish(CliExit::Ok, toFile ? translate("已保存到 %1").arg(m_options.words.value(1)) : QString());
            return;
        }
        const RegisterDef def = state->defs.at(state->next++);
        if (toFile)
            progress(state->next, int(state->defs.size()));
        // The read callback only reports success or failure; the words themselves come through the
        // valueRead signal. They are caught here, which relies on the signal arriving before the
        // callback.
        auto words = std::make_shared<RegisterVector>();
        auto conn = std::make_shared<QMetaObject::Connection>();
        *conn = connect(m_session->params(), &ParamAccess::valueRead, this,
                        [words, addr = def.address](quint16 a, const RegisterVector& w) {
                            // Other reads can be announced through the same signal, so only the
                            // address asked for is taken.
                            if (a == addr)
                                *words = w;
                        });
        m_session->params()->read(def.address, wordCount(def), [this, state, def, words, conn, toFile, headers](const QString& failure) {
            // Each setting makes its own connection; left in place, they would pile up and be
            // called for every later read.
            disconnect(*conn);
            SettingsFile::Entry entry;
            entry.address = def.address;
            entry.name = def.name;
            entry.type = def.type;
            QString value;
            if (failure.isEmpty()) {
                // format gives the text for printing, exactText the one for the file, which load
                // later hands to the encoder.
                value = ParamCodec::format(def, *words);
                entry.hasValue = true;
                entry.value = ParamCodec::exactText(def, *words);
            } else {
                ++state->failed;
                say(QStringLiteral("%1 %2: %3").arg(hexAddress(def.address), translate(def.name), failure));
            }
            if (toFile) {
                state->file.settings << entry;
            } else if (failure.isEmpty()) {
                const QStringList row{hexAddress(def.address), translate(def.name), value, def.unit};
                if (m_options.csv)
                    *m_out << csvLine(row) << '\n';
                else if (m_options.json || !m_terminal)
                    *m_out << jsonRowLine(headers, row) << '\n';
                else
                    *m_out << row.join(QStringLiteral("  ")) << '\n';
                // Flushed for each setting, so a reader on a pipe sees it before the next read is
                // answered.
                m_out->flush();
            }
            m_paramStep();
        });
    };
    m_paramStep();
}

void CliRun::paramsSet()
{
    const QVector<RegisterDef> all = m_profile->paramRegisters();
    QVector<QPair<RegisterDef, QString>> values;
    for (int i = 1; i < m_options.words.size(); ++i) {
        const QString& w = m_options.words.at(i);
        // Splits at the first equals sign: "0x0042=5" gives the key 0x0042 and the value 5, and a
        // value may itself contain an equals sign.
        const int eq = w.indexOf(QLatin1Char('='));
        const QString key = w.left(eq).trimmed();
        const QString value = w.mid(eq + 1).trimmed();
        const int index = findParam(all, key);
        // An unknown key ends the command before any value is written, even when the earlier keys
        // were good.
        if (index < 0) {
            finish(CliExit::Usage, QStringLiteral("params set: %1 has no setting \"%2\"").arg(m_profile->name(), key));
            return;
        }
        values.append({all.at(index), value});
    }
    writeParams(values);
}

void CliRun::paramsLoad()
{
    const QString path = m_options.words.value(1);
    SettingsFile file;
    QString error;
    if (!SettingsFile::load(path, &file, &error)) {
        finish(CliExit::Usage, error);
        return;
    }
    // Settings of another model are refused outright; --force is not consulted here.
    if (file.model != m_profile->name()) {
        finish(CliExit::Refused, translate("该文件是型号 %1 的参数, 当前型号是 %2, 未载入。").arg(file.model, m_profile->name()));
        return;
    }
    const QVector<RegisterDef> all = m_profile->paramRegisters();
    QVector<QPair<RegisterDef, QString>> values;
    for (const SettingsFile::Entry& e : file.settings) {
        // Matched by address, so the names in the file play no part.
        const int index = findParam(all, hexAddress(e.address));
        // Passed over without a message: addresses this profile lacks, entries whose read failed
        // on saving, read-only settings, and commands or counters.
        if (index < 0 || !e.hasValue || !all.at(index).writable || isCommandOrCounter(all.at(index)))
            continue;
        values.append({all.at(index), e.value});
    }
    // The list is already filtered, so what is shown is what --write would hand to writeParams.
    if (!m_options.write) {
        for (const auto& v : values)
            *m_out << hexAddress(v.first.address) << "  " << translate(v.first.name) << "  " << v.second << '\n';
        finish(CliExit::Ok, translate("%1 项 (写入: --write)").arg(values.size()));
        return;
    }
    writeParams(values);
}

// Checks every value first (type, range), then writes them as "写入已修改" does: in order,
// each read back after its write.
void CliRun::writeParams(const QVector<QPair<RegisterDef, QString>>& values)
{
    QVector<ParamWriteChanged::Row> rows;
    for (const auto& v : values) {
        const RegisterDef& def = v.first;
        if (!def.writable) {
            finish(CliExit::Usage, translate("%1 为只读参数").arg(translate(def.name)));
            return;
        }
        // An empty result means that the text does not fit the setting's type. --force does not
        // get past this check, only past the range check below.
        const RegisterVector words = ParamCodec::encode(def, v.second);
        if (words.isEmpty()) {
            finish(CliExit::Usage, translate("输入值无效: %1").arg(QStringLiteral("%1=%2").arg(translate(def.name), v.second)));
            return;
        }
        const RangeRule rule = parseRangeRule(def.range);
        bool ok = false;
        const double number = v.second.toDouble(&ok);
        // A setting with a range also refuses text that is no plain number. Without a range the
        // number is not looked at.
        if (!m_options.force && !rule.isEmpty() && (!ok || !rule.allows(number))) {
            finish(CliExit::Refused, translate("%1 超出范围 %2").arg(QStringLiteral("%1=%2").arg(translate(def.name), v.second), def.range) +
                                         QStringLiteral(" (--force)"));
            return;
        }
        rows.append({def.address, words, wordCount(def)});
    }
    ParamWriteChanged* writer = m_session->params()->writeChanged();
    auto written = std::make_shared<int>(0);
    connect(m_session->params(), &ParamAccess::written, this, [written] { ++*written; });
    const int total = int(rows.size());
    // A lost link takes precedence over the count. Otherwise, of five values, five written give
    // Ok, two give Partial and none gives Refused.
    connect(writer, &Procedure::finished, this, [this, written, total](Procedure::Outcome outcome, const QString& message) {
        if (outcome == Procedure::Outcome::LinkLost)
            finish(CliExit::Link, message);
        else if (*written == total)
            finish(CliExit::Ok, message);
        else
            finish(*written == 0 ? CliExit::Refused : CliExit::Partial, message);
    });
    if (!writer->start(rows, 0))
        finish(CliExit::Refused, translate("写入失败"));
}
