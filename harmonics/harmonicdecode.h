#pragma once

#include "deviceprofile.h"
#include "rtuframe.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// The arithmetic of a harmonic read: what is asked for and how the replies are taken
// apart. Every function is pure; the main window's procedure only sequences them.
namespace Harmonics {

constexpr quint16 kCommandRegister = 0x0000;
// Written to the 32-bit command register, high word first.
constexpr quint16 kLockWord = 0x8000;
constexpr quint16 kReleaseWord = 0x4000;
// A waveform is read in requests of at most this many registers.
constexpr int kWaveChunkRegisters = 120;

inline RegisterVector lockCommand() { return {kLockWord, 0x0000}; }
inline RegisterVector releaseCommand() { return {kReleaseWord, 0x0000}; }

struct WaveChunk
{
    int offset = 0;      // first sample of the chunk
    quint16 count = 0;   // registers (= samples) read
    bool operator==(const WaveChunk& o) const { return offset == o.offset && count == o.count; }
};

// Offsets 0, 120, 240, ... below points, the last chunk holding the rest.
QVector<WaveChunk> waveChunkPlan(int points);

// Requests of a whole read of the layout, when every one is answered: lock, the summary
// and ratio blocks, the wave control with both waveforms' chunks, release.
int readRequestCount(const HarmonicLayout& layout);

// The current samples must follow the voltage samples directly; a layout that breaks
// this would read the wrong registers as a waveform.
bool waveAddressesConsistent(const HarmonicLayout& layout);
// The figure of the self-check message: lower-case hexadecimal, at least 4 digits.
QString addressText(int address);
// The status text of a layout that fails that check, empty for a sound layout.
QString selfCheckMessage(const HarmonicLayout& layout);

// Summary texts by item name. A "ulong" item named "标准" reads "CSA" for 1 and "IEC"
// otherwise, other "ulong" items their decimal value; floats go through formatValue.
// Items whose registers were not all received are left out.
QHash<QString, QString> decodeSummary(const QVector<HarmonicItem>& items, const RegisterVector& regs);

// One float per register pair; an odd last register is ignored.
QVector<float> decodeRatios(const RegisterVector& regs);

struct WaveConversion
{
    float scaleU = 0;
    float scaleI = 0;
    float offsetU = 0;
    float offsetI = 0;
    bool operator==(const WaveConversion& o) const
    {
        return scaleU == o.scaleU && scaleI == o.scaleI && offsetU == o.offsetU && offsetI == o.offsetI;
    }
};

// Scales and offsets from the wave control block read at layout.waveCtrlStart; a value
// whose registers lie outside regs keeps its value from previous.
WaveConversion decodeWaveControl(const HarmonicLayout& layout, const RegisterVector& regs,
                                 const WaveConversion& previous);

// Writes (signed register - offset) * scale into wave from sample chunkOffset on, for
// every received register that still falls inside the waveform.
void decodeWaveChunk(const RegisterVector& regs, int chunkOffset, float scale, float offset,
                     QVector<float>* wave);

// One row per order, 1 ... max(voltage, current): the order, then each ratio with three
// decimals, "--" where that vector is shorter.
QVector<QStringList> tableRows(const QVector<float>& voltage, const QVector<float>& current);

} // namespace Harmonics
