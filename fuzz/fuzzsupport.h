/*
 * Gives fuzz targets a way to turn raw input into typed values, a check that aborts when a
 * property fails, and a CRC of their own to build and judge frames with. The reads of a Reader
 * share one position that only moves forward, so the order of calls decides which input bytes each
 * value gets.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken property ends the run like a crash, so that libFuzzer keeps the input.
#define FUZZ_REQUIRE(condition)                                                              \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "property broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (false)

namespace fuzz {

// Reads the fuzzer's bytes as a script; past the end every read gives 0.
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos >= m_size; }
    quint8 byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    quint16 word()
    {
        // The high byte is read in its own statement because the operands of | have no fixed
        // evaluation order. A lone last byte 0x12 gives 0x1200.
        const quint16 high = byte();
        return quint16(high << 8 | byte());
    }
    qint32 int32()
    {
        // Collected unsigned, first byte highest, so that no shift touches a sign bit: FF FF FF FE
        // becomes -2.
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return qint32(v);
    }
    QByteArray bytes(int count)
    {
        // A negative count reads nothing and a count past the end is cut to what is left, so m_pos
        // never passes m_size.
        const int n = int(qMin<size_t>(size_t(qMax(0, count)), m_size - qMin(m_pos, m_size)));
        const QByteArray out(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += size_t(n);
        return out;
    }
    QByteArray rest() { return bytes(int(qMin<size_t>(m_size - qMin(m_pos, m_size), 1 << 20))); }
    // The first byte picks the length: with maxBytes 10, a byte of 25 takes 25 % 11 = 3 bytes.
    QString text(int maxBytes) { return QString::fromUtf8(bytes(byte() % (maxBytes + 1))); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// CRC-16/MODBUS written out again, so that the targets do not check the codec with itself.
inline quint16 referenceCrc16(const QByteArray& bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

inline bool referenceCrcOk(const QByteArray& frame)
{
    if (frame.size() < 3)
        return false;
    const quint16 crc = referenceCrc16(frame.left(frame.size() - 2));
    // The low CRC byte comes first on the wire, the order in which withReferenceCrc appends it.
    return quint8(frame.at(frame.size() - 2)) == (crc & 0xFF) && quint8(frame.at(frame.size() - 1)) == (crc >> 8);
}

inline QByteArray withReferenceCrc(QByteArray frame)
{
    const quint16 crc = referenceCrc16(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

} // namespace fuzz
