/*
 * Turns tables of text into workbooks and supplies the cell-level rules for that: column letters,
 * escaping, number detection, widths and grid limits. The writeXlsx overloads funnel into the one
 * taking a row reader, which wraps the reader in an XlsxTable and leaves sheets, compression and
 * file replacement to writeXlsxWorkbook. Rows are pulled through the callback during writing, so
 * whatever the reader refers to must live until then. The helpers keep no state between calls.
 */
#include "xlsxwriter.h"

#include "bytestage.h"
#include "catalog.h"
#include "xlsxworkbook.h"

#include <cmath>

namespace {

const char* const kDefaultSheetName = "电能数据";
constexpr int kDefaultColumnWidth = 12;
constexpr int kMinColumnWidth = 1;
constexpr qint64 kMaxSheetRows = 1048576;
constexpr qint64 kMaxSheetColumns = 16384;
constexpr int kNumberPrecision = 12;

// A plain decimal with at most 12 significant digits between 0.001 and 1e9,
// without sign-plus, leading zeros or trailing fraction zeros, is exactly what
// QString::number(value, 'g', 12) gives back for it: the common meter reading
// then skips the conversion round trip. Zero is only "0" (not "-0").
bool isCanonicalNumber(const QString &text)
{
    const ushort *s = text.utf16();
    const int n = text.size();
    int i = s[0] == '-' ? 1 : 0;
    const int intStart = i;
    while (i < n && s[i] >= '0' && s[i] <= '9')
        ++i;
    const int intDigits = i - intStart;
    // No integer digit (".5", "-") or a leading zero ("007") rules the shortcut out; the caller
    // then tries the full conversion.
    if (intDigits == 0 || (intDigits > 1 && s[intStart] == '0'))
        return false;
    int fracDigits = 0;
    if (i < n) {
        if (s[i] != '.')
            return false;
        const int fracStart = ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            ++i;
        fracDigits = i - fracStart;
        if (i != n || fracDigits == 0 || s[n - 1] == '0')
            return false;
    }
    const bool zeroInt = intDigits == 1 && s[intStart] == '0';
    if (zeroInt) {
        if (fracDigits == 0)
            return intStart == 0;   // "0", not "-0"
        int lead = 0;   // zeros after the point before the first significant digit
        // Ends without a bounds check because the last fraction digit is known not to be '0'. For
        // "0.00123" lead is 2, leaving 5 - 2 = 3 significant digits.
        while (s[intStart + 2 + lead] == '0')
            ++lead;
        return lead <= 2 && fracDigits - lead <= kNumberPrecision;
    }
    // "123456789.123" just passes with 9 + 3 = 12 digits; "1234567890" has ten integer digits and
    // takes the conversion.
    return intDigits <= 9 && intDigits + fracDigits <= kNumberPrecision;
}

} // namespace

QString xlsxColumnLetters(int column)
{
    QString letters;
    // There is no zero digit, hence the n - 1: 28 gives B, then 27 / 26 = 1 gives A, so "AB"; 26
    // gives just "Z". Zero or a negative column gives an empty string.
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar('A' + (n - 1) % 26));
    return letters;
}

QString xlsxEscape(const QString &text)
{
    QString escaped = text;
    // The ampersand must go first, or "<" would end up as "&amp;lt;".
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"));
    const int n = escaped.size();
    QChar *s = escaped.data();
    for (int i = 0; i < n; ++i) {
        const ushort c = s[i].unicode();
        // A valid surrogate pair is stepped over whole; a lone half is replaced. Each replacement
        // is one unit for one, so n stays right.
        if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate())
            ++i;
        else if (QChar::isSurrogate(c) || ByteStage::xmlForbidden(c))
            s[i] = QChar(ByteStage::kReplacementChar);
    }
    return escaped;
}

bool xlsxNumberText(const QString &text, QString *number)
{
    if (text.isEmpty())
        return false;
    if (isCanonicalNumber(text)) {
        *number = text;
        return true;
    }
    bool ok = false;
    // Reached by forms such as "1.50", which is written as "1.5". On failure *number is left
    // untouched.
    const double value = text.toDouble(&ok);
    // "inf" and "nan" convert, but are no valid cell value.
    if (!ok || !std::isfinite(value))
        return false;
    *number = QString::number(value, 'g', kNumberPrecision);
    return true;
}

int xlsxColumnWidth(const QList<int> &columnWidths, int index)
{
    const int width = columnWidths.value(index, kDefaultColumnWidth);
    // A width below the minimum gets the default 12, not 1, just like an index outside the list.
    return width < kMinColumnWidth ? kDefaultColumnWidth : width;
}

bool xlsxSheetFits(qint64 rowCount, qint64 columnCount)
{
    return rowCount <= kMaxSheetRows && columnCount <= kMaxSheetColumns;
}

XlsxTable xlsxTextTable(const QString &sheetName, const QStringList &headers, const QList<int> &columnWidths,
                        int rowCount, const XlsxRowReader &rowAt)
{
    XlsxTable table;
    table.sheetName = sheetName;
    table.headers = headers;
    table.columnWidths = columnWidths;
    table.rowCount = qMax(0, rowCount);
    // The reader is captured by copy, so the table may outlive the argument.
    table.rowAt = [rowAt](qint64 index, XlsxRow &row) {
        const QStringList cells = rowAt(int(index));
        for (const QString &text : cells)
            row.addAuto(text);
        return true;
    };
    return table;
}

bool writeXlsx(const QString &path, const QString &sheetName, const QStringList &headers,
               const QList<int> &columnWidths, int rowCount, const XlsxRowReader &rowAt, ExportError *error)
{
    const XlsxTable table = xlsxTextTable(sheetName, headers, columnWidths, rowCount, rowAt);
    // The table clamps a negative count to 0, so it is refused here first; otherwise an empty
    // workbook would replace the file.
    const ExportError result = rowCount < 0 ? ExportError(ExportError::Reason::TooLarge, path)
                                            : writeXlsxWorkbook(path, {table});
    if (error)
        *error = result;
    return result.ok();
}

bool writeXlsx(const QString &path, const QString &sheetName, const QStringList &headers,
               const QList<int> &columnWidths, const QList<QStringList> &rows, ExportError *error)
{
    // Capturing rows by reference avoids a copy and relies on the table being gone before this
    // call returns.
    return writeXlsx(path, sheetName, headers, columnWidths, int(rows.size()),
                     [&rows](int i) { return rows.at(i); }, error);
}

bool writeXlsx(const QString &path, const QStringList &headers, const QList<int> &columnWidths,
               const QList<QStringList> &rows, ExportError *error)
{
    return writeXlsx(path, translate(kDefaultSheetName), headers, columnWidths, rows, error);
}
