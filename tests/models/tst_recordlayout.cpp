/*
 * Checks the layout of stored records and the decoding of their 16-bit registers. The layout of
 * LT5560 is compared with fixture tables, and those of the other models with an empty default.
 * computeReadSegments must return the stretches of a record left after its harmonic areas are
 * taken out, and decodeRecord must turn words into one value per field plus a status. The test
 * words are built by small helpers that store 32-bit values high word first and compute the byte
 * sum used as checksum.
 */
#include "fixturetable.h"
#include "lt5120a.h"
#include "lt5340a.h"
#include "lt5560.h"
#include "recordlayout.h"

#include <QtTest>

#include <cstring>
#include <limits>

// Needed to pass a RecordLayout through a test data column; it has to stand outside any namespace
// and before the first use of the type in a column.
Q_DECLARE_METATYPE(RecordLayout)

namespace {

QString describe(const RecordField& f)
{
    // One string per field lets a single QCOMPARE cover all five properties and show them together
    // on failure.
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(f.name)
        .arg(f.offset)
        .arg(f.type, f.unit, f.harmonic ? QStringLiteral("1") : QStringLiteral("0"));
}

QVector<RegisterSegment> parseSegments(const QString& text)
{
    QVector<RegisterSegment> segments;
    // Matches pairs such as "(68, 200)", first register and count, with exactly one space after
    // the comma. Text in another form is skipped without an error and shows up as a shorter list.
    const QRegularExpression pair(QStringLiteral("\\((\\d+), (\\d+)\\)"));
    auto it = pair.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        segments.append({m.captured(1).toInt(), m.captured(2).toInt()});
    }
    return segments;
}

void putFloat(QVector<quint16>& w, int offset, float value)
{
    quint32 bits;
    // Copies the bit pattern without converting the number: 230.5f is 0x43668000, stored as 0x4366
    // and then 0x8000. Two registers are written, so offset + 1 must still lie inside the vector.
    std::memcpy(&bits, &value, sizeof bits);
    w[offset] = quint16(bits >> 16);
    w[offset + 1] = quint16(bits);
}

void putUInt32(QVector<quint16>& w, int offset, quint32 value)
{
    w[offset] = quint16(value >> 16);
    w[offset + 1] = quint16(value);
}

quint32 byteSum(const QVector<quint16>& w, int count)
{
    quint32 sum = 0;
    // Adds the low and the high byte of each word, not the words themselves: 0x4366 counts 0x43 +
    // 0x66 = 169.
    for (int i = 0; i < count; ++i)
        sum += (w[i] & 0xFF) + (w[i] >> 8);
    return sum;
}

// Keeps the order of the fields, since decoded values are matched to fields by position.
QVector<RecordField> nonHarmonic(const QVector<RecordField>& fields)
{
    QVector<RecordField> kept;
    for (const RecordField& f : fields) {
        if (!f.harmonic)
            kept.append(f);
    }
    return kept;
}

} // namespace

class TestRecordLayout : public QObject
{
    Q_OBJECT

private slots:
    void fieldsMatchRecordMap();
    void layoutValues_data();
    void layoutValues();
    void readSegments_data();
    void readSegments();
    void recordStatus_data();
    void recordStatus();
    void fieldValues_data();
    void fieldValues();
    void allOnesRecord();
    void extremeLayouts_data();
    void extremeLayouts();
};

void TestRecordLayout::fieldsMatchRecordMap()
{
    QStringList expected;
    for (const QStringList& row : readFixture(QStringLiteral("recordfields.tsv"))) {
        QCOMPARE(row.size(), 5);
        RecordField f;
        f.name = row[0];
        f.offset = row[1].toInt();
        f.type = row[2];
        f.unit = row[3];
        f.harmonic = row[4] == QLatin1String("1");
        expected << describe(f);
    }
    // Checked before the comparison below, so that a truncated fixture can't pass as a shorter
    // record map.
    QCOMPARE(expected.size(), 414);

    const RecordLayout layout = LT5560().recordLayout();
    QStringList actual;
    for (const RecordField& f : layout.fields)
        actual << describe(f);
    // Entries are compared before the sizes, so a missing field is reported at the first place
    // that differs and not just as a wrong count. qMin keeps the index inside both lists.
    for (int i = 0; i < qMin(actual.size(), expected.size()); ++i)
        QCOMPARE(actual[i], expected[i]);
    QCOMPARE(actual.size(), expected.size());
    QCOMPARE(nonHarmonic(layout.fields).size(), 114);

    for (const RecordField& f : layout.fields) {
        // The flag and the areas must agree both ways. A field counts as inside when both of its
        // registers fit: an area {68, 200} takes offsets 68 to 266, while 267 would reach past its
        // end.
        const bool inArea = std::any_of(layout.harmonicAreas.cbegin(), layout.harmonicAreas.cend(),
                                        [&](const RegisterSegment& a) {
                                            return f.offset >= a.first && f.offset + 2 <= a.first + a.second;
                                        });
        QVERIFY2(inArea == f.harmonic, qPrintable(f.name));
    }
}

