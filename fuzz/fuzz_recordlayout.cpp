// decodeRecord and computeReadSegments with layouts, fields and words of any size and
// value. Field values are checked against a decode written out again here.

#include "fuzzsupport.h"
#include "recordlayout.h"

#include <cmath>
#include <cstring>

namespace {

// referenceValue has no branch for "text", so it falls through to the float decode, and
// decodeRecord is held to the same result.
const char* const kTypes[] = {"float", "ulong", "int", "text"};

double referenceValue(const RecordField& f, const QVector<quint16>& w, int registers)
{
    // Being 64-bit, the width keeps offset + width from overflowing when an offset lies near the
    // int limit.
    const qint64 width = f.type == QLatin1String("int") ? 1 : 2;
    if (f.offset < 0 || f.offset + width > registers || f.offset + width > w.size())
        return 0.0;
    if (f.type == QLatin1String("int"))
        return double(qint16(w.at(f.offset)));
    // The high word comes first: words 1 and 2 give 65538 as ulong.
    const quint32 bits = quint32(w.at(f.offset)) << 16 | w.at(f.offset + 1);
    if (f.type == QLatin1String("ulong"))
        return double(bits);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    // A NaN never equals itself, so without the zero here the comparison with decodeRecord would
    // fail on equal results.
    return std::isfinite(v) ? double(v) : 0.0;
}

// Offsets mostly near the record, sometimes anything at all.
int offsetFrom(fuzz::Reader& in)
{
    const quint8 kind = in.byte();
    // Kinds below 200 give -10 to 889, just before the record to well inside it.
    return kind < 200 ? int(in.word() % 900) - 10 : in.int32();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Values are drawn from the input in sequence, so adding or moving a read changes what a saved
    // input means.
    fuzz::Reader in(data, size);
    RecordLayout layout;
    layout.registersPerRecord = in.byte() < 220 ? int(in.word() % 1000) : in.int32();
    layout.checksumOffset = offsetFrom(in);
    const int fieldCount = in.byte() % 24;
    QVector<RecordField> fields;
    for (int i = 0; i < fieldCount; ++i) {
        RecordField f;
        f.offset = offsetFrom(in);
        f.type = QString::fromLatin1(kTypes[in.byte() % 4]);
        f.name = (in.byte() & 1) ? QStringLiteral("第1单元积分时间") : QStringLiteral("第1单元电压");
        fields.append(f);
    }
    const int areaCount = in.byte() % 6;
    for (int i = 0; i < areaCount; ++i)
        layout.harmonicAreas.append({offsetFrom(in), offsetFrom(in)});
    const bool testChecksum = in.byte() & 1;
    QVector<quint16> words;
    // Half of the byte values ask for exactly the record's size, the others for 0 to 999 words,
    // which may fall short of the record or exceed it.
    const int wordCount = in.byte() < 128 ? layout.registersPerRecord : in.word() % 1000;
    // The bound turns a negative count into no words and stops a huge one at 1000.
    while (words.size() < qBound(0, wordCount, 1000))
        words.append(in.word());

    const DecodedRecord decoded = decodeRecord(layout, fields, words, testChecksum);
    FUZZ_REQUIRE(decoded.values.size() == fields.size());
    bool measured = false;
    for (int i = 0; i < fields.size(); ++i) {
        const double expected = referenceValue(fields.at(i), words, layout.registersPerRecord);
        FUZZ_REQUIRE(decoded.values.at(i) == expected);
        measured = measured || (expected != 0.0 && !fields.at(i).name.endsWith(QStringLiteral("积分时间")));
    }
    // Integration time alone is no measurement: a time of 5 beside a voltage of 0 must still give
    // RecordNoData.
    FUZZ_REQUIRE((decoded.status == RecordNoData) == !measured);
    if (decoded.status == RecordChecksumOk || decoded.status == RecordChecksumBad) {
        FUZZ_REQUIRE(testChecksum);
        const int c = layout.checksumOffset;
        FUZZ_REQUIRE(c >= 0 && qint64(c) + 1 < words.size() && qint64(c) + 1 < layout.registersPerRecord);
        // Both bytes of each word before the checksum are added, so 0x1234 adds 0x34 + 0x12 =
        // 0x46.
        quint32 sum = 0;
        for (int i = 0; i < c; ++i)
            sum += (words.at(i) & 0xFF) + (words.at(i) >> 8);
        const quint32 stored = quint32(words.at(c)) << 16 | words.at(c + 1);
        FUZZ_REQUIRE((decoded.status == RecordChecksumOk) == (sum == stored));
    } else {
        FUZZ_REQUIRE(decoded.status == RecordHasData || decoded.status == RecordNoData);
    }

    // The read plan: sorted, disjoint segments inside the record that, with the harmonic
    // areas, cover every register and touch no area.
    const QVector<RegisterSegment> segments = computeReadSegments(layout);
    const int r = layout.registersPerRecord;
    // An empty or negative record must have no segments; above 1000 registers the plan is not
    // examined.
    if (r <= 0 || r > 1000) {
        FUZZ_REQUIRE(r > 0 || segments.isEmpty());
        return 0;
    }
    // Areas may overlap or overrun the record: with r = 10, area (8, 5) marks only 8 and 9.
    QVector<bool> inArea(r, false), covered(r, false);
    // Areas that do not start inside the record are no areas of it.
    for (const RegisterSegment& a : layout.harmonicAreas)
        if (a.first >= 0 && a.first < r)
            for (qint64 k = a.first; k < qint64(a.first) + a.second && k < r; ++k)
                inArea[int(k)] = true;
    int previousEnd = 0;
    for (const RegisterSegment& s : segments) {
        // Starting previousEnd at 0 also rules out negative starts, and the bound on r keeps the
        // indexing below in range. Segments may touch.
        FUZZ_REQUIRE(s.second > 0 && s.first >= previousEnd && qint64(s.first) + s.second <= r);
        previousEnd = s.first + s.second;
        for (int k = s.first; k < previousEnd; ++k) {
            FUZZ_REQUIRE(!inArea[k]);
            covered[k] = true;
        }
    }
    for (int k = 0; k < r; ++k)
        FUZZ_REQUIRE(covered[k] || inArea[k]);
    return 0;
}
