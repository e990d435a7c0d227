/*
 * Plans the requests of a harmonic read and turns the registers that come back into texts, ratios,
 * samples and table rows. The chunk plan serves both the request count and the waveform reads, and
 * the conversion taken from the wave control block supplies the scale and offset that the chunk
 * decoder applies. Short replies are tolerated throughout: what did not arrive is left out or
 * keeps its earlier value.
 */
#include "harmonicdecode.h"

#include "catalog.h"
#include "formatvalue.h"

#include <algorithm>

namespace Harmonics {

namespace {
const char* const kStandardItem = "标准";
constexpr quint32 kCsaStandard = 1;

// The value at address needs `width` registers of the block that starts at blockStart.
bool inBlock(int address, int width, int blockStart, int received)
{
    // With a block at 100 and 6 registers received, a two-register value at 104 fits (4 + 2 = 6),
    // while one at 105 does not.
    const int pos = address - blockStart;
    return pos >= 0 && pos + width <= received;
}
} // namespace

QVector<WaveChunk> waveChunkPlan(int points)
{
    QVector<WaveChunk> plan;
    // 300 points give chunks 0/120, 120/120 and 240/60; zero or fewer points give an empty plan.
    for (int o = 0; o < points; o += kWaveChunkRegisters)
        plan.append({o, quint16(std::min(kWaveChunkRegisters, points - o))});
    return plan;
}

int readRequestCount(const HarmonicLayout& layout)
{
    // Starts at 2 for the lock and release commands, which do not depend on the layout.
    int count = 2;
    if (layout.summaryStart != 0 && !layout.summaryItems.isEmpty())
        ++count;
    if (layout.harmonicUStart != 0 && layout.harmonicUCount > 0)
        ++count;
    if (layout.harmonicIStart != 0 && layout.harmonicICount > 0)
        ++count;
    if (layout.waveCtrlStart != 0 && layout.waveCtrlCount != 0)
        count += 1 + 2 * int(waveChunkPlan(layout.wavePoints).size());
    return count;
}

bool waveAddressesConsistent(const HarmonicLayout& layout)
{
    // The sum is made in 64 bits so that it cannot wrap round and match a wrong address.
    return layout.wavePoints > 0 && qint64(layout.waveUStart) + layout.wavePoints == qint64(layout.waveIStart);
}

QString addressText(int address)
{
    return QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0'));
}

QString selfCheckMessage(const HarmonicLayout& layout)
{
    if (waveAddressesConsistent(layout))
        return QString();
    return translate("波形地址自检失败: waveI=%1 应为 %2")
        .arg(addressText(layout.waveIStart), addressText(int(layout.waveUStart) + layout.wavePoints));
}

QHash<QString, QString> decodeSummary(const QVector<HarmonicItem>& items, const RegisterVector& regs)
{
    QHash<QString, QString> info;
    const int n = regs.size();
    for (const HarmonicItem& item : items) {
        // Both item types take two registers, so the one after the offset must have arrived too.
        if (item.offset < 0 || item.offset + 1 >= n)
            continue;
        if (item.type == QLatin1String("ulong")) {
            const quint32 v = registerUInt32(regs, item.offset);
            if (item.name == QString::fromUtf8(kStandardItem))
                info.insert(item.name, v == kCsaStandard ? QStringLiteral("CSA") : QStringLiteral("IEC"));
            else
                info.insert(item.name, QString::number(v));
        } else {
            info.insert(item.name, formatValue(registerFloat(regs, item.offset)));
        }
    }
    return info;
}

QVector<float> decodeRatios(const RegisterVector& regs)
{
    QVector<float> ratios;
    for (int i = 0; i + 1 < regs.size(); i += 2)
        ratios.append(registerFloat(regs, i));
    return ratios;
}

WaveConversion decodeWaveControl(const HarmonicLayout& layout, const RegisterVector& regs,
                                 const WaveConversion& previous)
{
    // Starting from the previous values is what lets a field outside the received block stay as it
    // was.
    WaveConversion c = previous;
    const int base = layout.waveCtrlStart;
    const int n = regs.size();
    auto readFloat = [&](int address, float* out) {
        if (inBlock(address, 2, base, n))
            *out = registerFloat(regs, address - base);
    };
    auto readOffset = [&](int address, float* out) {
        if (layout.offsetsAreFloat)
            readFloat(address, out);
        else if (inBlock(address, 1, base, n))
            *out = float(qint16(registerWord(regs, address - base)));
    };
    readFloat(layout.waveScaleUReg, &c.scaleU);
    readFloat(layout.waveScaleIReg, &c.scaleI);
    readOffset(layout.waveOffsetUReg, &c.offsetU);
    readOffset(layout.waveOffsetIReg, &c.offsetI);
    return c;
}

void decodeWaveChunk(const RegisterVector& regs, int chunkOffset, float scale, float offset,
                     QVector<float>* wave)
{
    // Zero or negative when the chunk starts at or past the end of the waveform, and then nothing
    // is written. A wave of 300 samples with chunkOffset 240 takes at most 60 registers.
    const int room = wave->size() - chunkOffset;
    // The offset comes off before scaling: register 0xFF9C is -100, and with offset 20 and scale
    // 0.5 the sample is -60.
    for (int i = 0; i < regs.size() && i < room; ++i)
        (*wave)[chunkOffset + i] = (float(qint16(regs.at(i))) - offset) * scale;
}

QVector<QStringList> tableRows(const QVector<float>& voltage, const QVector<float>& current)
{
    auto cell = [](const QVector<float>& v, int k) {
        return k < v.size() ? QString::number(double(v.at(k)), 'f', 3) : QStringLiteral("--");
    };
    const int n = std::max(voltage.size(), current.size());
    QVector<QStringList> rows;
    rows.reserve(n);
    for (int k = 0; k < n; ++k)
        rows.append({QString::number(k + 1), cell(voltage, k), cell(current, k)});
    return rows;
}

} // namespace Harmonics
