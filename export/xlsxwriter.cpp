#include "xlsxwriter.h"

#include "storedzipwriter.h"

#include <QSaveFile>
#include <QVector>

#include <cmath>
#include <cstring>

namespace {

const QString kDefaultSheetName = QStringLiteral("电能数据");
constexpr int kDefaultColumnWidth = 12;
constexpr int kMinColumnWidth = 1;
constexpr qint64 kMaxSheetRows = 1048576;
constexpr qint64 kMaxSheetColumns = 16384;
constexpr int kNumberPrecision = 12;
constexpr ushort kReplacementChar = 0xFFFD;
const char kWidestDimension[] = "<dimension ref=\"A1:XFD1048576\"/>";

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kMainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kOfficeRelNamespace[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kPackageRelNamespace[] = "http://schemas.openxmlformats.org/package/2006/relationships";
const char kContentTypesNamespace[] = "http://schemas.openxmlformats.org/package/2006/content-types";

// Tab, line feed and carriage return are the only controls XML 1.0 allows;
// U+FFFE and U+FFFF are not characters at all.
bool xmlForbidden(ushort c)
{
    return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
}

// Collects small pieces in a fixed buffer so the sheet reaches the archive in
// large writes.
struct ByteStage
{
    explicit ByteStage(StoredZipWriter *target) : out(target) {}
    ByteStage(const ByteStage &) = delete;
    ByteStage &operator=(const ByteStage &) = delete;

    void flush()
    {
        out->writeData(buf, len);
        len = 0;
    }
    void room(int n)
    {
        if (len + n > int(sizeof(buf)))
            flush();
    }
    void put(const char *s, int n)
    {
        if (n > int(sizeof(buf))) {
            flush();
            out->writeData(s, n);
            return;
        }
        room(n);
        std::memcpy(buf + len, s, size_t(n));
        len += n;
    }
    void put(const QByteArray &s) { put(s.constData(), s.size()); }
    template<int N>
    void lit(const char (&s)[N])
    {
        put(s, N - 1);
    }
    StoredZipWriter *out;
    char buf[1 << 16];
    int len = 0;
};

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
        while (s[intStart + 2 + lead] == '0')
            ++lead;
        return lead <= 2 && fracDigits - lead <= kNumberPrecision;
    }
    return intDigits <= 9 && intDigits + fracDigits <= kNumberPrecision;
}

void putAscii(ByteStage &st, const QString &text)
{
    const int n = text.size();
    st.room(n);
    const ushort *s = text.utf16();
    for (int i = 0; i < n; ++i)
        st.buf[st.len + i] = char(s[i]);
    st.len += n;
}

void putUtf8(char *&p, uint cp)
{
    if (cp < 0x80) {
        *p++ = char(cp);
    } else if (cp < 0x800) {
        *p++ = char(0xC0 | (cp >> 6));
        *p++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = char(0xE0 | (cp >> 12));
        *p++ = char(0x80 | ((cp >> 6) & 0x3F));
        *p++ = char(0x80 | (cp & 0x3F));
    } else {
        *p++ = char(0xF0 | (cp >> 18));
        *p++ = char(0x80 | ((cp >> 12) & 0x3F));
        *p++ = char(0x80 | ((cp >> 6) & 0x3F));
        *p++ = char(0x80 | (cp & 0x3F));
    }
}

// Same bytes as xlsxEscape(text).toUtf8(), without the intermediate strings.
void putEscaped(ByteStage &st, const QString &text)
{
    const ushort *s = text.utf16();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        st.room(8);
        char *p = st.buf + st.len;
        const ushort c = s[i];
        switch (c) {
        case '&': std::memcpy(p, "&amp;", 5); p += 5; break;
        case '<': std::memcpy(p, "&lt;", 4); p += 4; break;
        case '>': std::memcpy(p, "&gt;", 4); p += 4; break;
        case '"': std::memcpy(p, "&quot;", 6); p += 6; break;
        default:
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
                putUtf8(p, QChar::surrogateToUcs4(c, s[i + 1]));
                ++i;
            } else if (QChar::isSurrogate(c) || xmlForbidden(c)) {
                putUtf8(p, kReplacementChar);
            } else {
                putUtf8(p, c);
            }
        }
        st.len = int(p - st.buf);
    }
}

