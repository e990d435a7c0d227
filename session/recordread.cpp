/*
 * Reads a meter's stored records as a chain of asynchronous steps in which each reply handler
 * starts the next request and member state carries the position. recProbeHeader checks page and
 * record count, recProbeFirstRecord checks that there is data, planReadOps lists the page switches
 * and range reads, and recRunOps works through that list. Ranges gather in m_pageBuffer, and
 * deliverPage decodes them page by page. Handlers compare the generation they were started with
 * before they go on, so a late reply cannot move a newer read. recFinish and abandon end the read
 * and can leave a point for resume.
 */
#include "recordread.h"

#include "catalog.h"
#include "metersession.h"
#include "recordreadplan.h"
#include "recordtimes.h"
#include "rtuframe.h"
#include "statustimes.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

using namespace RecordTimes;

RecordRead::RecordRead(MeterSession* session)
    : Procedure(session, true, "存储数据读取中", "读取存储数据"), m_retryPauseMs(RangeRetryMs)
{
}

bool RecordRead::start(bool includeHarmonics)
{
    MeterSession* s = session();
    if (isRunning() || !s->recordStoreReady())
        return false;
    const RecordLayout layout = s->profile()->recordLayout();
    // No member is changed until begin() has accepted the start, so a refused start leaves the
    // plan and resume point of an earlier read usable.
    if (!begin())
        return false;
    m_layout = layout;
    m_includeHarmonics = includeHarmonics;
    m_readFields = recordReadFields(m_layout, includeHarmonics);
    m_readSegments = recordReadSegments(m_layout, includeHarmonics);

    emit readBegun(m_readFields);
    emit busyChanged(true);
    emit progress(0, 0);
    emit pageStatus(translate("读取页头自检…"));

    m_cancelRequested = false;
    m_readOps.clear();
    m_opIndex = 0;
    m_recordsToRead = m_pagesToRead = m_totalWritten = m_oldestSlot = m_newestPage = 0;
    m_storeWrapped = false;
    m_pagePending = false;
    m_delivered = 0;
    m_resuming = false;
    m_pageFirstRecord = 0;
    m_pageOpIndex = -1;
    m_retried = false;
    setResumable(false);
    m_resume = Resume();

    emit s->statusMessage(translate("开始读取仪表内部存储数据…"), StatusTime::State);
    recProbeHeader();
    return true;
}

bool RecordRead::resume()
{
    MeterSession* s = session();
    if (!m_resume.valid || isRunning() || !s->profile() || !s->isOpen())
        return false;
    const RecordLayout now = s->profile()->recordLayout();
    // The kept plan holds pages and register offsets worked out for m_layout; with a different
    // layout they would point into the wrong records, so the resume point is dropped.
    if (now.registersPerRecord != m_layout.registersPerRecord || now.recordsPerPage != m_layout.recordsPerPage
        || now.pageCount != m_layout.pageCount || now.fields != m_layout.fields) {
        dropResume();
        return false;
    }
    if (!begin()) {
        emit pageStatus(s->refusalFor(this));
        return false;
    }
    m_resuming = true;
    m_cancelRequested = false;
    m_pagePending = false;
    emit busyChanged(true);
    emit progress(m_resume.opIndex, m_readOps.size());
    emit pageStatus(translate("读取页头自检…"));
    emit s->statusMessage(translate("继续读取仪表内部存储数据…"), StatusTime::State);
    recProbeHeader();
    return true;
}

void RecordRead::dropResume()
{
    // While a read runs, m_readOps is the plan recRunOps is indexing, so it must not be cleared
    // under it.
    if (isRunning())
        return;
    m_resume = Resume();
    m_readOps.clear();
    setResumable(false);
}

void RecordRead::setResumable(bool on)
{
    m_resume.valid = on;
    emit resumableChanged(on);
}

void RecordRead::cancel()
{
    if (!isRunning())
        return;
    m_cancelRequested = true;
    emit pageStatus(translate("正在取消…"));
}

