#include "mainwindow.h"

#include "catalog.h"
#include "recordpanel.h"
#include "recordreadplan.h"
#include "recordtimes.h"
#include "rtuframe.h"
#include "statustimes.h"
#include "userprompt.h"

#include <QStatusBar>
#include <QTimer>

#include <algorithm>

using namespace RecordTimes;

void MainWindow::takeMeterForRecords()
{
    stopPolling();
    if (m_sampling)
        onSampling(false);
    // Whatever onSampling does, no sample may be taken while the store is paged in.
    if (m_sampleTimer)
        m_sampleTimer->stop();
    m_sampling = false;
    if (m_harmonicBusy) {
        m_harmonicBusy = false;
        ++m_harmonicGeneration;   // its pending chunk callbacks turn stale
    }
}

void MainWindow::onRecordRead(bool includeHarmonics)
{
    if (m_recordPanel->switchState() == 1) {
        UserPrompt::information(this, translate("提示"),
                                translate("仪表正在记录数据, 读取已禁用 —— 请先点「停止」再读取。"));
        return;
    }
    if (m_readBusy || !m_profile)
        return;
    m_recLayout = m_profile->recordLayout();
    if (!m_recLayout.supported) {
        UserPrompt::information(this, translate("提示"),
                                QStringLiteral("当前型号不支持读取仪表内部存储数据\n(规约仅在 5340A / 5560 定义了记录数据页)"));
        return;
    }
    if (!currentLink()->isOpen()) {
        UserPrompt::warning(this, translate("提示"), translate("请先连接仪表"));
        return;
    }
    m_includeHarmonics = includeHarmonics;
    m_readFields = recordReadFields(m_recLayout, includeHarmonics);
    m_readSegments = recordReadSegments(m_recLayout, includeHarmonics);

    m_recordPanel->beginRead(m_readFields);
    m_recordPanel->setBusy(true);
    m_recordPanel->setProgress(0, 0);
    m_recordPanel->setStatus(translate("读取页头自检…"));

    takeMeterForRecords();

    ++m_generation;
    m_readBusy = true;
    m_cancelRequested = false;
    m_readOps.clear();
    m_opIndex = 0;
    m_recordsToRead = m_pagesToRead = m_totalWritten = m_oldestSlot = m_newestPage = 0;
    m_storeWrapped = false;
    m_pagePending = false;

    statusBar()->showMessage(translate("开始读取仪表内部存储数据…"), StatusTime::State);
    recProbeHeader();
}

void MainWindow::onRecordCancel()
{
    if (!m_readBusy)
        return;
    m_cancelRequested = true;
    m_recordPanel->setStatus(translate("正在取消…"));
}

void MainWindow::recProbeHeader()
{
    const int gen = m_generation;
    auto onHeader = [this, gen](const QByteArray& reply) {
        if (gen != m_generation)
            return;
        const RegisterVector h = decodeRegisters(reply);
        if (h.size() < HeaderRegisters) {
            recFinish(translate("页头响应寄存器不足(%1/6), 已中止").arg(h.size()));
            return;
        }
        const quint32 pageInfo = registerUInt32(h, 0);
        const qint32 count = qint32(registerUInt32(h, m_recLayout.countRegister));
        const quint32 bytes = registerUInt32(h, m_recLayout.sizeRegister);
        if ((pageInfo & 0xFFFF) != 1) {
            recFinish(QStringLiteral("页头自检失败: 页信息=0x%1(页%2), 期望页 1 —— 切页未生效, 已中止(未做任何批量读)")
                          .arg(pageInfo, 8, 16, QLatin1Char('0'))
                          .arg(pageInfo & 0xFFFF));
            return;
        }
        const RecordRing ring = recordRing(m_recLayout, count);
        m_totalWritten = ring.totalWritten;
        m_recordsToRead = ring.recordsToRead;
        m_storeWrapped = ring.storeWrapped;
        if (m_recordsToRead <= 0) {
            recFinish(QStringLiteral("仪表内没有已存储的数据(已记录条数=0, 每条字节数=%1)。\n"
                                     "记录数据需先在仪表上启动 STORE/数据记录功能存储后才能读取")
                          .arg(bytes));
            return;
        }
        if (bytes != quint32(2 * m_recLayout.registersPerRecord))
            m_recordPanel->setStatus(
                QStringLiteral("提示: 每条记录字节数=%1(规约 %2), 该固件此寄存器不可靠, 改用实读探测…")
                    .arg(bytes)
                    .arg(2 * m_recLayout.registersPerRecord));
        m_pagesToRead = ring.pagesToRead;
        m_oldestSlot = ring.oldestSlot;
        m_newestPage = ring.newestPage;
        if (m_storeWrapped)
            m_recordPanel->setStatus(QStringLiteral("仪表累计写入 %1 条, 存储区已写满(容量 %2 条), 本次读取最近 %2 条")
                                         .arg(m_totalWritten)
                                         .arg(m_recLayout.capacity()));
        recProbeFirstRecord();
    };
    auto onReadError = [this, gen](const QString& error) {
        if (gen == m_generation)
            recFinish(translate("页头读取失败: ") + error);
    };
    enqueueWrite(
        PageRegister, {0, 1},
        [this, gen, onHeader, onReadError](const QByteArray&) {
            if (gen != m_generation)
                return;
            QTimer::singleShot(PageSettleMs, this, [this, gen, onHeader, onReadError] {
                if (gen == m_generation)
                    enqueueRead(PageRegister, HeaderRegisters, onHeader, onReadError);
            });
        },
        [this, gen](const QString& error) {
            if (gen == m_generation)
                recFinish(translate("切换到页 1 失败: ") + error);
        });
}

