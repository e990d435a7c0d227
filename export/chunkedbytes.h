#pragma once

#include <QByteArray>
#include <QVector>

// A byte sequence held as a list of blocks, so that a part of hundreds of
// megabytes grows without reallocation copies and is not bound by the size
// limit of a single QByteArray.
class ChunkedBytes
{
public:
    void append(const char *data, int size);
    void append(const QByteArray &bytes);
    void append(const ChunkedBytes &bytes);

    qint64 size() const { return m_size; }
    const QVector<QByteArray> &chunks() const { return m_chunks; }
    QByteArray toByteArray() const;

private:
    QVector<QByteArray> m_chunks;
    qint64 m_size = 0;
    bool m_tailOpen = false;   // the last block is ours and still has room
};