// Selects page 1, lets it settle and reads its header; start and resume both come through here. A
// new read takes its ring figures from the reply, while a continued one only compares the record
// count and goes back to the old plan.
void RecordRead::recProbeHeader()
{
    MeterSession* s = session();
    const int gen = generation();
    auto onHeader = [this, gen](const QByteArray& reply) {
        if (!current(gen))
            return;
        const RegisterVector h = decodeRegisters(reply);
        if (h.size() < HeaderRegisters) {
            recFinish(translate("页头响应寄存器不足(%1/6), 已中止").arg(h.size()));
            return;
        }
        const quint32 pageInfo = registerUInt32(h, 0);
        const qint32 count = qint32(registerUInt32(h, m_layout.countRegister));
        const quint32 bytes = registerUInt32(h, m_layout.sizeRegister);
        // The low 16 bits are the selected page: 0x00030001 passes, 0x00000002 does not. Without
        // this check, a switch that did not take effect would have another page's registers read
        // as the record header.
        if ((pageInfo & 0xFFFF) != 1) {
            recFinish(translate("页头自检失败: 页信息=0x%1(页%2), 期望页 1 —— 切页未生效, 已中止(未做任何批量读)")
                          .arg(pageInfo, 8, 16, QLatin1Char('0'))
                          .arg(pageInfo & 0xFFFF));
            return;
        }
        const RecordRing ring = recordRing(m_layout, count);
        if (m_resuming) {
            // The plan holds only while the store is as it was: a record logged since
            // moves every record's place in the ring.
            if (ring.totalWritten != m_totalWritten) {
                const int before = m_totalWritten;
                // The plan is cleared before recFinish runs: with m_readOps empty it skips
                // noteStop, which would otherwise mark the outdated position as resumable again.
                m_pageOpIndex = -1;
                m_readOps.clear();
                setResumable(false);
                recFinish(translate("仪表记录数已变化(%1 → %2), 无法接着读, 请重新读取")
                              .arg(before)
                              .arg(ring.totalWritten));
                return;
            }
            m_opIndex = m_resume.opIndex;
            emit pageStatus(translate("从第 %1 页第 %2 条接着读取…").arg(m_resume.page).arg(m_resume.firstRecord + 1));
            recRunOps();
            return;
        }
        m_totalWritten = ring.totalWritten;
        m_recordsToRead = ring.recordsToRead;
        m_storeWrapped = ring.storeWrapped;
        if (m_recordsToRead <= 0) {
            recFinish(translate("仪表内没有已存储的数据(已记录条数=0, 每条字节数=%1)。\n"
                                     "记录数据需先在仪表上启动 STORE/数据记录功能存储后才能读取")
                          .arg(bytes));
            return;
        }
        // A mismatch is only reported. A register is two bytes, so 100 registers per record expect
        // 200 here, but the later offsets come from m_layout and not from this value.
        if (bytes != quint32(2 * m_layout.registersPerRecord))
            emit pageStatus(translate("提示: 每条记录字节数=%1(规约 %2), 该固件此寄存器不可靠, 改用实读探测…")
                                .arg(bytes)
                                .arg(2 * m_layout.registersPerRecord));
        m_pagesToRead = ring.pagesToRead;
        m_oldestSlot = ring.oldestSlot;
        m_newestPage = ring.newestPage;
        if (m_storeWrapped)
            emit pageStatus(translate("仪表累计写入 %1 条, 存储区已写满(容量 %2 条), 本次读取最近 %2 条")
                                .arg(m_totalWritten)
                                .arg(m_layout.capacity()));
        recProbeFirstRecord();
    };
    auto onReadError = [this, gen](const QString& error) {
        if (current(gen))
            recFinish(translate("页头读取失败: ") + error);
    };
    // The session is told of a record page before the write goes out, but of page 0 only after
    // that write succeeded (see recFinish), so after a write with no answer the last page noted is
    // still a record page.
    s->notePageSent(1);
    s->enqueueWrite(
        PageRegister, {0, 1},
        [this, gen, onHeader, onReadError](const QByteArray&) {
            if (!current(gen))
                return;
            QTimer::singleShot(PageSettleMs, this, [this, gen, onHeader, onReadError] {
                if (current(gen))
                    session()->enqueueRead(PageRegister, HeaderRegisters, onHeader, onReadError);
            });
        },
        [this, gen](const QString& error) {
            if (current(gen))
                recFinish(translate("切换到页 1 失败: ") + error);
        });
}

void RecordRead::recProbeFirstRecord()
{
    emit pageStatus(translate("探测第一条记录(1 次请求)…"));
    const int gen = generation();
    session()->enqueueRead(
        m_layout.firstRecordRegister, kRecordReadChunk,
        [this, gen](const QByteArray& reply) {
            if (!current(gen))
                return;
            const RegisterVector words = decodeRegisters(reply);
            if (words.isEmpty()) {
                recFinish(translate("第一条记录探测无有效响应, 已中止"));
                return;
            }
            // One word other than 0xFFFF is enough to go on. The empty reply had to be ruled out
            // first, because all_of is true for an empty range.
            if (std::all_of(words.cbegin(), words.cend(), [](quint16 w) { return w == 0xFFFF; })) {
                recFinish(translate("仪表报告有 %1 条记录, 但第一条记录开头 120 个寄存器整片为 FFFF(规约: "
                                         "未存储时读回 FFFF) —— 判定为无有效数据, 已中止, 未做批量读")
                              .arg(m_recordsToRead));
                return;
            }
            planReadOps();
        },
        [this, gen](const QString& error) {
            if (current(gen))
                recFinish(translate("第一条记录探测失败: ") + error);
        });
}

