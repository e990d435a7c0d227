/*
 * Carries out the info, logging, harmonics and records commands once the meter is connected. info
 * prints the fields gathered while connecting; the others start a procedure of the session, return
 * to the event loop and finish in its finished handler. The handlers are connected before the
 * start, so an early signal is not missed. Harmonics and records end in a workbook at
 * m_options.out, and each outcome is turned into an exit code through finish().
 */
#include "clirun.h"

#include "catalog.h"
#include "metersession.h"
#include "procedure.h"
#include "recordcontrol.h"
#include "harmonicread.h"
#include "harmonicworkbook.h"
#include "recordread.h"
#include "runinfosheet.h"
#include "xlsxworkbook.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

void CliRun::runInfo()
{
    // The JSON object sorts its keys, and a repeated field name keeps its last value; the text
    // form below keeps the order and every entry.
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
        // The widest name must be known before the first line is printed. With names of 4 and 10
        // characters both are padded to 10, and the values start in column 13.
        int width = 0;
        for (const auto& f : m_info)
            width = qMax(width, f.first.size());
        for (const auto& f : m_info)
            *m_out << f.first.leftJustified(width) << "  " << f.second << '\n';
    }
    // The fields are printed either way, but a mismatch still gives the refused code. --force has
    // no effect on this command.
    if (!m_mismatch.isEmpty()) {
        finish(CliExit::Refused, m_mismatch);
        return;
    }
    finish(CliExit::Ok);
}

