#pragma once

#include "recordtable.h"

#include <QStringList>
#include <QVector>

class QTableWidget;

// The record page's table: which columns the chosen units and view give, and one row per
// held record with measurement data, with its status (a failed one marked) and where the
// meter keeps it.
class RecordGrid
{
public:
    struct ViewColumn
    {
        const char* name;
        const char* unit;
        bool key;
    };
    // Columns before the value columns: row number, status, the meter's sequence number,
    // page and place on the page.
    static constexpr int kLeadColumns = 5;

    explicit RecordGrid(QTableWidget* table);

    // units: untranslated unit names ("第1单元" …) in the order shown.
    void rebuildColumns(const RecordTable& records, const QStringList& units, bool allColumns);
    void rebuildRows(const RecordTable& records);
    // After records.sortBySequence: movedFrom[i] is the earlier index of the record now at
    // i. The rows already in order stay; the others move to their places.
    void reorderRows(const RecordTable& records, const QVector<int>& movedFrom);
    void addRow(const RecordTable& records, int held);

private:
    QTableWidget* m_table;
    QVector<int> m_columnFields;
};
