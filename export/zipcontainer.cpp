#include "zipcontainer.h"

#include <array>

namespace {

constexpr quint32 kLocalHeaderSignature = 0x04034B50;
constexpr quint32 kCentralHeaderSignature = 0x02014B50;
constexpr quint32 kEndRecordSignature = 0x06054B50;
constexpr quint16 kVersion = 20;
constexpr quint16 kFlagUtf8Names = 0x0800;
constexpr quint16 kMethodStored = 0;
constexpr quint16 kDosTime = 0;        // 00:00:00
constexpr quint16 kDosDate = 0x0021;   // 1980-01-01
constexpr qint64 kLocalHeaderSize = 30;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kMax32 = 0xFFFFFFFEll;
constexpr qint64 kMax16 = 0xFFFEll;

const std::array<quint32, 256> &crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((v >> shift) & 0xFF));
}

// The part that local and central headers share, from "version needed" on.
void putCommon(QByteArray &out, quint32 crc, quint32 size, quint16 nameSize)
{
    put16(out, kVersion);
    put16(out, kFlagUtf8Names);
    put16(out, kMethodStored);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    put16(out, nameSize);
    put16(out, 0);   // extra field length
}

} // namespace

quint32 zipCrc32Update(quint32 crc, const char *data, qint64 size)
{
    const std::array<quint32, 256> &table = crcTable();
    quint32 c = ~crc;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    for (qint64 i = 0; i < size; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

quint32 zipCrc32(const QByteArray &data)
{
    return zipCrc32Update(0, data.constData(), data.size());
}

quint32 zipCrc32(const ChunkedBytes &data)
{
    quint32 crc = 0;
    for (const QByteArray &block : data.chunks())
        crc = zipCrc32Update(crc, block.constData(), block.size());
    return crc;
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

bool buildStoredZip(const QVector<ZipEntry> &entries, ChunkedBytes *archive)
{
    *archive = ChunkedBytes();
    QVector<ZipEntrySize> sizes;
    sizes.reserve(entries.size());
    for (const ZipEntry &e : entries)
        sizes.append({e.name.size(), e.data.size()});
    if (!storedZipFits(sizes))
        return false;

    QByteArray directory;
    for (const ZipEntry &e : entries) {
        const quint32 crc = zipCrc32(e.data);
        const auto size = quint32(e.data.size());
        const auto nameSize = quint16(e.name.size());
        const auto offset = quint32(archive->size());

        QByteArray local;
        put32(local, kLocalHeaderSignature);
        putCommon(local, crc, size, nameSize);
        local.append(e.name);
        archive->append(local);
        archive->append(e.data);

        put32(directory, kCentralHeaderSignature);
        put16(directory, kVersion);   // version made by
        putCommon(directory, crc, size, nameSize);
        put16(directory, 0);   // comment length
        put16(directory, 0);   // disk number start
        put16(directory, 0);   // internal attributes
        put32(directory, 0);   // external attributes
        put32(directory, offset);
        directory.append(e.name);
    }

    const auto directoryOffset = quint32(archive->size());
    QByteArray end;
    put32(end, kEndRecordSignature);
    put16(end, 0);   // number of this disk
    put16(end, 0);   // disk with the central directory
    put16(end, quint16(entries.size()));
    put16(end, quint16(entries.size()));
    put32(end, quint32(directory.size()));
    put32(end, directoryOffset);
    put16(end, 0);   // comment length
    archive->append(directory);
    archive->append(end);
    return true;
}
