/*
 * Log lines become frames, frames become request/reply exchanges, and the newest matching reply
 * supplies the register words that are turned into floats. verifyRead() sets these against the
 * texts and curves held by the page's widgets. Callers pass the log index from before the read
 * started, so that older traffic stays out, and call verifyRead() only after the read has
 * finished. Its QCOMPAREs return from that function alone, so the caller has to test
 * QTest::currentTestFailed() afterwards.
 */
#pragma once

// Shared by the harmonic read tests: what the meter answered, taken from the frames the
// link logged, decoded here without the program's decoding, and the comparison of a
// finished read on the harmonic page with it.

#include "tst_singlemeter_support.h"

#include "formatvalue.h"
#include "harmonicpanel.h"
#include "harmonicwidget.h"
#include "waveformview.h"

#include <cstring>

namespace HarmonicTest {

const QString kComplete = QStringLiteral("读取完成(50 次)");
const QByteArray kLockFrame = QByteArray::fromHex("0110000000020480000000da6f");
const QByteArray kReleaseFrame = QByteArray::fromHex("0110000000020440000000e66f");

// The accessors index up to byte 5 unchecked, so a request needs at least six bytes; exchanges()
// admits no shorter one. The quint8 casts stop bytes from 0x80 up being sign-extended: 01 00 gives
// 256.
struct Exchange
{
    QByteArray request;
    QByteArray reply;
    int function() const { return quint8(request.at(1)); }
    int start() const { return quint8(request.at(2)) << 8 | quint8(request.at(3)); }
    int count() const { return quint8(request.at(4)) << 8 | quint8(request.at(5)); }
};

inline QByteArray frameOf(const QString& logLine)
{
    // The direction tag with its trailing space is four characters; the rest is spaced hex.
    return QByteArray::fromHex(logLine.mid(4).remove(QLatin1Char(' ')).toLatin1());
}

// Every frame written, from the log line at index `from` on.
inline QList<QByteArray> sentFrames(const QStringList& logs, int from = 0)
{
    QList<QByteArray> frames;
    for (int i = from; i < logs.size(); ++i) {
        if (logs[i].startsWith(QStringLiteral("[发] ")))
            frames << frameOf(logs[i]);
    }
    return frames;
}

// Each reply the link accepted, with the request written last before it.
inline QList<Exchange> exchanges(const QStringList& logs, int from = 0)
{
    QList<Exchange> list;
    QByteArray lastSent;
    for (int i = from; i < logs.size(); ++i) {
        // lastSent survives a reply, so a second reply pairs with the same request. One logged
        // before any request in the range is dropped.
        if (logs[i].startsWith(QStringLiteral("[发] ")))
            lastSent = frameOf(logs[i]);
        else if (logs[i].startsWith(QStringLiteral("[收] ")) && lastSent.size() >= 6)
            list.append({lastSent, frameOf(logs[i])});
    }
    return list;
}

// Register words of the read of count registers at start, as last answered.
inline QVector<quint16> served(const QList<Exchange>& list, int start, int count)
{
    // Searching from the back lets a repeated read win over its earlier answers.
    for (int i = list.size() - 1; i >= 0; --i) {
        const Exchange& e = list[i];
        // Start and count must both match exactly; a block requested in other pieces is not found
        // and gives an empty list.
        if (e.function() == 3 && e.start() == start && e.count() == count) {
            QVector<quint16> words;
            // Data begins at byte 3, after address, function and byte count, high byte first. A
            // short reply ends the loop early, which callers notice by the size.
            for (int k = 0; k < count && 4 + 2 * k < e.reply.size(); ++k)
                words << quint16(quint8(e.reply.at(3 + 2 * k)) << 8 | quint8(e.reply.at(4 + 2 * k)));
            return words;
        }
    }
    return {};
}

inline float wordsToFloat(quint16 high, quint16 low)
{
    // Widened before the shift, since a quint16 would promote to signed int. Words 0x4366 and
    // 0x0000 give 230.0.
    const quint32 bits = quint32(high) << 16 | low;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline QVector<float> floats(const QVector<quint16>& words)
{
    QVector<float> out;
    // Two words make one value, so 100 words give 50; an odd last word is ignored.
    for (int i = 0; i + 1 < words.size(); i += 2)
        out << wordsToFloat(words[i], words[i + 1]);
    return out;
}

inline HarmonicPanel* panel(SingleMeter::Window& w) { return w.window->findChild<HarmonicPanel*>(); }
// Searches below the harmonic panel only, so an equal object name elsewhere in the window cannot
// match.
template <typename T> T* pageChild(SingleMeter::Window& w, const char* name)
{
    return panel(w)->findChild<T*>(QString::fromUtf8(name));
}
inline QString pageStatus(SingleMeter::Window& w) { return pageChild<QLabel>(w, "harmStatusLabel")->text(); }

// The page after a complete read of layout h equals what the meter answered.
inline void verifyRead(SingleMeter::Window& w, const HarmonicLayout& h, const QList<Exchange>& list)
{
    const QVector<float> u = floats(served(list, h.harmonicUStart, h.harmonicUCount));
    const QVector<float> i = floats(served(list, h.harmonicIStart, h.harmonicICount));
    // These sizes guard the indexing by k below.
    QCOMPARE(u.size(), 50);
    QCOMPARE(i.size(), 50);
    QCOMPARE(pageChild<HarmonicWidget>(w, "harmVoltageChart")->values(), u);
    QCOMPARE(pageChild<HarmonicWidget>(w, "harmCurrentChart")->values(), i);
    auto* table = pageChild<QTableWidget>(w, "harmTable");
    QCOMPARE(table->rowCount(), 50);
    for (int k = 0; k < 50; ++k) {
        QCOMPARE(table->item(k, 0)->text(), QString::number(k + 1));
        QCOMPARE(table->item(k, 1)->text(), QString::number(double(u[k]), 'f', 3));
        QCOMPARE(table->item(k, 2)->text(), QString::number(double(i[k]), 'f', 3));
    }

    const QVector<quint16> summary = served(list, h.summaryStart, h.summaryCount);
    // Item offsets count words from summaryStart, so the block must be whole before it is indexed.
    QCOMPARE(summary.size(), int(h.summaryCount));
    for (const HarmonicItem& item : h.summaryItems) {
        const QString shown = pageChild<QLabel>(w, ("harmInfo:" + item.name.toUtf8()).constData())->text();
        const quint16 hi = summary[item.offset];
        const quint16 lo = summary[item.offset + 1];
        if (item.type == QLatin1String("ulong"))
            QCOMPARE(shown, (quint32(hi) << 16 | lo) == 1 ? QStringLiteral("CSA") : QStringLiteral("IEC"));
        else
            QCOMPARE(shown, formatValue(wordsToFloat(hi, lo)));
    }

    const QVector<quint16> ctrl = served(list, h.waveCtrlStart, h.waveCtrlCount);
    QCOMPARE(ctrl.size(), int(h.waveCtrlCount));
    // Turns an absolute register address into an index within the control block.
    auto at = [&](int address) { return ctrl[address - h.waveCtrlStart]; };
    const float scaleU = wordsToFloat(at(h.waveScaleUReg), at(h.waveScaleUReg + 1));
    const float scaleI = wordsToFloat(at(h.waveScaleIReg), at(h.waveScaleIReg + 1));
    // An offset is either a float in two registers or one signed register, where 0xFFFE means -2.
    const float offsetU = h.offsetsAreFloat ? wordsToFloat(at(h.waveOffsetUReg), at(h.waveOffsetUReg + 1))
                                            : float(qint16(at(h.waveOffsetUReg)));
    const float offsetI = h.offsetsAreFloat ? wordsToFloat(at(h.waveOffsetIReg), at(h.waveOffsetIReg + 1))
                                            : float(qint16(at(h.waveOffsetIReg)));
    // With a zero scale every expected point would be zero, and a flat curve would pass.
    QVERIFY(scaleU != 0 && scaleI != 0);
    QVector<float> voltage, current;
    // The blocks must be cut as the page requests them, because served() matches exact counts: 300
    // points would be 120, 120 and 60.
    for (int o = 0; o < h.wavePoints; o += 120) {
        const int n = std::min(120, h.wavePoints - o);
        const QVector<quint16> vu = served(list, h.waveUStart + o, n);
        const QVector<quint16> vi = served(list, h.waveIStart + o, n);
        QCOMPARE(vu.size(), n);
        QCOMPARE(vi.size(), n);
        for (int k = 0; k < n; ++k) {
            // Offset first, then scale: raw 100, offset -2 and scale 0.5 give 51.
            voltage << (float(qint16(vu[k])) - offsetU) * scaleU;
            current << (float(qint16(vi[k])) - offsetI) * scaleI;
        }
    }
    QCOMPARE(pageChild<WaveformView>(w, "harmVoltageWave")->voltage(), voltage);
    QCOMPARE(pageChild<WaveformView>(w, "harmCurrentWave")->current(), current);
}

} // namespace HarmonicTest