void TestRecordLayout::layoutValues_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<RecordLayout>("layout");
    QTest::newRow("5560") << "model5560" << LT5560().recordLayout();
    // These two models must report the same values as a default RecordLayout, so they share its
    // fixture column.
    QTest::newRow("5120A") << "default" << LT5120A().recordLayout();
    QTest::newRow("5340A") << "default" << LT5340A().recordLayout();
    QTest::newRow("default") << "default" << RecordLayout();
}

void TestRecordLayout::layoutValues()
{
    QFETCH(QString, column);
    QFETCH(RecordLayout, layout);
    const QVector<QStringList> rows = readFixture(QStringLiteral("recordlayout.tsv"));
    QCOMPARE(rows.size(), 10);
    // Fixture rows hold the property name, the 5560 value and the default value, in that order.
    const int c = column == QLatin1String("model5560") ? 1 : 2;
    for (const QStringList& row : rows) {
        const QString& field = row[0];
        const QString& value = row[c];
        // The one property that is a list, so it is parsed as pairs instead of going through
        // fixtureNumber.
        if (field == QLatin1String("harmonicAreas")) {
            QCOMPARE(layout.harmonicAreas, parseSegments(value));
            continue;
        }
        bool ok = false;
        const qint64 expected = fixtureNumber(value, &ok);
        QVERIFY2(ok, qPrintable(field + QLatin1Char('=') + value));
        // Stays in place when a fixture row names a property without a branch below, so the row
        // fails instead of being passed over.
        qint64 actual = std::numeric_limits<qint64>::min();
        if (field == QLatin1String("supported"))
            actual = layout.supported;
        else if (field == QLatin1String("pageCount"))
            actual = layout.pageCount;
        else if (field == QLatin1String("recordsPerPage"))
            actual = layout.recordsPerPage;
        else if (field == QLatin1String("registersPerRecord"))
            actual = layout.registersPerRecord;
        else if (field == QLatin1String("countRegister"))
            actual = layout.countRegister;
        else if (field == QLatin1String("sizeRegister"))
            actual = layout.sizeRegister;
        else if (field == QLatin1String("firstRecordRegister"))
            actual = layout.firstRecordRegister;
        else if (field == QLatin1String("switchRegister"))
            actual = layout.switchRegister;
        else if (field == QLatin1String("checksumOffset"))
            actual = layout.checksumOffset;
        QVERIFY2(actual == expected, qPrintable(QStringLiteral("%1: %2, expected %3")
                                                    .arg(field).arg(actual).arg(expected)));
    }
    // A layout marked as unsupported must offer nothing to read: no capacity and no fields.
    if (layout.supported) {
        QCOMPARE(layout.capacity(), 900);
        QCOMPARE(layout.fields.size(), 414);
    } else {
        QCOMPARE(layout.capacity(), 0);
        QVERIFY(layout.fields.isEmpty());
    }
}