QByteArray escapedUtf8(const QString &text)
{
    return xlsxEscape(text).toUtf8();
}

QByteArray workbookXml(const QString &sheetName)
{
    return QByteArray(kXmlDeclaration) + "<workbook xmlns=\"" + kMainNamespace + "\" xmlns:r=\""
           + kOfficeRelNamespace + "\"><sheets><sheet name=\"" + escapedUtf8(sheetName)
           + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

QByteArray relationshipsXml(const char *type, const char *target)
{
    return QByteArray(kXmlDeclaration) + "<Relationships xmlns=\"" + kPackageRelNamespace
           + "\"><Relationship Id=\"rId1\" Type=\"" + kOfficeRelNamespace + "/" + type
           + "\" Target=\"" + target + "\"/></Relationships>";
}

QByteArray contentTypesXml()
{
    return QByteArray(kXmlDeclaration) + "<Types xmlns=\"" + kContentTypesNamespace + "\">"
           + "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           + "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           + "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           + "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
           + "</Types>";
}

void putStringCell(ByteStage &st, const QByteArray &column, const QByteArray &row, const QString &text)
{
    st.lit("<c r=\"");
    st.put(column);
    st.put(row);
    st.lit("\" t=\"inlineStr\"><is><t>");
    putEscaped(st, text);
    st.lit("</t></is></c>");
}

void putCell(ByteStage &st, const QByteArray &column, const QByteArray &row, const QString &text)
{
    QString number;
    if (!xlsxNumberText(text, &number)) {
        putStringCell(st, column, row, text);
        return;
    }
    st.lit("<c r=\"");
    st.put(column);
    st.put(row);
    st.lit("\"><v>");
    putAscii(st, number);
    st.lit("</v></c>");
}

// The sheet's first bytes, which name the used range: they are written last, into
// room kept for the widest range, the rest padded with blanks between elements.
QByteArray sheetPrefix(qint64 lastRow, int lastColumn)
{
    QByteArray prefix = QByteArray(kXmlDeclaration) + "<worksheet xmlns=\"" + kMainNamespace + "\">";
    const int room = prefix.size() + int(sizeof kWidestDimension) - 1;
    prefix += "<dimension ref=\"A1";
    if (lastRow > 1 || lastColumn > 1)
        prefix += ":" + xlsxColumnLetters(qMax(1, lastColumn)).toLatin1() + QByteArray::number(lastRow);
    prefix += "\"/>";
    return prefix.leftJustified(room, ' ');
}

int sheetPrefixSize()
{
    return sheetPrefix(kMaxSheetRows, int(kMaxSheetColumns)).size();
}

// Everything after the prefix: column widths, the header row and the data rows.
// False when a row is wider than a sheet, or the archive failed.
bool writeSheetBody(StoredZipWriter *zip, const QStringList &headers, const QList<int> &columnWidths,
                    int rowCount, const XlsxRowReader &rowAt, int *lastColumn)
{
    QVector<QByteArray> letters;
    auto letter = [&letters](int i) -> const QByteArray & {
        while (letters.size() <= i)
            letters.append(xlsxColumnLetters(letters.size() + 1).toLatin1());
        return letters[i];
    };

    ByteStage st(zip);
    // An empty cols element is not valid, so a sheet without headers has none.
    if (!headers.isEmpty()) {
        st.lit("<cols>");
        for (int i = 0; i < headers.size(); ++i) {
            const QByteArray n = QByteArray::number(i + 1);
            st.lit("<col min=\"");
            st.put(n);
            st.lit("\" max=\"");
            st.put(n);
            st.lit("\" width=\"");
            st.put(QByteArray::number(xlsxColumnWidth(columnWidths, i)));
            st.lit("\" customWidth=\"1\"/>");
        }
        st.lit("</cols>");
    }
    st.lit("<sheetData><row r=\"1\">");
    const QByteArray firstRow("1");
    for (int i = 0; i < headers.size(); ++i)
        putStringCell(st, letter(i), firstRow, headers[i]);
    st.lit("</row>");
    *lastColumn = int(headers.size());
    for (int r = 0; r < rowCount; ++r) {
        const QStringList cells = rowAt(r);
        if (!xlsxSheetFits(1, cells.size()))
            return false;
        *lastColumn = qMax(*lastColumn, int(cells.size()));
        const QByteArray rowNumber = QByteArray::number(r + 2);
        st.lit("<row r=\"");
        st.put(rowNumber);
        st.lit("\">");
        for (int i = 0; i < cells.size(); ++i)
            putCell(st, letter(i), rowNumber, cells[i]);
        st.lit("</row>");
        if (zip->failed())
            return false;
    }
    st.lit("</sheetData></worksheet>");
    st.flush();
    return !zip->failed();
}

} // namespace

