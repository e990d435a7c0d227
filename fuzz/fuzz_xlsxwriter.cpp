// The workbook writer with any texts, widths and table shapes. A written file must be
// a well-formed container read back by a reader written out again here (stored
// entries, CRC-32, central directory), every part must be well-formed XML, and the
// sheet must hold the header row and every data row. A refused table leaves the
// earlier file as it was.

#include "fuzzsupport.h"
#include "xlsxwriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

quint32 referenceCrc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

quint32 le(const QByteArray& b, int at, int width)
{
    quint32 v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | quint8(b.at(at + i));
    return v;
}

// Entries by name; empty when the container is not what the writer promises.
QMap<QString, QByteArray> readStoredZip(const QByteArray& zip)
{
    QMap<QString, QByteArray> entries;
    int at = 0;
    while (at + 30 <= zip.size() && le(zip, at, 4) == 0x04034B50u) {
        const quint32 method = le(zip, at + 8, 2);
        const quint32 crc = le(zip, at + 14, 4);
        const quint32 compressed = le(zip, at + 18, 4);
        const quint32 plain = le(zip, at + 22, 4);
        const int nameLength = int(le(zip, at + 26, 2));
        const int extraLength = int(le(zip, at + 28, 2));
        const qint64 dataAt = qint64(at) + 30 + nameLength + extraLength;
        FUZZ_REQUIRE(method == 0 && compressed == plain);
        FUZZ_REQUIRE(dataAt + compressed <= zip.size());
        const QByteArray body = zip.mid(int(dataAt), int(compressed));
        FUZZ_REQUIRE(referenceCrc32(body) == crc);
        entries.insert(QString::fromUtf8(zip.mid(at + 30, nameLength)), body);
        at = int(dataAt + compressed);
    }
    int central = 0;
    while (at + 46 <= zip.size() && le(zip, at, 4) == 0x02014B50u) {
        ++central;
        at += 46 + int(le(zip, at + 28, 2) + le(zip, at + 30, 2) + le(zip, at + 32, 2));
    }
    FUZZ_REQUIRE(central == entries.size());
    FUZZ_REQUIRE(at + 22 <= zip.size() && le(zip, at, 4) == 0x06054B50u);
    FUZZ_REQUIRE(int(le(zip, at + 10, 2)) == central);
    return entries;
}

int countRows(const QByteArray& sheet)
{
    QXmlStreamReader xml(sheet);
    int rows = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("row"))
            ++rows;
    FUZZ_REQUIRE(!xml.hasError());
    return rows;
}

QString fuzzText(fuzz::Reader& in)
{
    const quint8 kind = in.byte();
    if (kind < 64)
        return QString::number(qint32(in.int32()) / double(1 + in.byte()), 'g', 1 + kind % 17);
    return in.text(24);
}

QTemporaryDir* folder()
{
    static QTemporaryDir dir;
    return &dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Reader in(data, size);
    const QString sheetName = in.text(40);
    const int columns = in.byte() % 12;
    QStringList headers;
    QList<int> widths;
    for (int c = 0; c < columns; ++c)
        headers << fuzzText(in);
    const int widthCount = in.byte() % 14;
    for (int c = 0; c < widthCount; ++c)
        widths << (in.byte() < 200 ? int(in.byte()) - 20 : in.int32());
    QList<QStringList> rows;
    const int rowCount = in.byte() % 20;
    for (int r = 0; r < rowCount; ++r) {
        QStringList row;
        const int cells = in.byte() % 14;
        for (int c = 0; c < cells; ++c)
            row << fuzzText(in);
        rows << row;
    }

    const QString path = folder()->filePath(QStringLiteral("table.xlsx"));
    QFile before(path);
    const QByteArray earlier = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
    before.close();
    const bool written = writeXlsx(path, sheetName, headers, widths, rows);
    QFile after(path);
    const QByteArray now = after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray();
    if (!written) {
        FUZZ_REQUIRE(now == earlier);
        return 0;
    }
    const QMap<QString, QByteArray> entries = readStoredZip(now);
    FUZZ_REQUIRE(entries.contains(QStringLiteral("[Content_Types].xml")));
    QByteArray sheet;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (!it.key().endsWith(QLatin1String(".xml")) && !it.key().endsWith(QLatin1String(".rels")))
            continue;
        QXmlStreamReader xml(it.value());
        while (!xml.atEnd())
            xml.readNext();
        FUZZ_REQUIRE(!xml.hasError());
        if (it.key().startsWith(QLatin1String("xl/worksheets/")))
            sheet = it.value();
    }
    FUZZ_REQUIRE(!sheet.isEmpty());
    FUZZ_REQUIRE(countRows(sheet) == 1 + rows.size());
    return 0;
}