void TestRecordLayout::readSegments_data()
{
    QTest::addColumn<int>("registers");
    QTest::addColumn<QVector<RegisterSegment>>("areas");
    QTest::addColumn<QVector<RegisterSegment>>("expected");

    const RecordLayout full = LT5560().recordLayout();
    // The four stretches add up to 68 + 68 + 68 + 62 = 266 of the 866 registers; the other 600 lie
    // in harmonic areas.
    QTest::newRow("5560") << full.registersPerRecord << full.harmonicAreas
                          << QVector<RegisterSegment>{{0, 68}, {268, 68}, {536, 68}, {804, 62}};
    QTest::newRow("default layout") << 0 << QVector<RegisterSegment>() << QVector<RegisterSegment>();
    QTest::newRow("no areas") << 10 << QVector<RegisterSegment>() << QVector<RegisterSegment>{{0, 10}};
    // The areas cover 12 to 14 and 2 to 5, given out of order; what remains is 0 to 1, 6 to 11 and
    // 15 to 19.
    QTest::newRow("unsorted") << 20 << QVector<RegisterSegment>{{12, 3}, {2, 4}}
                              << QVector<RegisterSegment>{{0, 2}, {6, 6}, {15, 5}};
    // {4, 2} lies wholly inside {2, 6}, so its earlier end must not move the position back.
    // Together the three areas cover 2 to 11.
    QTest::newRow("overlapping") << 20 << QVector<RegisterSegment>{{2, 6}, {4, 2}, {7, 5}}
                                 << QVector<RegisterSegment>{{0, 2}, {12, 8}};
    QTest::newRow("at both ends") << 20 << QVector<RegisterSegment>{{0, 5}, {15, 5}}
                                  << QVector<RegisterSegment>{{5, 10}};
    QTest::newRow("past the end clipped") << 20 << QVector<RegisterSegment>{{10, 50}}
                                          << QVector<RegisterSegment>{{0, 10}};
    // An area with a negative start is dropped, not clipped: {-4, 8} would otherwise take away
    // registers 0 to 3. Empty areas, negative lengths and a start at the record's end have no
    // effect either.
    QTest::newRow("invalid areas ignored")
        << 20 << QVector<RegisterSegment>{{-4, 8}, {5, 0}, {6, -3}, {20, 2}}
        << QVector<RegisterSegment>{{0, 20}};
    QTest::newRow("whole record harmonic") << 20 << QVector<RegisterSegment>{{0, 20}}
                                           << QVector<RegisterSegment>();
}

void TestRecordLayout::readSegments()
{
    QFETCH(int, registers);
    QFETCH(QVector<RegisterSegment>, areas);
    // The other members keep their defaults, so the result has to follow from the length and the
    // areas alone.
    RecordLayout layout;
    layout.registersPerRecord = registers;
    layout.harmonicAreas = areas;
    QTEST(computeReadSegments(layout), "expected");
}

