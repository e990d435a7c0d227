#pragma once

#include "chunkedbytes.h"

#include <QByteArray>
#include <QVector>

// A ZIP archive of stored (uncompressed) entries without ZIP64 extensions.

struct ZipEntry
{
    QByteArray name;   // UTF-8
    ChunkedBytes data;
};

struct ZipEntrySize
{
    qint64 nameSize = 0;
    qint64 dataSize = 0;
};

// The ZIP / IEEE 802.3 CRC-32; update form for data held in pieces.
quint32 zipCrc32(const QByteArray &data);
quint32 zipCrc32(const ChunkedBytes &data);
quint32 zipCrc32Update(quint32 crc, const char *data, qint64 size);

// True when an archive of these entries fits the 32-bit sizes and offsets and
// the 16-bit counts of the plain format (the all-ones values are reserved as
// markers for ZIP64 and count as not fitting).
bool storedZipFits(const QVector<ZipEntrySize> &entries);

// Local headers and data in entry order, then the central directory and the
// end record. False, with the archive left empty, when it would not fit.
bool buildStoredZip(const QVector<ZipEntry> &entries, ChunkedBytes *archive);