void MainWindow::recProbeFirstRecord()
{
    m_recordPanel->setStatus(translate("探测第一条记录(1 次请求)…"));
    const int gen = m_generation;
    enqueueRead(
        m_recLayout.firstRecordRegister, kRecordReadChunk,
        [this, gen](const QByteArray& reply) {
            if (gen != m_generation)
                return;
            const RegisterVector words = decodeRegisters(reply);
            if (words.isEmpty()) {
                recFinish(translate("第一条记录探测无有效响应, 已中止"));
                return;
            }
            if (std::all_of(words.cbegin(), words.cend(), [](quint16 w) { return w == 0xFFFF; })) {
                recFinish(QStringLiteral("仪表报告有 %1 条记录, 但第一条记录开头 120 个寄存器整片为 FFFF(规约: "
                                         "未存储时读回 FFFF) —— 判定为无有效数据, 已中止, 未做批量读")
                              .arg(m_recordsToRead));
                return;
            }
            planReadOps();
        },
        [this, gen](const QString& error) {
            if (gen == m_generation)
                recFinish(translate("第一条记录探测失败: ") + error);
        });
}

void MainWindow::planReadOps()
{
    RecordRing ring;
    ring.totalWritten = m_totalWritten;
    ring.recordsToRead = m_recordsToRead;
    ring.pagesToRead = m_pagesToRead;
    ring.oldestSlot = m_oldestSlot;
    ring.newestPage = m_newestPage;
    ring.storeWrapped = m_storeWrapped;
    m_readOps = planRecordOps(m_recLayout, m_readSegments, ring);
    const int switches = int(std::count_if(m_readOps.cbegin(), m_readOps.cend(),
                                           [](const RecordOp& op) { return op.kind == RecordOp::SwitchPage; }));
    m_opIndex = 0;
    m_recordPanel->setProgress(0, m_readOps.size());
    m_recordPanel->setStatus(
        translate("共 %1 条 / %2 页, 需 %3 次请求(含切页)").arg(m_recordsToRead).arg(switches).arg(m_readOps.size()));
    recRunOps();
}

