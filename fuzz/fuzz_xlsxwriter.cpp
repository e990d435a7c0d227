// The workbook writer with any texts, widths and table shapes, stored or deflated,
// through the text form or with typed cells. A written file must be a well-formed
// container read back by a reader written out again here (stored entries, CRC-32,
// central directory) with zlib's inflate for deflated entries, every part must be
// well-formed XML, and the sheet must hold the header row and every data row; a typed
// number or date-time must read back as the very double. A refused table leaves the
// earlier file as it was.

#include "fuzzsupport.h"
#include "xlsxwriter.h"
#include "xlsxworkbook.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstring>
#include <zlib.h>

namespace {

constexpr int kMethodStored = 0;
constexpr int kMethodDeflated = 8;
// Enough rows repeated for a sheet of several deflated pieces (1 MiB each).
constexpr int kManyPiecesBytes = 2600 * 1024;

QByteArray referenceInflate(const QByteArray& deflated, quint32 size)
{
    QByteArray out(int(size), Qt::Uninitialized);
    z_stream z = {};
    FUZZ_REQUIRE(inflateInit2(&z, -15) == Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.constData()));
    z.avail_in = uInt(deflated.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    FUZZ_REQUIRE(rc == Z_STREAM_END && z.avail_in == 0 && z.total_out == size);
    inflateEnd(&z);
    return out;
}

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
QMap<QString, QByteArray> readZip(const QByteArray& zip, int expectedMethod)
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
        FUZZ_REQUIRE(int(method) == expectedMethod);
        FUZZ_REQUIRE(method != kMethodStored || compressed == plain);
        FUZZ_REQUIRE(dataAt + compressed <= zip.size());
        const QByteArray raw = zip.mid(int(dataAt), int(compressed));
        const QByteArray body = method == kMethodDeflated ? referenceInflate(raw, plain) : raw;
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

// The kind of cell a text gives in the typed form, and its value: derived from the
// text, so that every kind meets every text, NaN, infinities and denormals included.
void addTyped(XlsxRow& row, const QString& text)
{
    const uint h = qHash(text);
    switch (h % 5) {
    case 0: row.addText(text); break;
    case 1: row.addAuto(text); break;
    case 2: row.addEmpty(); break;
    case 3: {
        bool ok = false;
        double v = text.toDouble(&ok);
        if (!ok) {
            const quint64 bits = quint64(h) << 32 | qHash(text, 7u);
            std::memcpy(&v, &bits, sizeof v);
        }
        row.addNumber(v);
        break;
    }
    default:
        row.addDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)).addMSecs(qint64(h) * 997));
    }
}

// Every number and date-time cell of the sheet, in order, against the doubles given.
void checkTypedValues(const QByteArray& sheet, const QVector<double>& expected)
{
    QXmlStreamReader xml(sheet);
    int at = 0;
    bool typedCell = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("row"))
            continue;
        if (xml.isStartElement() && xml.name() == QLatin1String("c"))
            typedCell = !xml.attributes().hasAttribute(QLatin1String("t"));
        if (xml.isStartElement() && xml.name() == QLatin1String("v") && typedCell) {
            bool ok = false;
            const double v = xml.readElementText().toDouble(&ok);
            FUZZ_REQUIRE(ok && at < expected.size());
            FUZZ_REQUIRE(v == expected[at]);
            ++at;
        }
    }
    FUZZ_REQUIRE(at == expected.size());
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
    // The stored/deflated choice is written to the settings; keep them in the scratch folder.
    qputenv("XDG_CONFIG_HOME", folder()->filePath(QStringLiteral("config")).toLocal8Bit());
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

    // Past the end of older inputs every byte reads 0: deflated, text form.
    const quint8 mode = in.byte();
    const bool stored = mode & 1;
    const bool typed = mode & 2;
    int repeat = 1;
    if ((mode & 0xF0) == 0xF0 && !rows.isEmpty()) {
        int rowBytes = 0;
        for (const QStringList& r : qAsConst(rows))
            rowBytes += 40 + 30 * r.size() + r.join(QString()).size() * 3;
        repeat = kManyPiecesBytes / qMax(1, rowBytes) + 1;
    }
    const int totalRows = int(rows.size()) * repeat;

    const QString path = folder()->filePath(QStringLiteral("table.xlsx"));
    QFile before(path);
    const QByteArray earlier = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
    before.close();
    XlsxOptions options;
    options.compressed = !stored;
    QVector<double> typedValues;
    bool written = false;
    if (typed) {
        XlsxTable table;
        table.sheetName = sheetName;
        table.headers = headers;
        table.columnWidths = widths;
        table.rowCount = totalRows;
        table.rowAt = [&](qint64 i, XlsxRow& row) {
            for (const QString& text : rows.at(int(i % rows.size()))) {
                addTyped(row, text);
                const XlsxRow::Cell& c = row.at(row.size() - 1);
                if (c.kind == XlsxRow::Kind::Number)
                    typedValues << c.number;
                else if (c.kind == XlsxRow::Kind::DateTime)
                    typedValues << XlsxRow::dayNumber(c.wallMs);
                else if (c.kind == XlsxRow::Kind::Auto) {
                    QString number;
                    if (xlsxNumberText(text, &number))
                        typedValues << number.toDouble();
                }
            }
            return true;
        };
        written = writeXlsxWorkbook(path, {table}, options).ok();
    } else {
        QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).setValue(QStringLiteral("xlsxStored"), stored);
        written = writeXlsx(path, sheetName, headers, widths, totalRows,
                            [&rows](int i) { return rows.at(i % rows.size()); });
    }
    QFile after(path);
    const QByteArray now = after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray();
    if (!written) {
        FUZZ_REQUIRE(now == earlier);
        return 0;
    }
    const QMap<QString, QByteArray> entries = readZip(now, stored ? kMethodStored : kMethodDeflated);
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
    FUZZ_REQUIRE(countRows(sheet) == 1 + totalRows);
    if (typed)
        checkTypedValues(sheet, typedValues);
    return 0;
}
