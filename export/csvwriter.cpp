/*
 * Streams a table row by row through a ByteStage into an ExportFile, so that memory use does not
 * grow with the number of rows. Each field is guarded against formulas first and quoted second.
 * The target changes only at commit(): an early return lets the file's destructor drop the
 * temporary file. The combined export writes the workbook first and stops at the first failure.
 */
#include "csvwriter.h"

#include "bytestage.h"
#include "exportfile.h"
#include "xlsxworkbook.h"

#include <QDir>
#include <QFileInfo>

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool needsQuotes(const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return true;
    }
    return false;
}

bool looksLikeFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar c = text.front();
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('@') || c == QLatin1Char('\t')
           || c == QLatin1Char('\r');
}

void putText(ByteStage &st, const QString &text, bool guardFormula)
{
    // The apostrophe goes in before the quoting, so that it ends up inside the quotes: =A1,B1
    // becomes "'=A1,B1".
    const QString safe = guardFormula && looksLikeFormula(text) ? QLatin1Char('\'') + text : text;
    if (!needsQuotes(safe)) {
        st.putUtf8(safe);
        return;
    }
    QString quoted = safe;
    // A quote inside a field is doubled: a"b is written as "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    st.lit("\"");
    st.putUtf8(quoted);
    st.lit("\"");
}

void putCell(ByteStage &st, const XlsxRow::Cell &cell)
{
    char digits[32];
    switch (cell.kind) {
    // Nothing is written, but the caller still puts the comma, so later cells keep their columns.
    case XlsxRow::Kind::Empty: break;
    case XlsxRow::Kind::Text: putText(st, cell.text, true); break;
    case XlsxRow::Kind::Auto: putText(st, cell.text, true); break;
    // shortestNumberText fills digits and its result is the length to write. Numbers skip the
    // formula guard, which would turn them into text.
    case XlsxRow::Kind::Number: st.put(digits, shortestNumberText(cell.number, digits)); break;
    case XlsxRow::Kind::DateTime: st.putAscii(XlsxRow::isoText(cell.wallMs)); break;
    }
}

} // namespace

ExportError writeCsv(const QString &path, const XlsxTable &table)
{
    if (table.rowCount < 0)
        return ExportError(ExportError::Reason::TooLarge, path);
    ExportFile file(path);
    if (!file.create())
        return file.error();
    ByteStage st([&file](const char *data, qint64 size) { return file.write(data, size) == size; });
    st.lit(kByteOrderMark);
    for (int i = 0; i < table.headers.size(); ++i) {
        if (i > 0)
            st.lit(",");
        putText(st, table.headers[i], true);
    }
    st.lit("\r\n");
    XlsxRow row;
    for (qint64 r = 0; r < table.rowCount; ++r) {
        row.clear();
        // A missing rowAt matters only when there are rows: a table of zero rows still gives a
        // file with its header line.
        if (!table.rowAt || !table.rowAt(r, row))
            return ExportError(ExportError::Reason::SourceFailed, path);
        for (int i = 0; i < row.size(); ++i) {
            if (i > 0)
                st.lit(",");
            putCell(st, row.at(i));
        }
        st.lit("\r\n");
        // Checked once per row, so that a full disk ends the export early instead of reading all
        // remaining rows for nothing.
        if (st.failed())
            return file.error();
    }
    // The stage may still hold up to 64 KiB, which must reach the file before it is committed.
    if (!st.flush() || !file.commit())
        return file.error();
    return ExportError();
}

QString csvPathBeside(const QString &workbookPath, const QString &part)
{
    // Only the xlsx suffix is dropped: run.v2.xlsx gives run.v2.csv, while data.txt gives
    // data.txt.csv.
    const QFileInfo info(workbookPath);
    QString base = info.suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0 ? info.completeBaseName()
                                                                                         : info.fileName();
    if (!part.isEmpty()) {
        QString safe = part;
        for (QChar &c : safe) {
            if (QStringLiteral("/\\:*?\"<>|").contains(c) || c < QLatin1Char(' '))
                c = QLatin1Char('_');
        }
        base += QLatin1Char('_') + safe;
    }
    return info.dir().filePath(base + QStringLiteral(".csv"));
}

ExportError writeWorkbookAndCsv(const QString &path, const QVector<XlsxTable> &tables,
                                const QVector<XlsxTable> &workbookOnly)
{
    const ExportError workbook = writeXlsxWorkbook(path, tables + workbookOnly);
    if (!workbook.ok())
        return workbook;
    for (const XlsxTable &table : tables) {
        // Sheets that only the workbook holds do not count here: one table with an information
        // sheet still gets the plain name. A failure leaves the files already written in place.
        const ExportError csv = writeCsv(csvPathBeside(path, tables.size() > 1 ? table.sheetName : QString()), table);
        if (!csv.ok())
            return csv;
    }
    return ExportError();
}