void MainWindow::recRunOps()
{
    if (m_cancelRequested) {
        recFinish(translate("已取消"));
        return;
    }
    if (m_opIndex >= m_readOps.size()) {
        if (m_pagePending) {
            deliverPage();
            m_pagePending = false;
        }
        recFinish(QString());
        return;
    }
    const RecordOp op = m_readOps.at(m_opIndex);
    const int gen = m_generation;
    if (op.kind == RecordOp::SwitchPage) {
        if (m_pagePending) {
            deliverPage();
            m_pagePending = false;
        }
        m_pageBuffer.fill(0, op.registerCount);
        m_pagePending = true;
        m_currentPage = op.page;
        m_currentPageRecords = op.recordCount;
        const int page = op.page;
        auto onReadBack = [this, gen, page](const QByteArray& reply) {
            if (gen != m_generation)
                return;
            const RegisterVector words = decodeRegisters(reply);
            const int readBack = words.size() >= 2 ? words.at(1) : 0;
            if (readBack != page) {
                recFinish(QStringLiteral("第 %1 页切页校验失败(读回页%2), 已中止").arg(page).arg(readBack));
                return;
            }
            ++m_opIndex;
            recRunOps();
        };
        auto onReadBackError = [this, gen](const QString& error) {
            if (gen == m_generation)
                recFinish(translate("切页校验读取失败: ") + error);
        };
        enqueueWrite(
            PageRegister, uint32ToRegisters(quint32(page)),
            [this, gen, onReadBack, onReadBackError](const QByteArray&) {
                if (gen != m_generation)
                    return;
                QTimer::singleShot(PageSettleMs, this, [this, gen, onReadBack, onReadBackError] {
                    if (gen == m_generation)
                        enqueueRead(PageRegister, PageRegisterCount, onReadBack, onReadBackError);
                });
            },
            [this, gen](const QString& error) {
                if (gen == m_generation)
                    recFinish(translate("切页失败: ") + error);
            });
        return;
    }
    const int offset = op.offset;
    const int count = op.count;
    enqueueRead(
        quint16(m_recLayout.firstRecordRegister + offset), quint16(count),
        [this, gen, offset, count](const QByteArray& reply) {
            if (gen != m_generation)
                return;
            const RegisterVector words = decodeRegisters(reply);
            const int received = words.size();
            if (received != count) {
                recFinish(QStringLiteral("第 %1 页偏移 %2 处读取异常: 期望 %3 个寄存器, 实收 %4 个, 已中止(数据不完整)")
                              .arg(m_currentPage)
                              .arg(offset)
                              .arg(count)
                              .arg(received));
                return;
            }
            const int n = std::max(0, std::min(received, int(m_pageBuffer.size()) - offset));
            std::copy_n(words.cbegin(), n, m_pageBuffer.begin() + offset);
            ++m_opIndex;
            m_recordPanel->setProgress(m_opIndex, m_readOps.size());
            recRunOps();
        },
        [this, gen](const QString& error) {
            if (gen == m_generation)
                recFinish(translate("读取存储数据失败: ") + error);
        });
}

void MainWindow::deliverPage()
{
    if (!m_pagePending || m_currentPageRecords <= 0)
        return;
    const int r = m_recLayout.registersPerRecord;
    const bool check = m_includeHarmonics && m_recLayout.checksumOffset >= 0 && r > m_recLayout.checksumOffset + 1;
    for (int k = 0; k < m_currentPageRecords && r > 0 && (k + 1) * r <= m_pageBuffer.size(); ++k) {
        const QVector<quint16> words = m_pageBuffer.mid(k * r, r);
        const DecodedRecord decoded = decodeRecord(m_recLayout, m_readFields, words, check);
        const int sequence = recordSequence(m_recLayout, m_currentPage, k, m_oldestSlot);
        m_recordPanel->addRecord(m_currentPage, sequence, decoded.values, decoded.status);
    }
    m_recordPanel->finishBatch();
}

void MainWindow::recFinish(const QString& message)
{
    if (!m_readBusy)
        return;
    m_readBusy = false;
    if (m_pagePending) {
        deliverPage();
        m_pagePending = false;
    }
    enqueueWrite(PageRegister, {0, 0}, ResponseHandler(), ErrorHandler());
    ++m_generation;
    m_readOps.clear();
    m_opIndex = 0;
    m_cancelRequested = false;
    m_includeHarmonics = true;
    m_recordPanel->setBusy(false);
    m_recordPanel->setProgress(0, 0);
    const QString text = message.isEmpty() ? translate("读取完成: 共 %1 条").arg(m_recordPanel->recordCount())
                                           : translate("读取中止: ") + message;
    m_recordPanel->setStatus(text);
    statusBar()->showMessage(text, StatusTime::Procedure);
    if (currentLink()->isOpen()) {
        startPolling();
        recRefreshSwitchState();
    }
}

void MainWindow::abortRecordRead()
{
    if (!m_readBusy)
        return;
    m_readBusy = false;
    m_cancelRequested = false;
    m_readOps.clear();
    ++m_generation;
    m_opIndex = 0;
    m_pagePending = false;
    m_recordPanel->setBusy(false);
    m_recordPanel->setProgress(0, 0);
    m_recordPanel->setStatus(translate("连接已断开, 读取中止"));
}

void MainWindow::onRecordClear()
{
    m_recordPanel->clearTable();
}