void RecordRead::planReadOps()
{
    RecordRing ring;
    ring.totalWritten = m_totalWritten;
    ring.recordsToRead = m_recordsToRead;
    ring.pagesToRead = m_pagesToRead;
    ring.oldestSlot = m_oldestSlot;
    ring.newestPage = m_newestPage;
    ring.storeWrapped = m_storeWrapped;
    m_readOps = planRecordOps(m_layout, m_readSegments, ring);
    const int switches = int(std::count_if(m_readOps.cbegin(), m_readOps.cend(),
                                           [](const RecordOp& op) { return op.kind == RecordOp::SwitchPage; }));
    m_opIndex = 0;
    emit progress(0, m_readOps.size());
    emit pageStatus(
        translate("共 %1 条 / %2 页, 需 %3 次请求(含切页)").arg(m_recordsToRead).arg(switches).arg(m_readOps.size()));
    recRunOps();
}

// Starts the op at m_opIndex and returns; the reply handlers raise the index and call this again,
// so the read has one request under way at a time. A failed range comes back with the index
// unchanged and is therefore asked again.
void RecordRead::recRunOps()
{
    if (m_cancelRequested) {
        recFinish(translate("已取消"));
        return;
    }
    // A continued read fetches again only from the first record it lacks.
    while (m_opIndex < m_readOps.size() && m_readOps.at(m_opIndex).kind == RecordOp::ReadRange
           && m_readOps.at(m_opIndex).offset + m_readOps.at(m_opIndex).count
                  <= m_pageFirstRecord * m_layout.registersPerRecord)
        ++m_opIndex;
    // The plan is done. No page switch follows the last page, so it is delivered here; the empty
    // message tells recFinish that the read succeeded.
    if (m_opIndex >= m_readOps.size()) {
        if (m_pagePending) {
            deliverPage();
            m_pagePending = false;
        }
        recFinish(QString());
        return;
    }
    MeterSession* s = session();
    const RecordOp op = m_readOps.at(m_opIndex);
    const int gen = generation();
    if (op.kind == RecordOp::ReadRange) {
        runRange(op);
        return;
    }
    // A new switch means the previous page is finished; it has to be delivered before the buffer
    // is refilled below.
    if (m_pagePending) {
        deliverPage();
        m_pagePending = false;
    }
    m_pageBuffer.fill(0, op.registerCount);
    m_pagePending = true;
    m_currentPage = op.page;
    m_currentPageRecords = op.recordCount;
    m_pageReadEnd = 0;
    m_pageOpIndex = m_opIndex;
    // On a continued page this is the number of records delivered before the stop, and the loop
    // above then skips ranges lying wholly within them. With 100 registers per record and 3
    // records delivered, ranges ending at or before register 300 are skipped, and one from 240 to
    // 360 is read again.
    m_pageFirstRecord = m_resuming && m_resume.opIndex == m_opIndex ? m_resume.firstRecord : 0;
    m_resuming = false;
    const int page = op.page;
    auto onReadBack = [this, gen, page](const QByteArray& reply) {
        if (!current(gen))
            return;
        const RegisterVector words = decodeRegisters(reply);
        // The page number is in the second word. A reply too short to hold it counts as page 0,
        // the ordinary map, and so fails the check.
        const int readBack = words.size() >= 2 ? words.at(1) : 0;
        if (readBack != page) {
            recFinish(translate("第 %1 页切页校验失败(读回页%2), 已中止").arg(page).arg(readBack));
            return;
        }
        ++m_opIndex;
        recRunOps();
    };
    auto onReadBackError = [this, gen](const QString& error) {
        if (current(gen))
            recFinish(translate("切页校验读取失败: ") + error);
    };
    s->notePageSent(page);
    s->enqueueWrite(
        PageRegister, uint32ToRegisters(quint32(page)),
        [this, gen, onReadBack, onReadBackError](const QByteArray&) {
            if (!current(gen))
                return;
            QTimer::singleShot(PageSettleMs, this, [this, gen, onReadBack, onReadBackError] {
                if (current(gen))
                    session()->enqueueRead(PageRegister, PageRegisterCount, onReadBack, onReadBackError);
            });
        },
        [this, gen](const QString& error) {
            if (current(gen))
                recFinish(translate("切页失败: ") + error);
        });
}

