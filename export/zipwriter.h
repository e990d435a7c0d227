#pragma once

#include <QByteArray>
#include <QVector>

#include <memory>

class DeflatePool;
class QIODevice;

// Writes a ZIP archive straight to a device, one entry after the other, so that a
// part of hundreds of megabytes is never held in memory. Entries are stored, or
// deflated in pieces on worker threads as they stream. The device must be
// seekable: an entry's local header (and a reserved prefix of its data) is written
// as a placeholder and filled in once the entry's size and CRC are known. The
// archive has no ZIP64 extensions; whatever would exceed the plain format fails.
class ZipWriter
{
public:
    struct Options
    {
        bool deflate = false;
        int threads = 1;
        int level = 6;
    };

    ZipWriter(QIODevice *device, const Options &options);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // A whole entry whose data is at hand.
    bool addEntry(const QByteArray &name, const QByteArray &data);

    // An entry written in pieces: its first reservedSize bytes (at most 65535) are
    // given last, by endEntry, so that they may depend on what was written after
    // them. A deflated entry keeps them in a stored block at its start.
    bool beginEntry(const QByteArray &name, int reservedSize);
    bool writeData(const char *data, qint64 size);
    bool endEntry(const QByteArray &reservedPrefix);

    // Writes the central directory and the end record.
    bool finish();

    bool failed() const { return m_failed; }

private:
    struct Entry
    {
        QByteArray name;
        bool deflated = false;
        quint32 crc = 0;
        quint32 compressedSize = 0;
        quint32 size = 0;
        quint32 offset = 0;
    };

    bool put(const char *data, qint64 size);
    bool put(const QByteArray &bytes) { return put(bytes.constData(), bytes.size()); }
    bool fail();
    bool submitPiece(bool last);
    bool drain(int keepPending);

    QIODevice *m_device;
    Options m_options;
    std::unique_ptr<DeflatePool> m_pool;
    QVector<Entry> m_entries;
    bool m_failed = false;
    bool m_inEntry = false;
    qint64 m_position = 0;
    qint64 m_entryStart = 0;    // position of the open entry's local header
    qint64 m_prefixAt = 0;      // position of the reserved prefix's bytes
    int m_reserved = 0;
    quint32 m_crc = 0;          // of the open entry's data after the reserved prefix
    qint64 m_size = 0;          // bytes given after the reserved prefix
    QByteArray m_piece;         // input not yet handed to the pool
};