void TestRecordLayout::recordStatus_data()
{
    QTest::addColumn<QVector<quint16>>("words");
    QTest::addColumn<bool>("harmonicFields");
    QTest::addColumn<bool>("testChecksum");
    QTest::addColumn<int>("status");

    const int n = LT5560().recordLayout().registersPerRecord;
    const QVector<quint16> zero(n, 0);

    // Values at offsets 34, 302 and 840 must not make a record count as filled, although they are
    // not zero.
    QVector<quint16> integrationOnly = zero;
    putFloat(integrationOnly, 34, 12.0f);
    putFloat(integrationOnly, 268 + 34, 12.0f);
    putFloat(integrationOnly, 840, 12.0f);

    QVector<quint16> measured = zero;
    putFloat(measured, 0, 230.0f);
    // The sum is computed before its own two words are written and doesn't cover them. Here it is
    // 169, from 0x4366 at register 0, so register 857 becomes 0x00A9.
    putUInt32(measured, 856, byteSum(measured, 856));
    QVector<quint16> badSum = measured;
    badSum[857] ^= 1;
    QVector<quint16> wordsBeforeChecksumChanged = measured;
    // 1.5f is 0x3FC00000 and adds 63 + 192 = 255 to the sum, while the stored checksum stays at
    // 169.
    putFloat(wordsBeforeChecksumChanged, 2, 1.5f);

    // The sum covers registers 0 to 855, its own two words and those after it not.
    QVector<quint16> lastSummedChanged = measured;
    // Adds just 1 to the sum, in the high byte of the last register covered, so a sum that stops
    // one register early would miss it.
    lastSummedChanged[855] = 0x0100;
    QVector<quint16> tailFilled = measured;
    for (int i = 858; i < n; ++i)
        tailFilled[i] = quint16(0xA5A5 + i);
    QVector<quint16> lastSummedCounted = lastSummedChanged;
    putUInt32(lastSummedCounted, 856, byteSum(lastSummedCounted, 856));

    // Register 68 lies in a harmonic area. The same words give data or no data depending on
    // whether the harmonic fields are among those decoded.
    QVector<quint16> harmonicOnly = zero;
    putFloat(harmonicOnly, 68, 3.0f);

    QVector<quint16> nanOnly = zero;
    // A NaN and an infinity; both decode to 0 and so don't count as data.
    putUInt32(nanOnly, 0, 0x7FC00000);
    putUInt32(nanOnly, 2, 0x7F800000);

    QVector<quint16> specialInfoOnly = zero;
    putUInt32(specialInfoOnly, 854, 1);

    QVector<quint16> ones(n, 0xFFFF);
    // Large enough a sum that its high word is not zero.
    QVector<quint16> onesSummed = ones;
    // 856 registers at 2 * 255 each give 436560, or 0x6A950, so the high word is 6.
    putUInt32(onesSummed, 856, byteSum(ones, 856));

    QTest::newRow("all zero") << zero << true << false << int(RecordNoData);
    // With the checksum tested, an empty record still reports no data, though its stored sum 0
    // equals the computed 0: the check for data comes before the checksum result.
    QTest::newRow("all zero, tested") << zero << true << true << int(RecordNoData);
    // The checksum words are zero here and the sum is not, yet the status is no data and not a bad
    // checksum.
    QTest::newRow("only integration time") << integrationOnly << true << true << int(RecordNoData);
    QTest::newRow("value, untested") << measured << true << false << int(RecordHasData);
    QTest::newRow("value, checksum right") << measured << true << true << int(RecordChecksumOk);
    QTest::newRow("value, checksum wrong") << badSum << true << true << int(RecordChecksumBad);
    QTest::newRow("words changed after sum") << wordsBeforeChecksumChanged << true << true
                                             << int(RecordChecksumBad);
    QTest::newRow("last summed register changed") << lastSummedChanged << true << true << int(RecordChecksumBad);
    QTest::newRow("last summed register counted") << lastSummedCounted << true << true << int(RecordChecksumOk);
    QTest::newRow("words after the checksum ignored") << tailFilled << true << true << int(RecordChecksumOk);
    QTest::newRow("wrong checksum, untested") << badSum << true << false << int(RecordHasData);
    QTest::newRow("harmonic value only") << harmonicOnly << true << false << int(RecordHasData);
    QTest::newRow("harmonic value not decoded") << harmonicOnly << false << false << int(RecordNoData);
    QTest::newRow("non-finite floats only") << nanOnly << true << false << int(RecordNoData);
    QTest::newRow("special info only") << specialInfoOnly << true << false << int(RecordHasData);
    QTest::newRow("all ones, untested") << ones << true << false << int(RecordHasData);
    QTest::newRow("all ones, tested") << ones << true << true << int(RecordChecksumBad);
    QTest::newRow("all ones, checksum right") << onesSummed << true << true << int(RecordChecksumOk);
    QTest::newRow("no words") << QVector<quint16>() << true << false << int(RecordNoData);
    QTest::newRow("no words, tested") << QVector<quint16>() << true << true << int(RecordNoData);
    // With 100 words, registers 856 and 857 can't be read. The record then counts as having data,
    // without a verdict on its checksum.
    QTest::newRow("short, checksum not reachable") << measured.mid(0, 100) << true << true
                                                   << int(RecordHasData);
}

void TestRecordLayout::recordStatus()
{
    QFETCH(QVector<quint16>, words);
    QFETCH(bool, harmonicFields);
    QFETCH(bool, testChecksum);
    const RecordLayout layout = LT5560().recordLayout();
    const QVector<RecordField> fields = harmonicFields ? layout.fields : nonHarmonic(layout.fields);
    const DecodedRecord decoded = decodeRecord(layout, fields, words, testChecksum);
    // One value per field is required even when words are missing; callers can rely on the
    // positions matching.
    QCOMPARE(decoded.values.size(), fields.size());
    QTEST(int(decoded.status), "status");
}

void TestRecordLayout::fieldValues_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("wordsHex");   // the words at the offset, high word first
    QTest::addColumn<double>("expected");

    QTest::newRow("float") << "float" << 0 << "43668000" << 230.5;
    QTest::newRow("negative float") << "float" << 10 << "bf000000" << -0.5;
    // Non-finite floats are read as 0, so they never reach the caller as such.
    QTest::newRow("infinity") << "float" << 0 << "7f800000" << 0.0;
    QTest::newRow("nan") << "float" << 0 << "ffc00000" << 0.0;
    QTest::newRow("ulong") << "ulong" << 854 << "00012345" << 74565.0;
    QTest::newRow("ulong max") << "ulong" << 854 << "ffffffff" << 4294967295.0;
    QTest::newRow("int negative") << "int" << 5 << "fffe" << -2.0;
    // An int takes one register, so 865, the last of 866, is still readable; a float at the same
    // offset needs 866 too and gives 0.
    QTest::newRow("int last register") << "int" << 865 << "7fff" << 32767.0;
    QTest::newRow("float past the end") << "float" << 865 << "4366" << 0.0;
    QTest::newRow("ulong past the end") << "ulong" << 866 << "" << 0.0;
    QTest::newRow("negative offset") << "float" << -1 << "" << 0.0;
    // Adding a field's width to such an offset overflows int, so a bounds test of the form offset
    // + 2 <= size would go wrong here.
    QTest::newRow("float at INT_MAX") << "float" << INT_MAX << "" << 0.0;
    QTest::newRow("int at INT_MAX") << "int" << INT_MAX << "" << 0.0;
    QTest::newRow("ulong at INT_MAX - 1") << "ulong" << INT_MAX - 1 << "" << 0.0;
    QTest::newRow("float at INT_MIN") << "float" << INT_MIN << "" << 0.0;
}