// Reads one range into its place in the page buffer. Link errors and replies of the wrong length
// share the same path: the first failure of a range leads to one more try, a second in a row ends
// the read.
void RecordRead::runRange(const RecordOp& op)
{
    const int gen = generation();
    // Copied because op refers to a local of recRunOps, which has returned before the reply
    // arrives.
    const int offset = op.offset;
    const int count = op.count;
    // The link has spent its own retries when an error arrives; one more try after a
    // pause rides out a meter that was busy, before the whole read ends.
    auto failed = [this, gen, offset](const QString& reason) {
        if (m_retried) {
            recFinish(reason);
            return;
        }
        m_retried = true;
        emit pageStatus(translate("第 %1 页偏移 %2 处读取失败(%3), 稍后重试一次…").arg(m_currentPage).arg(offset).arg(reason));
        QTimer::singleShot(m_retryPauseMs, this, [this, gen] {
            if (current(gen))
                recRunOps();
        });
    };
    session()->enqueueRead(
        quint16(m_layout.firstRecordRegister + offset), quint16(count),
        [this, gen, offset, count, failed](const QByteArray& reply) {
            if (!current(gen))
                return;
            const RegisterVector words = decodeRegisters(reply);
            const int received = words.size();
            if (received != count) {
                failed(translate("第 %1 页偏移 %2 处读取异常: 期望 %3 个寄存器, 实收 %4 个, 已中止(数据不完整)")
                           .arg(m_currentPage)
                           .arg(offset)
                           .arg(count)
                           .arg(received));
                return;
            }
            // Each range gets its own second try, so a success clears the mark.
            m_retried = false;
            const int n = std::max(0, std::min(received, int(m_pageBuffer.size()) - offset));
            std::copy_n(words.cbegin(), n, m_pageBuffer.begin() + offset);
            m_pageReadEnd = std::max(m_pageReadEnd, offset + received);
            ++m_opIndex;
            emit progress(m_opIndex, m_readOps.size());
            recRunOps();
        },
        [this, gen, failed](const QString& error) {
            if (current(gen))
                failed(translate("读取存储数据失败: ") + error);
        });
}

// Records of the current page whose every segment has been read.
int RecordRead::completeRecordsOnPage() const
{
    const int r = m_layout.registersPerRecord;
    if (r <= 0 || m_readSegments.isEmpty())
        return 0;
    // A record is complete once its last wanted register is in, not its last register. With 100
    // registers per record, segments ending at 80 and 280 registers read, the wanted parts of
    // records 0, 1 and 2 end at 80, 180 and 280, so three are complete.
    int lastEnd = 0;
    for (const RegisterSegment& segment : m_readSegments)
        lastEnd = std::max(lastEnd, segment.first + segment.second);
    int complete = 0;
    while (complete < m_currentPageRecords && complete * r + lastEnd <= m_pageReadEnd
           && (complete + 1) * r <= m_pageBuffer.size())
        ++complete;
    return complete;
}

// Decodes and emits the records from m_pageFirstRecord up to the last complete one, then moves
// m_pageFirstRecord past them. A second call for the same page thus emits no record twice, and
// noteStop finds its stopping point there. Callers clear m_pagePending themselves.
void RecordRead::deliverPage()
{
    if (!m_pagePending || m_currentPageRecords <= 0)
        return;
    const int r = m_layout.registersPerRecord;
    // The checksum is checked only when harmonics were read and both of its registers lie inside
    // the record: an offset of 98 needs at least 100 registers per record.
    const bool check = m_includeHarmonics && m_layout.checksumOffset >= 0 && r > m_layout.checksumOffset + 1;
    // Only records read whole: a record cut short would pass its zero words off as
    // "no measurement data", or its first values as a complete record.
    const int complete = completeRecordsOnPage();
    for (int k = m_pageFirstRecord; k < complete; ++k) {
        const QVector<quint16> words = m_pageBuffer.mid(k * r, r);
        const DecodedRecord decoded = decodeRecord(m_layout, m_readFields, words, check);
        const int sequence = recordSequence(m_layout, m_currentPage, k, m_oldestSlot);
        emit recordDecoded(m_currentPage, sequence, decoded.values, decoded.status, k);
        ++m_delivered;
    }
    // The maximum matters when a continued page stops before any range was read: complete is 0
    // then, and storing it would make the next resume deliver the earlier records again.
    m_pageFirstRecord = std::max(m_pageFirstRecord, complete);
    emit batchFinished();
}

