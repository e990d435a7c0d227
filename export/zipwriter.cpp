#include "zipwriter.h"

#include "deflatepool.h"
#include "zipcontainer.h"

#include <QIODevice>

#include <utility>

using namespace ZipFormat;

namespace {

constexpr int kPieceSize = 1 << 20;
// Pieces queued or in work per thread: enough to keep every worker busy while the
// writer takes finished ones, few enough to bound memory.
constexpr int kPiecesPerThread = 2;
constexpr int kMaxStoredBlock = 0xFFFF;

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
void putCommon(QByteArray &out, quint16 method, quint32 crc, quint32 compressedSize, quint32 size, quint16 nameSize)
{
    put16(out, kVersion);
    put16(out, kFlagUtf8Names);
    put16(out, method);
    put16(out, kDosTime);
    put16(out, kDosDate);
    put32(out, crc);
    put32(out, compressedSize);
    put32(out, size);
    put16(out, nameSize);
    put16(out, 0);   // extra field length
}

quint16 methodOf(bool deflated)
{
    return deflated ? kMethodDeflated : kMethodStored;
}

QByteArray localHeader(const QByteArray &name, bool deflated, quint32 crc, quint32 compressedSize, quint32 size)
{
    QByteArray local;
    put32(local, kLocalHeaderSignature);
    putCommon(local, methodOf(deflated), crc, compressedSize, size, quint16(name.size()));
    local.append(name);
    return local;
}

// A non-final stored block at the stream's start: its bytes can be rewritten in
// place, and the deflated pieces that follow begin on a byte boundary.
QByteArray storedBlockHeader(int size)
{
    QByteArray header;
    header.append(char(0));   // BFINAL 0, BTYPE 00, then padding to the byte
    put16(header, quint16(size));
    put16(header, quint16(~size));
    return header;
}

} // namespace

ZipWriter::ZipWriter(QIODevice *device, const Options &options) : m_device(device), m_options(options)
{
    if (m_options.deflate)
        m_pool = std::make_unique<DeflatePool>(m_options.threads, m_options.level);
}

ZipWriter::~ZipWriter() = default;

bool ZipWriter::fail()
{
    m_failed = true;
    return false;
}

bool ZipWriter::put(const char *data, qint64 size)
{
    if (m_failed)
        return false;
    if (m_device->write(data, size) != size)
        return fail();
    m_position += size;
    return true;
}

bool ZipWriter::addEntry(const QByteArray &name, const QByteArray &data)
{
    if (!beginEntry(name, 0) || !writeData(data.constData(), data.size()))
        return false;
    return endEntry(QByteArray());
}

bool ZipWriter::beginEntry(const QByteArray &name, int reservedSize)
{
    if (m_failed || m_inEntry || name.size() > kMax16 || m_entries.size() >= kMax16 || m_position > kMax32
        || reservedSize < 0 || reservedSize > kMaxStoredBlock)
        return fail();
    m_inEntry = true;
    m_entryStart = m_position;
    m_reserved = reservedSize;
    m_crc = 0;
    m_size = 0;
    m_piece.clear();
    Entry e;
    e.name = name;
    e.deflated = m_options.deflate;
    e.offset = quint32(m_position);
    m_entries.append(e);
    if (!put(localHeader(name, e.deflated, 0, 0, 0)))
        return false;
    if (e.deflated && reservedSize > 0 && !put(storedBlockHeader(reservedSize)))
        return false;
    m_prefixAt = m_position;
    return put(QByteArray(reservedSize, ' '));
}

bool ZipWriter::submitPiece(bool last)
{
    m_pool->submit(std::exchange(m_piece, QByteArray()), last);
    return drain(kPiecesPerThread * m_pool->threads());
}

// Writes finished pieces in order until at most keepPending are left.
bool ZipWriter::drain(int keepPending)
{
    DeflatePool::Piece piece;
    while (m_pool->pending() > keepPending && m_pool->takeNext(&piece)) {
        if (!piece.ok)
            return fail();
        m_crc = zipCrc32Combine(m_crc, piece.crc, piece.inputSize);
        if (m_position - m_entryStart + piece.output.size() > kMax32 || !put(piece.output))
            return fail();
    }
    return !m_failed;
}

bool ZipWriter::writeData(const char *data, qint64 size)
{
    if (m_failed || !m_inEntry)
        return fail();
    if (size <= 0)
        return true;
    if (m_size + m_reserved + size > kMax32)
        return fail();
    m_size += size;
    if (!m_pool) {
        m_crc = zipCrc32Update(m_crc, data, size);
        if (m_device->write(data, size) != size)
            return fail();
        m_position += size;
        return true;
    }
    while (size > 0) {
        if (m_piece.capacity() < kPieceSize)
            m_piece.reserve(kPieceSize);
        const qint64 n = qMin<qint64>(size, kPieceSize - m_piece.size());
        m_piece.append(data, int(n));
        data += n;
        size -= n;
        if (m_piece.size() == kPieceSize && !submitPiece(false))
            return false;
    }
    return true;
}

bool ZipWriter::endEntry(const QByteArray &reservedPrefix)
{
    if (m_failed || !m_inEntry || reservedPrefix.size() != m_reserved)
        return fail();
    if (m_pool && (!submitPiece(true) || !drain(0)))
        return false;
    m_inEntry = false;
    Entry &e = m_entries.last();
    e.crc = zipCrc32Combine(zipCrc32(reservedPrefix), m_crc, m_size);
    e.size = quint32(m_reserved + m_size);
    const qint64 dataStart = m_entryStart + kLocalHeaderSize + e.name.size();
    if (m_position - dataStart > kMax32)
        return fail();
    e.compressedSize = quint32(m_position - dataStart);
    // Fill in the placeholders, then carry on at the end.
    const QByteArray header = localHeader(e.name, e.deflated, e.crc, e.compressedSize, e.size);
    const qint64 end = m_position;
    if (!m_device->seek(m_entryStart) || m_device->write(header) != header.size() || !m_device->seek(m_prefixAt)
        || m_device->write(reservedPrefix) != reservedPrefix.size() || !m_device->seek(end))
        return fail();
    return true;
}

bool ZipWriter::finish()
{
    if (m_failed || m_inEntry)
        return fail();
    const qint64 directoryOffset = m_position;
    QByteArray directory;
    for (const Entry &e : std::as_const(m_entries)) {
        put32(directory, kCentralHeaderSignature);
        put16(directory, kVersion);   // version made by
        putCommon(directory, methodOf(e.deflated), e.crc, e.compressedSize, e.size, quint16(e.name.size()));
        put16(directory, 0);   // comment length
        put16(directory, 0);   // disk number start
        put16(directory, 0);   // internal attributes
        put32(directory, 0);   // external attributes
        put32(directory, e.offset);
        directory.append(e.name);
    }
    // The end record stores where the directory starts and how long it is.
    if (directoryOffset > kMax32 || qint64(directory.size()) > kMax32)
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