void CliRun::runLogging()
{
    const QString word = m_options.words.value(0);
    // start gives 1 and stop gives 0. Anything else, a missing word included, gives 2, the action
    // that needs the confirmation below.
    const int action = word == QLatin1String("start") ? 1 : word == QLatin1String("stop") ? 0 : 2;
    if (!m_profile->recordLayout().supported) {
        finish(CliExit::Refused, translate("当前型号不支持仪表内部存储数据"));
        return;
    }
    if (action == 2 && !m_options.yes) {
        // With stdin piped or closed nobody can answer, so the run ends instead of waiting, and
        // --yes is required.
        if (isatty(STDIN_FILENO) != 1) {
            finish(CliExit::Usage, translate("将删除仪表内部存储的全部记录数据。") +
                                       QStringLiteral(" (--yes)"));
            return;
        }
        // The question goes to stderr, so redirected stdout neither hides it nor receives it.
        std::fputs((translate("将删除仪表内部存储的全部记录数据。") + QStringLiteral(" [y/N] ")).toUtf8().constData(),
                   stderr);
        std::fflush(stderr);
        char answer[16] = {0};
        // The default is no: end of input, a bare Enter or any first character other than y or Y
        // cancels. fgets blocks the event loop, so no link events or timers are handled until the
        // answer comes.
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
    // A false return ends the run here. Had the handler already finished it, this call would
    // change nothing.
    if (!control->start(action))
        finish(CliExit::Refused, translate("%1失败").arg(RecordControl::actionName(action)));
}

void CliRun::runHarmonics()
{
    const QVector<HarmonicLayout> layouts = m_profile->harmonicRegisters();
    if (layouts.isEmpty()) {
        finish(CliExit::Refused, translate("当前型号不支持谐波"));
        return;
    }
    // --unit counts from 1 and the layouts from 0: --unit 2 reads index 1, and an unset unit reads
    // index 0. With two layouts, --unit 3 gives index 2 and is refused.
    const int unit = m_options.unit > 0 ? m_options.unit - 1 : 0;
    if (unit >= layouts.size()) {
        finish(CliExit::Usage, QStringLiteral("--unit: %1 has %2 unit(s)").arg(m_profile->name()).arg(layouts.size()));
        return;
    }
    HarmonicRead* read = m_session->harmonicRead();
    connect(read, &Procedure::finished, this, [this, read](Procedure::Outcome outcome, const QString& message) {
        // Nothing is written unless the read completed, so a failed read leaves an existing file
        // at the output path untouched by this code.
        if (outcome != Procedure::Outcome::Done) {
            finish(outcome == Procedure::Outcome::LinkLost ? CliExit::Link : CliExit::Refused, message);
            return;
        }
        const HarmonicResult result = read->result();
        QVector<XlsxTable> tables = harmonicWorkbookTables(result);
        appendRunInfoSheet(tables, m_options.runInfo);
        const ExportError written = writeXlsxWorkbook(m_options.out, tables);
        if (!written.ok()) {
            finish(CliExit::Usage, written.message());
            return;
        }
        finish(CliExit::Ok, translate("已导出谐波数据到 %1").arg(m_options.out));
    });
    // The session's reason is preferred; the general text covers the case where it has none.
    if (!read->start(unit))
        finish(CliExit::Refused, m_session->refusalFor(read).isEmpty() ? translate("读取谐波") + QStringLiteral(": ") + translate("失败")
                                                                         : m_session->refusalFor(read));
}

void CliRun::runRecords()
{
    if (!m_profile->recordLayout().supported) {
        finish(CliExit::Refused, translate("当前型号不支持读取仪表内部存储数据"));
        return;
    }
    // A read while the meter logs sees records being overwritten: the window refuses it too.
    connect(m_session, &MeterSession::switchState, this, [this](int state) {
        // The switch state may be reported more than once, and only the first report may start the
        // read. Any state other than 1 lets it begin.
        if (m_finished || m_recordsStarted)
            return;
        if (state == 1) {
            finish(CliExit::Refused, translate("仪表正在记录数据, 此时无法读取存储记录 —— 请先点「停止」, 再点「读取数据」。"));
            return;
        }
        m_recordsStarted = true;
        startRecordRead();
    });
    // Asked for only after the handler is connected, since its answer is what starts the read.
    m_session->refreshSwitchState();
}

void CliRun::startRecordRead()
{
    RecordRead* read = m_session->recordRead();
    // Sets up the table's columns from the fields before records are added to it.
    connect(read, &RecordRead::readBegun, this, [this](const QVector<RecordField>& fields) { m_records.begin(fields); });
    connect(read, &RecordRead::recordDecoded, this, [this](int page, int sequence, const QVector<double>& values, RecordStatus status, int index) {
        m_records.add(page, sequence, values, status, index);
    });
    connect(read, &RecordRead::progress, this, &CliRun::progress);
    connect(read, &Procedure::finished, this, [this](Procedure::Outcome outcome, const QString& message) {
        // Runs for every outcome, so the records received before a lost link or a failure are
        // still saved. Sorting has to come before the table is built, or the sheet would keep the
        // order of arrival.
        m_records.sortBySequence();
        const XlsxTable table = m_records.workbookTable();
        QVector<XlsxTable> tables{table};
        appendRunInfoSheet(tables, m_options.runInfo);
        const ExportError written = writeXlsxWorkbook(m_options.out, tables);
        // A file that cannot be written decides the exit code, whatever the outcome of the read.
        if (!written.ok()) {
            finish(CliExit::Usage, written.message());
            return;
        }
        const QString done = translate("已导出 %1 条到 %2").arg(table.rowCount).arg(m_options.out);
        // A read that completed still exits as partial if even one record has a bad checksum; the
        // records stay in the table and are part of the exported count.
        const int bad = m_records.countOf(RecordChecksumBad);
        if (outcome == Procedure::Outcome::LinkLost)
            finish(CliExit::Link, message + QStringLiteral("; ") + done);
        else if (outcome != Procedure::Outcome::Done)
            finish(CliExit::Partial, message + QStringLiteral("; ") + done);
        else if (bad > 0)
            finish(CliExit::Partial, message + QStringLiteral("; ") + done);
        else
            finish(CliExit::Ok, message + QStringLiteral("; ") + done);
    });
    if (!read->start(m_options.harmonics))
        finish(CliExit::Refused, m_session->refusalFor(read));
}
