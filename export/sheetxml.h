#pragma once

#include "bytestage.h"
#include "xlsxrow.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVector>

// The XML parts of a workbook, and the cells of its sheets written into a stage.
namespace SheetXml {

QByteArray workbook(const QStringList &sheetNames);
QByteArray workbookRelationships(int sheetCount);   // rId1.. the sheets, then the styles
QByteArray styles();
QByteArray contentTypes(int sheetCount);
QByteArray packageRelationships();

// The sheet's first bytes, which name the used range: written last, into room kept
// for the widest range (prefixSize()), the rest padded with blanks.
QByteArray sheetPrefix(qint64 lastRow, int lastColumn);
int sheetPrefixSize();

// Column letters of 0-based columns, built once as they are first asked for.
class ColumnLetters
{
public:
    const QByteArray &operator[](int index);

private:
    QVector<QByteArray> m_letters;
};

// The cols element and the header row (row 1).
void putSheetStart(ByteStage &st, const QStringList &headers, const QList<int> &columnWidths, ColumnLetters &letters);
// One data row; rowNumber is the sheet's 1-based row number as text.
void putRow(ByteStage &st, const QByteArray &rowNumber, const XlsxRow &row, ColumnLetters &letters);
void putSheetEnd(ByteStage &st);

} // namespace SheetXml