void TestRecordLayout::fieldValues()
{
    QFETCH(QString, type);
    QFETCH(int, offset);
    QFETCH(QString, wordsHex);
    QFETCH(double, expected);
    const RecordLayout layout = LT5560().recordLayout();
    QVector<quint16> words(layout.registersPerRecord, 0);
    const QByteArray bytes = QByteArray::fromHex(wordsHex.toLatin1());
    // Rows whose offset lies outside the record have no hex digits, so the loop doesn't run and
    // never indexes with that offset. The quint8 casts stop a byte such as 0x80 from being
    // sign-extended.
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        words[offset + i / 2] = quint16((quint8(bytes[i]) << 8) | quint8(bytes[i + 1]));

    RecordField field;
    field.name = QStringLiteral("第1单元电压");
    field.offset = offset;
    field.type = type;
    const DecodedRecord decoded = decodeRecord(layout, {field}, words, false);
    QCOMPARE(decoded.values.size(), 1);
    QCOMPARE(decoded.values[0], expected);
}

void TestRecordLayout::allOnesRecord()
{
    const RecordLayout layout = LT5560().recordLayout();
    const DecodedRecord decoded =
        decodeRecord(layout, layout.fields, QVector<quint16>(layout.registersPerRecord, 0xFFFF), false);
    QCOMPARE(decoded.values.size(), 414);
    for (int i = 0; i < layout.fields.size(); ++i) {
        // A float of all ones is a NaN and reads as 0. The expected 0 also implies that the layout
        // has no int field, since that would read 0xFFFF as -1.
        const double expected = layout.fields[i].type == QLatin1String("ulong") ? 4294967295.0 : 0.0;
        QCOMPARE(decoded.values[i], expected);
    }
    QCOMPARE(decoded.status, RecordHasData);
}

void TestRecordLayout::extremeLayouts_data()
{
    QTest::addColumn<int>("registers");
    QTest::addColumn<int>("checksumOffset");
    QTest::addColumn<int>("status");

    // A checksum position that can't be reached is treated as untested, so the status stays at
    // having data.
    QTest::newRow("checksum at INT_MAX") << 866 << INT_MAX << int(RecordHasData);
    QTest::newRow("checksum at INT_MAX - 1") << 866 << INT_MAX - 1 << int(RecordHasData);
    QTest::newRow("both INT_MAX") << INT_MAX << INT_MAX << int(RecordHasData);
    // The stated length exceeds the 866 words given; the checksum at 856 is still found and right,
    // so reading is bound by the words present.
    QTest::newRow("record INT_MAX long") << INT_MAX << 856 << int(RecordChecksumOk);
    // A negative length leaves nothing to decode, so the result is an empty record.
    QTest::newRow("record INT_MIN long") << INT_MIN << 856 << int(RecordNoData);
    QTest::newRow("checksum INT_MIN") << 866 << INT_MIN << int(RecordHasData);
}

// Layouts with any int at all: decoded without overflow and without reading past the words.
void TestRecordLayout::extremeLayouts()
{
    QFETCH(int, registers);
    QFETCH(int, checksumOffset);
    RecordLayout layout = LT5560().recordLayout();
    // The words are sized and summed with the real layout before the extreme values replace it;
    // afterwards the vector would be asked for INT_MAX or a negative number of registers.
    QVector<quint16> words(layout.registersPerRecord, 0);
    putFloat(words, 0, 230.0f);
    putUInt32(words, 856, byteSum(words, 856));
    layout.registersPerRecord = registers;
    layout.checksumOffset = checksumOffset;
    const DecodedRecord decoded = decodeRecord(layout, layout.fields, words, true);
    QCOMPARE(decoded.values.size(), layout.fields.size());
    QTEST(int(decoded.status), "status");
}

QTEST_GUILESS_MAIN(TestRecordLayout)
#include "tst_recordlayout.moc"
