/*
 * Writes the archive in one forward pass over the device, going back only to complete an entry.
 * Each entry runs through beginEntry, any number of writeData calls and endEntry, and finish comes
 * last; addEntry wraps the three for data at hand. m_position tracks the end of the archive and
 * supplies the offsets that the central directory records. The first failure, a call out of order
 * included, sets m_failed, after which the writing calls return false.
 */
#include "storedzipwriter.h"

#include "zipcontainer.h"

#include <QIODevice>

#include <utility>

using namespace ZipFormat;

namespace {

void put16(QByteArray &out, quint16 v)
{
    // ZIP stores numbers with the low byte first: 0x0403 becomes the bytes 03 04.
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

QByteArray localHeader(const QByteArray &name, quint32 crc, quint32 size)
{
    // The length depends on the name alone, not on crc or size. That lets endEntry overwrite the
    // placeholder header without moving the data behind it.
    QByteArray local;
    put32(local, kLocalHeaderSignature);
    putCommon(local, crc, size, quint16(name.size()));
    local.append(name);
    return local;
}

} // namespace

StoredZipWriter::StoredZipWriter(QIODevice *device) : m_device(device) {}

bool StoredZipWriter::fail()
{
    m_failed = true;
    return false;
}

bool StoredZipWriter::put(const QByteArray &bytes)
{
    if (m_failed)
        return false;
    if (m_device->write(bytes) != bytes.size())
        return fail();
    m_position += bytes.size();
    return true;
}

bool StoredZipWriter::addEntry(const QByteArray &name, const QByteArray &data)
{
    if (!beginEntry(name, 0) || !writeData(data.constData(), data.size()))
        return false;
    return endEntry(QByteArray());
}

bool StoredZipWriter::beginEntry(const QByteArray &name, int reservedSize)
{
    // The limits are checked before the values are narrowed to the 16-bit and 32-bit fields of the
    // headers.
    if (m_failed || m_inEntry || name.size() > kMax16 || m_entries.size() >= kMax16 || m_position > kMax32)
        return fail();
    m_inEntry = true;
    m_entryStart = m_position;
    m_reserved = reservedSize;
    m_crc = 0;
    m_size = 0;
    m_entries.append({name, 0, 0, quint32(m_position)});
    return put(localHeader(name, 0, 0)) && put(QByteArray(reservedSize, ' '));
}

bool StoredZipWriter::writeData(const char *data, qint64 size)
{
    if (m_failed || !m_inEntry)
        return fail();
    if (size <= 0)
        return true;
    // The reserved prefix counts towards the entry's size, and the check comes before the write,
    // so an oversized piece is not written at all.
    if (m_size + m_reserved + size > kMax32)
        return fail();
    m_crc = zipCrc32Update(m_crc, data, size);
    if (m_device->write(data, size) != size)
        return fail();
    m_size += size;
    m_position += size;
    return true;
}

bool StoredZipWriter::endEntry(const QByteArray &reservedPrefix)
{
    // The prefix must fill its room exactly: a longer one would overwrite data, a shorter one
    // would leave placeholder blanks that the CRC does not cover.
    if (m_failed || !m_inEntry || reservedPrefix.size() != m_reserved)
        return fail();
    m_inEntry = false;
    Entry &e = m_entries.last();
    // The data was summed before the prefix was known. Combining needs only both CRCs and the
    // length of the second part, so nothing is read back.
    e.crc = zipCrc32Combine(zipCrc32(reservedPrefix), m_crc, m_size);
    e.size = quint32(m_reserved + m_size);
    // Fill in the placeholders, then carry on at the end.
    const QByteArray header = localHeader(e.name, e.crc, e.size);
    // The rewrite bypasses put() because it adds no bytes: m_position must remain the end of the
    // archive, to which the device returns.
    const qint64 end = m_position;
    if (!m_device->seek(m_entryStart) || m_device->write(header) != header.size()
        || m_device->write(reservedPrefix) != reservedPrefix.size() || !m_device->seek(end))
        return fail();
    return true;
}

bool StoredZipWriter::finish()
{
    if (m_failed || m_inEntry)
        return fail();
    const qint64 directoryOffset = m_position;
    QByteArray directory;
    // Repeats each entry's crc, size and name as the local header has them, plus the offset by
    // which readers find that header.
    for (const Entry &e : std::as_const(m_entries)) {
        put32(directory, kCentralHeaderSignature);
        put16(directory, kVersion);   // version made by
        putCommon(directory, e.crc, e.size, quint16(e.name.size()));
        put16(directory, 0);   // comment length
        put16(directory, 0);   // disk number start
        put16(directory, 0);   // internal attributes
        put32(directory, 0);   // external attributes
        put32(directory, e.offset);
        directory.append(e.name);
    }
    // The end record stores where the directory starts and how long it is.
    if (directoryOffset > kMax32 || directory.size() > kMax32)
        return fail();
    QByteArray end;
    put32(end, kEndRecordSignature);
    put16(end, 0);   // number of this disk
    put16(end, 0);   // disk with the central directory
    put16(end, quint16(m_entries.size()));
    put16(end, quint16(m_entries.size()));
    put32(end, quint32(directory.size()));
    put32(end, quint32(directoryOffset));
    put16(end, 0);   // comment length
    return put(directory) && put(end);
}
