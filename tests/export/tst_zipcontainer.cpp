/*
 * Checks the ZIP checksum, size-limit and archive-writing code against known values, zlib and the
 * unzip tool. Qt Test runs each slot once per row of the _data function that shares its name. The
 * archive slot writes a workbook, lets unzip test it, then walks the raw bytes with one running
 * offset: local entries, central directory, end record. The first pass collects each entry's
 * offset and checksum, and the directory pass must find the same values, so the order of the
 * passes matters.
 */
#include "xlsxwriter.h"
#include "zipcontainer.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

namespace {

// zlib's inflate, which shares no code with the writer's deflate side.
QByteArray inflateRaw(const QByteArray &deflated, qint64 size, bool *ok)
{
    QByteArray out(int(size), Qt::Uninitialized);
    // Zeroing the struct selects zlib's default allocators and gives inflateInit2 the empty input
    // it may look at. The negative window bits ask for a raw deflate stream, the form a ZIP entry
    // holds, without zlib header or trailer.
    z_stream z = {};
    *ok = inflateInit2(&z, -15) == Z_OK;
    // zlib declares its input pointer as non-const unless built otherwise; inflate only reads
    // through it.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(deflated.constData()));
    z.avail_in = uInt(deflated.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    // The output buffer has exactly the declared size, so a stream that expands to more cannot
    // reach Z_STREAM_END. The checks after inflate also reject leftover input and output that is
    // too short.
    z.avail_out = uInt(out.size());
    *ok = *ok && inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_in == 0 && z.total_out == uLong(size);
    inflateEnd(&z);
    return out;
}

} // namespace

// Lets QVector<ZipEntrySize> travel through QVariant, which QFETCH needs for the entries column.
Q_DECLARE_METATYPE(ZipEntrySize)

class TestZipContainer : public QObject
{
    Q_OBJECT
private slots:
    void crc32_data();
    void crc32();
    void crc32Combine_data();
    void crc32Combine();
    void zipFits_data();
    void zipFits();
    void archiveStructure_data();
    void archiveStructure();
};

void TestZipContainer::crc32_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("crc");
    QTest::newRow("empty") << QByteArray() << 0u;
    QTest::newRow("check value") << QByteArray("123456789") << 0xCBF43926u;
    // A checksum register that started at zero would stay zero over a zero byte, so this row shows
    // that the start value is applied.
    QTest::newRow("one zero byte") << QByteArray(1, 0) << 0xD202EF8Du;
}

void TestZipContainer::crc32()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, crc);
    QCOMPARE(zipCrc32(data), crc);
    // The same over pieces, as a large part is held.
    const int half = data.size() / 2;
    // The result of the first piece is the start value of the second, and 0 starts a new checksum.
    // Nine bytes split into 4 and 5; one byte splits into 0 and 1, so an update over no bytes must
    // return its start value unchanged.
    QCOMPARE(zipCrc32Update(zipCrc32Update(0, data.constData(), half), data.constData() + half, data.size() - half),
             crc);
}

void TestZipContainer::crc32Combine_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("split");
    QByteArray mixed;
    // The largest product is 69999 * 7919 = 554322081, which still fits an int.
    for (int i = 0; i < 70000; ++i)
        mixed.append(char((i * 7919) >> 3));
    QTest::newRow("empty both") << QByteArray() << 0;
    QTest::newRow("empty second") << QByteArray("123456789") << 9;
    QTest::newRow("empty first") << QByteArray("123456789") << 0;
    QTest::newRow("one byte second") << QByteArray("123456789") << 8;
    // Leaves 69900 bytes for the second piece, a length that needs more than 16 bits.
    QTest::newRow("long second") << mixed << 100;
    QTest::newRow("odd split") << mixed << 12345;
}

// The reference is the CRC of the whole, computed in one pass.
void TestZipContainer::crc32Combine()
{
    QFETCH(QByteArray, data);
    QFETCH(int, split);
    const QByteArray a = data.left(split);
    const QByteArray b = data.mid(split);
    // Only the second piece's length is passed: joining two checksums does not depend on how long
    // the first piece was.
    QCOMPARE(zipCrc32Combine(zipCrc32(a), zipCrc32(b), b.size()), zipCrc32(data));
}

