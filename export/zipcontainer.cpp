#include "zipcontainer.h"

#include <array>

using namespace ZipFormat;

namespace {

constexpr quint32 kCrcPolynomial = 0xEDB88320u;

// Eight tables for the sliced form, which takes eight bytes a step: the sheet of a
// long export is hundreds of megabytes and its CRC is most of the archive's cost.
using CrcTables = std::array<std::array<quint32, 256>, 8>;

const CrcTables &crcTables()
{
    static const CrcTables tables = [] {
        CrcTables t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        for (size_t k = 1; k < 8; ++k) {
            for (size_t n = 0; n < 256; ++n)
                t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
        }
        return t;
    }();
    return tables;
}

// CRC-32 is linear over GF(2): appending n zero bits to a message multiplies its
// register by a fixed 32x32 matrix, and squaring that matrix doubles n.
quint32 gf2Times(const std::array<quint32, 32> &matrix, quint32 vector)
{
    quint32 sum = 0;
    for (int i = 0; vector; vector >>= 1, ++i) {
        if (vector & 1)
            sum ^= matrix[size_t(i)];
    }
    return sum;
}

std::array<quint32, 32> gf2Square(const std::array<quint32, 32> &matrix)
{
    std::array<quint32, 32> square{};
    for (size_t n = 0; n < 32; ++n)
        square[n] = gf2Times(matrix, matrix[n]);
    return square;
}

} // namespace

quint32 zipCrc32Update(quint32 crc, const char *data, qint64 size)
{
    const CrcTables &t = crcTables();
    quint32 c = ~crc;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    for (; size >= 8; size -= 8, p += 8) {
        // Little-endian words assembled byte by byte, so any host order works.
        const quint32 lo = c ^ (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24]
            ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; size > 0; --size, ++p)
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

quint32 zipCrc32(const QByteArray &data)
{
    return zipCrc32Update(0, data.constData(), data.size());
}

quint32 zipCrc32Combine(quint32 crcA, quint32 crcB, qint64 sizeB)
{
    if (sizeB <= 0)
        return crcA;
    std::array<quint32, 32> odd{};   // the operator for one zero bit
    odd[0] = kCrcPolynomial;
    for (size_t n = 1; n < 32; ++n)
        odd[n] = 1u << (n - 1);
    std::array<quint32, 32> even = gf2Square(odd);   // two zero bits
    odd = gf2Square(even);                           // four zero bits
    // Each round squares once more: eight bits (one byte), two bytes, four ...
    quint64 bytes = quint64(sizeB);
    for (;;) {
        even = gf2Square(odd);
        if (bytes & 1)
            crcA = gf2Times(even, crcA);
        bytes >>= 1;
        if (!bytes)
            break;
        odd = gf2Square(even);
        if (bytes & 1)
            crcA = gf2Times(odd, crcA);
        bytes >>= 1;
        if (!bytes)
            break;
    }
    return crcA ^ crcB;
}

bool storedZipFits(const QVector<ZipEntrySize> &entries)
{
    if (entries.size() > kMax16)
        return false;
    qint64 offset = 0;
    qint64 directorySize = 0;
    for (const ZipEntrySize &e : entries) {
        if (e.nameSize > kMax16 || e.dataSize > kMax32 || offset > kMax32)
            return false;
        offset += kLocalHeaderSize + e.nameSize + e.dataSize;
        directorySize += kCentralHeaderSize + e.nameSize;
    }
    // The end record stores where the directory starts and how long it is.
    return offset <= kMax32 && directorySize <= kMax32;
}
