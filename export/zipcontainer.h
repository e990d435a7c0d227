#pragma once

#include <QByteArray>
#include <QVector>

// The plain ZIP format's limits and checksum, shared by the archive writer and its tests.

struct ZipEntrySize
{
    qint64 nameSize = 0;
    qint64 dataSize = 0;
};

// The ZIP / IEEE 802.3 CRC-32; update form for data held in pieces.
quint32 zipCrc32(const QByteArray &data);
quint32 zipCrc32Update(quint32 crc, const char *data, qint64 size);
// The CRC of A followed by B, from the CRCs of A and B and the length of B.
quint32 zipCrc32Combine(quint32 crcA, quint32 crcB, qint64 sizeB);

// True when an archive of these entries fits the 32-bit sizes and offsets and
// the 16-bit counts of the plain format (the all-ones values are reserved as
// markers for ZIP64 and count as not fitting).
bool storedZipFits(const QVector<ZipEntrySize> &entries);

namespace ZipFormat {
constexpr quint32 kLocalHeaderSignature = 0x04034B50;
constexpr quint32 kCentralHeaderSignature = 0x02014B50;
constexpr quint32 kEndRecordSignature = 0x06054B50;
constexpr quint16 kVersion = 20;
constexpr quint16 kFlagUtf8Names = 0x0800;
constexpr quint16 kMethodStored = 0;
constexpr quint16 kMethodDeflated = 8;
constexpr quint16 kDosTime = 0;        // 00:00:00
constexpr quint16 kDosDate = 0x0021;   // 1980-01-01
constexpr qint64 kLocalHeaderSize = 30;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kEndRecordSize = 22;
constexpr qint64 kMax32 = 0xFFFFFFFEll;
constexpr qint64 kMax16 = 0xFFFEll;
} // namespace ZipFormat
