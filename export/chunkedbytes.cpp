/*
 * Gathers small appends in a reserved tail block and keeps large ones as separate blocks;
 * m_tailOpen tells whether the last block may still be written to.
 */
#include "chunkedbytes.h"

namespace {
constexpr int kBlockSize = 1 << 20;
// Larger pieces are kept as blocks of their own (shared, not copied).
constexpr int kOwnBlockSize = kBlockSize / 4;
} // namespace

void ChunkedBytes::append(const char *data, int size)
{
    if (size <= 0)
        return;
    if (size >= kOwnBlockSize) {
        m_chunks.append(QByteArray(data, size));
        m_tailOpen = false;
    } else {
        // With 1,000,000 bytes in the tail, 100,000 more would pass 1,048,576 and so open a new
        // block; the reserved one is not outgrown.
        if (!m_tailOpen || m_chunks.last().size() + size > kBlockSize) {
            QByteArray block;
            block.reserve(kBlockSize);
            m_chunks.append(block);
            m_tailOpen = true;
        }
        m_chunks.last().append(data, size);
    }
    m_size += size;
}

void ChunkedBytes::append(const QByteArray &bytes)
{
    if (bytes.size() >= kOwnBlockSize) {
        m_chunks.append(bytes);
        // This block may be shared with the caller, so later small pieces go into a fresh one.
        m_tailOpen = false;
        m_size += bytes.size();
    } else {
        append(bytes.constData(), bytes.size());
    }
}

void ChunkedBytes::append(const ChunkedBytes &bytes)
{
    for (const QByteArray &block : bytes.m_chunks) {
        m_chunks.append(block);
        m_size += block.size();
    }
    if (!bytes.m_chunks.isEmpty())
        m_tailOpen = false;
}

QByteArray ChunkedBytes::toByteArray() const
{
    QByteArray all;
    // The total has to fit an int here, unlike in the block list.
    all.reserve(int(m_size));
    for (const QByteArray &block : m_chunks)
        all.append(block);
    return all;
}