// In each pair the first number is the length of the entry's name and the second the size of its
// data.
void TestZipContainer::zipFits_data()
{
    QTest::addColumn<QVector<ZipEntrySize>>("entries");
    QTest::addColumn<bool>("fits");
    const QVector<ZipEntrySize> five(5, ZipEntrySize{20, 1000});
    QTest::newRow("workbook") << five << true;
    // The local header takes 30 bytes and the name 10, so the central directory starts at
    // 0xFFFFFFFE, the last offset below the ZIP64 marker.
    QTest::newRow("largest entry") << QVector<ZipEntrySize>{{10, 0xFFFFFFFEll - 40}} << true;
    QTest::newRow("entry at the ZIP64 marker") << QVector<ZipEntrySize>{{10, 0xFFFFFFFFll}} << false;
    QTest::newRow("entry beyond 32 bits") << QVector<ZipEntrySize>{{10, 0x100000000ll}} << false;
    // Each entry fits alone, but together they push the directory's offset past 0x100000000.
    QTest::newRow("directory beyond 32 bits")
        << QVector<ZipEntrySize>{{10, 0x80000000ll}, {10, 0x80000000ll}} << false;
    // The entry count is a 16-bit field in which 65535 is the ZIP64 marker, so 65534 is the most a
    // plain archive can state.
    QTest::newRow("65534 entries") << QVector<ZipEntrySize>(65534, ZipEntrySize{1, 0}) << true;
    QTest::newRow("65535 entries") << QVector<ZipEntrySize>(65535, ZipEntrySize{1, 0}) << false;
    QTest::newRow("name beyond 16 bits") << QVector<ZipEntrySize>{{0x10000, 1}} << false;
}

void TestZipContainer::zipFits()
{
    QFETCH(QVector<ZipEntrySize>, entries);
    QFETCH(bool, fits);
    QCOMPARE(storedZipFits(entries), fits);
}

void TestZipContainer::archiveStructure_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("rows");
    QTest::newRow("deflated") << false << 1;
    // Several pieces deflated apart and joined.
    QTest::newRow("deflated, long sheet") << false << 60000;
    QTest::newRow("stored (settings key)") << true << 1;
}

