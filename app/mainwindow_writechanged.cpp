/*
 * Sends the edited parameters as one batch, after encoding them all and asking about ranges. A
 * text that can't be encoded stops the whole batch, while a refused range question drops only its
 * own row and is counted in skipped, which goes to the writer with the rows.
 */
#include "mainwindow.h"

#include "catalog.h"
#include "paramaccess.h"
#include "paramcodec.h"
#include "parampanel.h"
#include "paramwritechanged.h"
#include "statustimes.h"
#include "userprompt.h"

#include <QStatusBar>

// "写入已修改": every edited row in table order. Every text is checked before anything is
// sent, so that no question comes up while the writes run.
void MainWindow::onParamWriteChanged()
{
    if (!m_session->isOpen()) {
        UserPrompt::warning(this, translate("提示"), translate("请先连接仪表"));
        return;
    }
    const QVector<QPair<quint16, QString>> rows = m_paramPanel->editedRows();
    if (rows.isEmpty()) {
        statusBar()->showMessage(translate("没有已修改的参数"), StatusTime::Refused);
        return;
    }
    QStringList unparsed;
    QVector<QPair<quint16, QVector<quint16>>> queue;
    for (const auto& row : rows) {
        const RegisterDef def = ParamCodec::definition(m_session->profile(), row.first);
        const RegisterVector words = ParamCodec::encode(def, row.second);
        if (words.isEmpty())
            unparsed << QStringLiteral("%1: %2").arg(translate(def.name), row.second);
        else
            queue.append({row.first, words});
    }
    if (!unparsed.isEmpty()) {
        UserPrompt::warning(this, translate("输入错误"),
                            translate("以下参数的值无法解析, 未写入任何参数:\n%1").arg(unparsed.join(QLatin1Char('\n'))));
        return;
    }
    // The queue starts with one entry per edited row, since an unparsed row has already ended the
    // call.
    int skipped = 0;
    for (int i = 0; i < queue.size();) {
        const quint16 addr = queue[i].first;
        // The queue shrinks but rows does not, so i + skipped is the original index. With rows A,
        // B, C and B refused, i stays 1, skipped becomes 1, and rows[2] is C, as is queue[1].
        const QString text = rows[i + skipped].second;
        if (confirmParamRange(ParamCodec::definition(m_session->profile(), addr), text)) {
            ++i;
        } else {
            queue.remove(i);
            ++skipped;
        }
    }
    // The questions were modal: the link may have gone meanwhile.
    if (!m_session->isOpen())
        return;
    QVector<ParamWriteChanged::Row> writes;
    for (const auto& q : qAsConst(queue)) {
        const quint16 count = ParamCodec::isTwoWordType(ParamCodec::definition(m_session->profile(), q.first).type) ? 2 : 1;
        writes.append({q.first, q.second, count});
    }
    m_session->params()->writeChanged()->start(writes, skipped);
}

