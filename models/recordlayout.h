#pragma once

#include <QPair>
#include <QString>
#include <QVector>

// One decodable value of a stored record.
struct RecordField
{
    QString name;       // unit prefix directly followed by the value name
    int offset = 0;     // register offset inside the record
    QString type;       // "float", "ulong" or "int"
    QString unit;
    bool harmonic = false;
    bool operator==(const RecordField& o) const
    {
        return name == o.name && offset == o.offset && type == o.type && unit == o.unit
            && harmonic == o.harmonic;
    }
};

using RegisterSegment = QPair<int, int>;   // (offset, length) in registers

// The meter's internal record store as a profile reports it.
struct RecordLayout
{
    bool supported = false;
    int pageCount = 0;
    int recordsPerPage = 0;
    int registersPerRecord = 0;
    quint16 countRegister = 2;
    quint16 sizeRegister = 4;
    quint16 firstRecordRegister = 6;
    quint16 switchRegister = 126;
    int checksumOffset = -1;
    QVector<RecordField> fields;
    QVector<RegisterSegment> harmonicAreas;

    int capacity() const { return pageCount * recordsPerPage; }
};

enum RecordStatus : int {
    RecordHasData = 0,       // has measurement data, no checksum test made
    RecordChecksumOk = 1,
    RecordChecksumBad = -1,
    RecordNoData = 2,
};

struct DecodedRecord
{
    QVector<double> values;   // one per requested field, in field order
    RecordStatus status = RecordNoData;
};

// Segments of one record that hold no harmonic values, in ascending order.
QVector<RegisterSegment> computeReadSegments(const RecordLayout& layout);

DecodedRecord decodeRecord(const RecordLayout& layout, const QVector<RecordField>& fields,
                           const QVector<quint16>& words, bool testChecksum);
