/*
 * Turns the 16-bit registers of one stored record into field values with a status, and works out
 * which stretches of a record lie outside the harmonic areas. Decoding checks the bounds of each
 * field first, then decides whether the record is empty, and only then tests the checksum. No
 * state is kept between calls.
 */
#include "recordlayout.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

int fieldWidth(const RecordField& field)
{
    // An unknown type counts as two registers, matching decodeField, which treats it as a float.
    return field.type == QLatin1String("int") ? 1 : 2;
}

// A field the record (and the words actually given) does not hold decodes as 0; a short
// word vector must never be read past its end.
bool inRange(const RecordField& field, int registers, int wordCount)
{
    // In 64 bits: the layout and its fields may come from outside and hold any int.
    const qint64 end = qint64(field.offset) + fieldWidth(field);
    return field.offset >= 0 && end <= registers && end <= wordCount;
}

quint32 word32(const QVector<quint16>& w, int o)
{
    // High word first: 0x0001, 0x0002 gives 65538. Reads o + 1 unchecked, so callers test the
    // bounds beforehand.
    return (quint32(w[o]) << 16) | w[o + 1];
}

double decodeField(const RecordField& field, const QVector<quint16>& w)
{
    const int o = field.offset;
    if (field.type == QLatin1String("ulong"))
        return double(word32(w, o));
    if (field.type == QLatin1String("int"))
        return double(qint16(w[o]));
    const quint32 bits = word32(w, o);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    // NaN and infinity become 0 and so do not count as measurement data.
    return std::isfinite(value) ? double(value) : 0.0;
}

} // namespace

QVector<RegisterSegment> computeReadSegments(const RecordLayout& layout)
{
    const int r = layout.registersPerRecord;
    QVector<RegisterSegment> segments;
    if (r <= 0)
        return segments;

    QVector<RegisterSegment> areas;
    for (const RegisterSegment& area : layout.harmonicAreas) {
        // Clips an area to the record: with 100 registers, (90, 20) becomes (90, 10).
        if (area.second > 0 && area.first >= 0 && area.first < r)
            areas.append({area.first, std::min(area.second, r - area.first)});
    }
    std::sort(areas.begin(), areas.end());

    int cursor = 0;
    for (const RegisterSegment& area : areas) {
        if (cursor < area.first)
            segments.append({cursor, area.first - cursor});
        // The maximum keeps a nested area from moving the cursor back: after (10, 30), the area
        // (20, 5) leaves it at 40.
        cursor = std::max(cursor, area.first + area.second);
    }
    if (cursor < r)
        segments.append({cursor, r - cursor});
    return segments;
}

DecodedRecord decodeRecord(const RecordLayout& layout, const QVector<RecordField>& fields,
                           const QVector<quint16>& words, bool testChecksum)
{
    const int r = layout.registersPerRecord;
    DecodedRecord result;
    result.values.reserve(fields.size());
    bool hasData = false;
    for (const RecordField& field : fields) {
        const bool valid = inRange(field, r, words.size());
        const double value = valid ? decodeField(field, words) : 0.0;
        result.values.append(value);
        // An integration time alone is no measurement: such a record counts as empty.
        if (valid && value != 0.0 && !field.name.endsWith(QStringLiteral("积分时间")))
            hasData = true;
    }

    if (!hasData) {
        result.status = RecordNoData;
        return result;
    }
    const int c = layout.checksumOffset;
    const bool testable = c >= 0 && qint64(r) > qint64(c) + 1 && qint64(words.size()) > qint64(c) + 1;
    if (!testChecksum || !testable) {
        result.status = RecordHasData;
        return result;
    }
    // Adds both bytes of each word before the checksum, so 0x1234 contributes 0x12 + 0x34 = 70;
    // the 32-bit total is compared with the two words at c.
    quint32 sum = 0;
    for (int i = 0; i < c; ++i)
        sum += (words[i] & 0xFFu) + (words[i] >> 8);
    result.status = sum == word32(words, c) ? RecordChecksumOk : RecordChecksumBad;
    return result;
}
