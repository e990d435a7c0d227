#pragma once

#include "recordlayout.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The stored records of one read, as the record page lists them and every record export
// writes them: in the order read until sorted, counted by status; the export holds the
// records with measurement data, one per row, every field with 8 significant digits.
class RecordTable
{
public:
    // A new read: the fields it decodes, and nothing held.
    void begin(const QVector<RecordField>& fields);
    void clear();
    void add(int page, int sequence, const QVector<double>& values, RecordStatus status);
    // Oldest first: by the meter's sequence number, then by page. True when the order changed.
    bool sortBySequence();

    const QVector<RecordField>& fields() const { return m_fields; }
    int size() const { return int(m_values.size()); }
    int countOf(RecordStatus status) const;
    int page(int index) const { return m_pages.value(index); }
    int sequence(int index) const { return m_sequences.value(index); }
    RecordStatus status(int index) const { return RecordStatus(m_statuses.value(index)); }
    const QVector<double>& values(int index) const { return m_values.at(index); }

    // "序号" (the row number) and every field's name with its unit, translated.
    QStringList exportHeaders() const;
    int exportRowCount() const { return size() - countOf(RecordNoData); }
    QStringList exportRow(int index) const;

private:
    QVector<RecordField> m_fields;
    QVector<QVector<double>> m_values;
    QVector<int> m_pages;
    QVector<int> m_sequences;
    QVector<int> m_statuses;
    int m_countOk = 0;
    int m_countBad = 0;
    int m_countEmpty = 0;
    int m_countPlain = 0;
    mutable QVector<int> m_dataRows;   // held index of each export row
    mutable bool m_dataRowsValid = false;
};

// "name (unit)", or the name alone when there is no unit.
QString labelWithUnit(const QString& name, const QString& unit);