// The fields a reader does not check: method, date and time, flags, order and
// offsets, each part's declaration line.
void TestZipContainer::archiveStructure()
{
    QFETCH(bool, stored);
    QFETCH(int, rows);
    // The unnamed object is destroyed at the end of the statement, which writes the key out before
    // writeXlsx runs. Each row sets it, true or false, so no row inherits the value of the one
    // before.
    QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI")).setValue(QStringLiteral("xlsxStored"), stored);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("structure.xlsx"));
    QList<QStringList> table;
    for (int r = 0; r < rows; ++r)
        table << QStringList{QStringLiteral("2024-05-01 10:00:00"), QString::number(r * 1.5), QStringLiteral("电压 %1").arg(r)};
    QVERIFY(writeXlsx(file, QStringLiteral("表 & <1>"), {"时间", "a"}, {20}, table));
    // unzip must be on the PATH: if it cannot be started, waitForFinished returns false and the
    // test fails rather than being skipped.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), file});
    QVERIFY(unzip.waitForFinished(60000));
    QVERIFY2(unzip.exitCode() == 0, unzip.readAll().constData());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray zip = f.readAll();
    // ZIP numbers are little-endian. The casts to uchar keep bytes from 0x80 up from being
    // sign-extended into the upper bits. Bytes 50 4B 03 04 give 0x4B50 and 0x0403, which u32 joins
    // to 0x04034B50.
    auto u16 = [&](qint64 at) { return quint16(uchar(zip[int(at)]) | uchar(zip[int(at + 1)]) << 8); };
    auto u32 = [&](qint64 at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };

    // The order counts: the walk expects the parts in the archive, and later in the directory, in
    // just this sequence.
    const QByteArrayList names = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml",
                                  "[Content_Types].xml", "_rels/.rels"};
    const QByteArray declaration("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
    QVector<quint32> offsets;
    QVector<quint32> crcs;
    qint64 at = 0;
    for (const QByteArray &name : names) {
        offsets << quint32(at);
        QCOMPARE(u32(at), 0x04034B50u);
        // Version needed, flags, method, time, date and extra-field length go into one string, so
        // a failure shows them together. Flag 0x800 marks UTF-8 names. Date 0x21 is month 1
        // shifted left by 5 plus day 1 in year 0, which is 1 January 1980.
        QCOMPARE(QByteArray::number(u16(at + 4)) + " " + QByteArray::number(u16(at + 6), 16) + " "
                     + QByteArray::number(u16(at + 8)) + " " + QByteArray::number(u16(at + 10)) + " "
                     + QByteArray::number(u16(at + 12), 16) + " " + QByteArray::number(u16(at + 28)),
                 QByteArray("20 800 ") + (stored ? "0" : "8") + " 0 21 0");
        const quint32 size = u32(at + 18);
        const quint32 plainSize = u32(at + 22);
        if (stored)
            QCOMPARE(plainSize, size);
        // The extra-field length was just found to be 0, so the data starts right after the name.
        QCOMPARE(zip.mid(int(at + 30), u16(at + 26)), name);
        const QByteArray body = zip.mid(int(at + 30 + name.size()), int(size));
        // Starts as true because the stored branch never calls inflateRaw.
        bool inflated = true;
        const QByteArray data = stored ? body : inflateRaw(body, plainSize, &inflated);
        QVERIFY2(inflated, name.constData());
        // The leading :: picks zlib's function; without it the name would find this class's own
        // slot. The checksum covers the plain data, also for deflated entries.
        QCOMPARE(u32(at + 14), quint32(::crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))));
        crcs << u32(at + 14);
        QVERIFY(data.startsWith(declaration));
        // The last row's text closes the sheet, \"电压 59999\" for 60000 rows, so a lost or
        // misplaced final piece shows here.
        if (name != "xl/worksheets/sheet1.xml")
            QVERIFY(!data.mid(declaration.size()).contains('\n'));
        else
            QVERIFY(data.endsWith(QStringLiteral("<is><t>电压 %1</t></is></c></row></sheetData></worksheet>")
                                      .arg(rows - 1).toUtf8()));
        // Nothing may lie between entries: the next header must follow the data at once.
        at += 30 + name.size() + size;
    }

    const qint64 directory = at;
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(u32(at), 0x02014B50u);
        // The directory record has a \"version made by\" field in front, so the fields shared with
        // the local header sit two bytes later. The zeros at the end are the lengths of extra
        // field and comment, the disk number and the two attribute fields.
        QCOMPARE(QByteArray::number(u16(at + 4)) + " " + QByteArray::number(u16(at + 6)) + " "
                     + QByteArray::number(u16(at + 8), 16) + " " + QByteArray::number(u16(at + 10)) + " "
                     + QByteArray::number(u16(at + 12)) + " " + QByteArray::number(u16(at + 14), 16) + " "
                     + QByteArray::number(u16(at + 30)) + " " + QByteArray::number(u16(at + 32)) + " "
                     + QByteArray::number(u16(at + 34)) + " " + QByteArray::number(u16(at + 36)) + " "
                     + QByteArray::number(u32(at + 38)),
                 QByteArray("20 20 800 ") + (stored ? "0" : "8") + " 0 21 0 0 0 0 0");
        QCOMPARE(u32(at + 16), crcs[i]);
        QCOMPARE(u32(at + 42), offsets[i]);
        QCOMPARE(zip.mid(int(at + 46), u16(at + 28)), names[i]);
        at += 46 + names[i].size();
    }

    // 22 bytes is the end record without a comment, so this also rules out anything after it.
    QCOMPARE(zip.size() - at, 22);
    QCOMPARE(u32(at), 0x06054B50u);
    // One 32-bit read covers both 16-bit disk numbers.
    QCOMPARE(u32(at + 4), 0u);
    QCOMPARE(u16(at + 8), quint16(names.size()));
    QCOMPARE(u16(at + 10), quint16(names.size()));
    // The offset now stands just behind the directory, so the difference is the directory's
    // length.
    QCOMPARE(u32(at + 12), quint32(at - directory));
    QCOMPARE(u32(at + 16), quint32(directory));
    QCOMPARE(u16(at + 20), quint16(0));
}

QTEST_GUILESS_MAIN(TestZipContainer)
#include "tst_zipcontainer.moc"
