#pragma once

#include "recordlayout.h"
#include "xlsxtable.h"

#include <QString>
#include <QStringList>
#include <QVector>

class XlsxRow;

// The stored records of one read, as the record page lists them and every record export
// writes them: in the order read until sorted, counted by status; the export holds the
// records with measurement data, one per row, every field with 8 significant digits
// (integer fields exact), then each record's status and where the meter keeps it.
class RecordTable
{
public:
    // A new read: the fields it decodes, and nothing held.
    void begin(const QVector<RecordField>& fields);
    void clear();
    // index: the record's place on its page (0-based), -1 when not known.
    void add(int page, int sequence, const QVector<double>& values, RecordStatus status, int index = -1);
    // Oldest first: by the meter's sequence number, then by page. True when the order
    // changed; movedFrom, when given, then holds each record's earlier index.
    bool sortBySequence(QVector<int>* movedFrom = nullptr);

    const QVector<RecordField>& fields() const { return m_fields; }
    int size() const { return int(m_values.size()); }
    int countOf(RecordStatus status) const;
    int page(int index) const { return m_pages.value(index); }
    int indexOnPage(int index) const { return m_indexes.value(index, -1); }
    int sequence(int index) const { return m_sequences.value(index); }
    RecordStatus status(int index) const { return RecordStatus(m_statuses.value(index)); }
    const QVector<double>& values(int index) const { return m_values.at(index); }

    // "序号" (the row number), every field's name with its unit, then "状态", "仪表序号",
    // "页", "页内条号"; translated.
    QStringList exportHeaders() const;
    int exportRowCount() const { return size() - countOf(RecordNoData); }
    // Export row `index` as texts, and as the typed cells of a workbook.
    QStringList exportRow(int index) const;
    void fillExportRow(int index, XlsxRow& row) const;
    // The sheet "存储数据" of these records; it refers to this table, which must outlive
    // the write.
    XlsxTable workbookTable() const;

    // "正常, 2 条校验失败, ..." : the count of every status that occurs, translated.
    QString statusCounts() const;

private:
    int heldIndexOfExportRow(int index) const;

    QVector<RecordField> m_fields;
    QVector<QVector<double>> m_values;
    QVector<int> m_pages;
    QVector<int> m_indexes;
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

// The word for a record's status: "正常" (checksum right), "未校验" (read without the
// checksum), "校验失败", "无测量数据"; translated.
QString recordStatusText(RecordStatus status);

// A field's value as the export writes it: integer fields exact, floats to 8 significant
// digits.
double recordExportValue(const RecordField& field, double value);
