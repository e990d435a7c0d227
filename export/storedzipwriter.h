#pragma once

#include <QByteArray>
#include <QVector>

class QIODevice;

// Writes a ZIP archive of stored (uncompressed) entries straight to a device, one entry
// after the other, so that a part of hundreds of megabytes is never held in memory. The
// device must be seekable: an entry's local header (and a reserved prefix of its data) is
// written as a placeholder and filled in once the entry's size and CRC are known. The
// archive has no ZIP64 extensions; whatever would exceed the plain format fails.
class StoredZipWriter
{
public:
    explicit StoredZipWriter(QIODevice* device);

    // A whole entry whose data is at hand.
    bool addEntry(const QByteArray& name, const QByteArray& data);

    // An entry written in pieces: its first reservedSize bytes are given last, by
    // endEntry, so that they may depend on what was written after them.
    bool beginEntry(const QByteArray& name, int reservedSize);
    bool writeData(const char* data, qint64 size);
    bool endEntry(const QByteArray& reservedPrefix);

    // Writes the central directory and the end record.
    bool finish();

    bool failed() const { return m_failed; }

private:
    struct Entry
    {
        QByteArray name;
        quint32 crc = 0;
        quint32 size = 0;
        quint32 offset = 0;
    };

    bool put(const QByteArray& bytes);
    bool fail();

    QIODevice* m_device;
    QVector<Entry> m_entries;
    bool m_failed = false;
    bool m_inEntry = false;
    qint64 m_position = 0;
    qint64 m_entryStart = 0;   // position of the open entry's local header
    int m_reserved = 0;
    quint32 m_crc = 0;         // of the open entry's data after the reserved prefix
    qint64 m_size = 0;
};