QString xlsxColumnLetters(int column)
{
    QString letters;
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar('A' + (n - 1) % 26));
    return letters;
}

QString xlsxEscape(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"));
    const int n = escaped.size();
    QChar *s = escaped.data();
    for (int i = 0; i < n; ++i) {
        const ushort c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate())
            ++i;
        else if (QChar::isSurrogate(c) || xmlForbidden(c))
            s[i] = QChar(kReplacementChar);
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
    return width < kMinColumnWidth ? kDefaultColumnWidth : width;
}

bool xlsxSheetFits(qint64 rowCount, qint64 columnCount)
{
    return rowCount <= kMaxSheetRows && columnCount <= kMaxSheetColumns;
}

bool writeXlsx(const QString &path, const QString &sheetName, const QStringList &headers,
               const QList<int> &columnWidths, int rowCount, const XlsxRowReader &rowAt)
{
    if (rowCount < 0 || !xlsxSheetFits(qint64(rowCount) + 1, headers.size()))
        return false;
    const QString name = sheetName.isEmpty() ? kDefaultSheetName : sheetName;

    // Written beside the target and renamed over it at the end, so that a failed
    // write (a full disk, a sheet too large) is reported and leaves any earlier
    // file intact. A folder that takes no new file fails the export rather than
    // have the old workbook overwritten in place, where a failure would damage it.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    StoredZipWriter zip(&file);
    int lastColumn = 0;
    const bool ok = zip.addEntry("xl/workbook.xml", workbookXml(name))
                    && zip.addEntry("xl/_rels/workbook.xml.rels",
                                    relationshipsXml("worksheet", "worksheets/sheet1.xml"))
                    && zip.beginEntry("xl/worksheets/sheet1.xml", sheetPrefixSize())
                    && writeSheetBody(&zip, headers, columnWidths, rowCount, rowAt, &lastColumn)
                    && zip.endEntry(sheetPrefix(qint64(rowCount) + 1, lastColumn))
                    && zip.addEntry("[Content_Types].xml", contentTypesXml())
                    && zip.addEntry("_rels/.rels", relationshipsXml("officeDocument", "xl/workbook.xml"))
                    && zip.finish();
    if (!ok) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

bool writeXlsx(const QString &path, const QString &sheetName, const QStringList &headers,
               const QList<int> &columnWidths, const QList<QStringList> &rows)
{
    if (rows.size() >= kMaxSheetRows)
        return false;
    return writeXlsx(path, sheetName, headers, columnWidths, int(rows.size()),
                     [&rows](int i) { return rows.at(i); });
}

bool writeXlsx(const QString &path, const QStringList &headers, const QList<int> &columnWidths,
               const QList<QStringList> &rows)
{
    return writeXlsx(path, kDefaultSheetName, headers, columnWidths, rows);
}
