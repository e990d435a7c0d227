#include "clirun.h"

#include "catalog.h"
#include "metersession.h"
#include "procedure.h"
#include "recordcontrol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

void CliRun::runInfo()
{
    if (m_options.json) {
        QJsonObject fields;
        for (const auto& f : m_info)
            fields.insert(f.first, f.second);
        QJsonObject o;
        o.insert(QStringLiteral("model"), m_profile->name());
        o.insert(QStringLiteral("info"), fields);
        o.insert(QStringLiteral("modelMatches"), m_mismatch.isEmpty());
        if (!m_mismatch.isEmpty())
            o.insert(QStringLiteral("mismatch"), m_mismatch);
        *m_out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) << '\n';
    } else {
        int width = 0;
        for (const auto& f : m_info)
            width = qMax(width, f.first.size());
        for (const auto& f : m_info)
            *m_out << f.first.leftJustified(width) << "  " << f.second << '\n';
    }
    if (!m_mismatch.isEmpty()) {
        finish(CliExit::Refused, m_mismatch);
        return;
    }
    finish(CliExit::Ok);
}

void CliRun::runLogging()
{
    const QString word = m_options.words.value(0);
    const int action = word == QLatin1String("start") ? 1 : word == QLatin1String("stop") ? 0 : 2;
    if (!m_profile->recordLayout().supported) {
        finish(CliExit::Refused, translate("当前型号不支持仪表内部存储数据"));
        return;
    }
    if (action == 2 && !m_options.yes) {
        if (isatty(STDIN_FILENO) != 1) {
            finish(CliExit::Usage, translate("将删除仪表内部存储的全部记录数据。") +
                                       QStringLiteral(" (--yes)"));
            return;
        }
        std::fputs((translate("将删除仪表内部存储的全部记录数据。") + QStringLiteral(" [y/N] ")).toUtf8().constData(),
                   stderr);
        std::fflush(stderr);
        char answer[16] = {0};
        if (!std::fgets(answer, sizeof answer, stdin) || (answer[0] != 'y' && answer[0] != 'Y')) {
            finish(CliExit::Usage, translate("已取消"));
            return;
        }
    }
    RecordControl* control = m_session->recordControl();
    connect(control, &Procedure::finished, this, [this](Procedure::Outcome outcome, const QString& message) {
        finish(outcome == Procedure::Outcome::Done ? CliExit::Ok
               : outcome == Procedure::Outcome::LinkLost ? CliExit::Link
                                                          : CliExit::Refused,
               message);
    });
    if (!control->start(action))
        finish(CliExit::Refused, translate("%1失败").arg(RecordControl::actionName(action)));
}

void CliRun::runHarmonics()
{
    finish(CliExit::Usage, QStringLiteral("harmonics: not available in this build"));
}

void CliRun::runRecords()
{
    finish(CliExit::Usage, QStringLiteral("records: not available in this build"));
}
