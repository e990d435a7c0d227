#include "mainwindow.h"

#include "catalog.h"
#include "linkrules.h"
#include "paramcodec.h"
#include "parampanel.h"
#include "statustimes.h"
#include "userprompt.h"

#include <QStatusBar>
#include <QTimer>

namespace {
// As after a single write: the meter is given this long before the row is read back.
constexpr int kReadBackDelayMs = 500;
// Writes that may time out one after the other before the meter counts as silent.
constexpr int kWriteTimeoutLimit = 2;

// An exception reply: the meter heard the write and turned it down.
bool refusedByMeter(const QString& reason)
{
    return reason.startsWith(QStringLiteral("仪表返回异常码"));
}
} // namespace

// "写入已修改": every edited row in table order. Every text is checked before anything is
// sent, so that no question comes up while the writes run.
void MainWindow::onParamWriteChanged()
{
    // A run whose link went away may wait for read-backs that never come: a new run
    // replaces it.
    if (m_writeChanged.running && currentLink()->isOpen())
        return;
    if (!currentLink()->isOpen()) {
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
        const RegisterDef def = ParamCodec::definition(m_profile, row.first);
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
    int skipped = 0;
    for (int i = 0; i < queue.size();) {
        const quint16 addr = queue[i].first;
        const QString text = rows[i + skipped].second;
        if (confirmParamRange(ParamCodec::definition(m_profile, addr), text)) {
            ++i;
        } else {
            queue.remove(i);
            ++skipped;
        }
    }
    // The questions were modal: the link may have gone meanwhile.
    if (!currentLink()->isOpen())
        return;

    m_writeChanged = WriteChanged();
    m_writeChanged.generation = ++m_writeChangedGeneration;
    m_writeChanged.queue = queue;
    m_writeChanged.skipped = skipped;
    m_writeChanged.running = true;
    statusBar()->showMessage(translate("写入已修改的参数..."));
    writeChangedNext();
}

void MainWindow::writeChangedNext()
{
    WriteChanged& w = m_writeChanged;
    if (!currentLink()->isOpen()) {
        endWriteChanged(translate("连接已断开, 写入已修改中止: 已写入 %1 行, 仪表拒绝 %2 行, 失败 %3 行, 未写 %4 行"));
        return;
    }
    if (w.timeoutsInRow >= kWriteTimeoutLimit) {
        endWriteChanged(translate("仪表无响应, 写入已修改已停止: 已写入 %1 行, 仪表拒绝 %2 行, 失败 %3 行, 未写 %4 行"));
        return;
    }
    if (w.next >= w.queue.size()) {
        if (w.readBacksPending == 0)
            endWriteChanged(translate("写入已修改完成: 已写入 %1 行, 仪表拒绝 %2 行, 失败 %3 行, 未写 %4 行"));
        return;
    }
    const quint16 addr = w.queue[w.next].first;
    const QVector<quint16> words = w.queue[w.next].second;
    ++w.next;
    const int generation = w.generation;
    enqueueWrite(
        addr, words,
        [this, addr, generation](const QByteArray&) {
            if (generation != m_writeChanged.generation)
                return;
            m_paramPanel->setWritten(addr);
            ++m_writeChanged.written;
            m_writeChanged.timeoutsInRow = 0;
            ++m_writeChanged.readBacksPending;
            QTimer::singleShot(kReadBackDelayMs, this, [this, addr, generation] {
                if (generation != m_writeChanged.generation)
                    return;
                if (!currentLink()->isOpen()) {
                    writeChangedRowDone();
                    return;
                }
                readParam(addr, [this, generation](const QString&) {
                    if (generation == m_writeChanged.generation)
                        writeChangedRowDone();
                });
            });
            writeChangedNext();
        },
        [this, generation](const QString& reason) {
            if (generation != m_writeChanged.generation)
                return;
            if (refusedByMeter(reason)) {
                ++m_writeChanged.refused;
                m_writeChanged.timeoutsInRow = 0;
            } else {
                ++m_writeChanged.failed;
                m_writeChanged.timeoutsInRow = reason == LinkText::timeout() ? m_writeChanged.timeoutsInRow + 1 : 0;
            }
            writeChangedNext();
        });
}

void MainWindow::writeChangedRowDone()
{
    --m_writeChanged.readBacksPending;
    if (m_writeChanged.next >= m_writeChanged.queue.size() && m_writeChanged.readBacksPending == 0)
        writeChangedNext();
}

void MainWindow::endWriteChanged(const QString& format)
{
    WriteChanged& w = m_writeChanged;
    if (!w.running)
        return;
    w.running = false;
    // Later callbacks of this run find another generation and do nothing.
    w.generation = ++m_writeChangedGeneration;
    const int unwritten = w.queue.size() - w.written - w.refused - w.failed + w.skipped;
    statusBar()->showMessage(format.arg(w.written).arg(w.refused).arg(w.failed).arg(unwritten),
                             StatusTime::Procedure);
}