// Turns the current position into a resume point; a pending page must have gone through
// deliverPage first. Say ops 0 and 3 are page switches and the page has 10 records: after 4 are
// delivered it saves op 0 and record 4, shown to the operator as the 5th; after all 10 it saves op
// 3 and record 0.
QString RecordRead::noteStop()
{
    if (m_pageOpIndex < 0) {
        // Stopped before the first page: nothing to go on from, unless an earlier stop is
        // still waiting to be continued.
        return QString();
    }
    int opIndex = m_pageOpIndex;
    int firstRecord = m_pageFirstRecord;
    int page = m_currentPage;
    if (firstRecord >= m_currentPageRecords) {
        // The page is complete: on from the next page's switch.
        opIndex = m_pageOpIndex + 1;
        while (opIndex < m_readOps.size() && m_readOps.at(opIndex).kind != RecordOp::SwitchPage)
            ++opIndex;
        firstRecord = 0;
        page = opIndex < m_readOps.size() ? m_readOps.at(opIndex).page : 0;
    }
    if (opIndex >= m_readOps.size()) {
        setResumable(false);
        return QString();
    }
    m_resume.opIndex = opIndex;
    m_resume.firstRecord = firstRecord;
    m_resume.page = page;
    setResumable(true);
    return translate("已完整读取 %1 条; 停在第 %2 页第 %3 条, 可点「继续读取」接着读").arg(m_delivered).arg(page).arg(firstRecord + 1);
}

// Ends the read for success (empty message), failure and cancel alike, in two stages: text and
// outcome are settled here, but busyChanged(false) and end() wait for the answer to the page-0
// write, be it success or error. m_releasing marks the time between and makes a second call return
// at once.
void RecordRead::recFinish(const QString& message)
{
    if (!isRunning() || m_releasing)
        return;
    MeterSession* s = session();
    if (m_pagePending) {
        deliverPage();
        m_pagePending = false;
    }
    QString text = message;
    if (!message.isEmpty() && !m_readOps.isEmpty()) {
        const QString stop = noteStop();
        if (!stop.isEmpty())
            text += QStringLiteral(" —— ") + stop;
    } else if (message.isEmpty()) {
        setResumable(false);
    }
    m_opIndex = 0;
    m_cancelRequested = false;
    m_resuming = false;
    m_retried = false;
    m_message = message.isEmpty() ? translate("读取完成: 共 %1 条").arg(m_delivered)
                                  : translate("读取中止: ") + text;
    // A cancel is recognised by its text, so recRunOps must pass this same translated string. The
    // comparison uses message because text may already have the stopping point added.
    m_outcome = message.isEmpty() ? Outcome::Done : message == translate("已取消") ? Outcome::Cancelled : Outcome::Failed;
    // Back to the ordinary map before anything else may use the link: the read holds it
    // (and the page shows it busy) until the meter has answered.
    m_releasing = true;
    const int g = generation();
    auto released = [this, g] {
        if (!current(g))
            return;
        m_releasing = false;
        showEnd();
        end(m_outcome, m_message);
        session()->refreshSwitchState();
    };
    s->enqueueWrite(
        PageRegister, {0, 0},
        [this, released](const QByteArray&) {
            session()->notePageSent(0);
            released();
        },
        [this, released](const QString& reason) {
            session()->reportWriteFailure(reason);
            released();
        });
}

void RecordRead::showEnd()
{
    emit busyChanged(false);
    emit progress(0, 0);
    emit pageStatus(m_message);
    emit session()->statusMessage(m_message, StatusTime::Procedure);
}

// Ends the read at once when the link is gone, without the page-0 write that recFinish makes,
// since no answer to it could be awaited.
void RecordRead::abandon()
{
    if (!isRunning())
        return;
    // recFinish has already settled outcome and message and only the page-0 answer was
    // outstanding, so those are reported rather than a lost link.
    if (m_releasing) {
        // Page 0 is left to the next connect.
        m_releasing = false;
        showEnd();
        end(m_outcome, m_message);
        return;
    }
    // The records read whole are the meter's; the rest of the page is not shown.
    if (m_pagePending)
        deliverPage();
    m_pagePending = false;
    QString text = translate("连接已断开, 读取中止");
    if (!m_readOps.isEmpty()) {
        const QString stop = noteStop();
        if (!stop.isEmpty())
            text += QStringLiteral(" —— ") + stop;
    }
    m_cancelRequested = false;
    m_resuming = false;
    m_retried = false;
    m_opIndex = 0;
    emit busyChanged(false);
    emit progress(0, 0);
    emit pageStatus(text);
    end(Outcome::LinkLost, text);
}
