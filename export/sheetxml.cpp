/*
 * Produces the XML of a workbook in two ways: the small parts are returned whole as byte arrays,
 * while sheet cells are streamed into a ByteStage so that a long sheet need not be built in
 * memory. The parts refer to each other by sheet number, so the part names, relationship ids and
 * content types must be derived from the same count and order. A sheet is the prefix,
 * putSheetStart, one putRow per data row and putSheetEnd. The prefix depends on the rows that
 * follow it, so its length is fixed beforehand.
 */
#include "sheetxml.h"

#include "xlsxwriter.h"

namespace {

constexpr qint64 kMaxSheetRows = 1048576;
constexpr int kMaxSheetColumns = 16384;
// The style index of date-time cells in cellXfs (0 is the default style).
const char kDateTimeStyle[] = "1";
// Length of the longest dimension element, for column XFD (16384) and row 1048576. The 1 taken off
// is the terminating zero that sizeof counts.
constexpr int kWidestDimensionSize = int(sizeof "<dimension ref=\"A1:XFD1048576\"/>") - 1;

const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kMainNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kOfficeRelNamespace[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kPackageRelNamespace[] = "http://schemas.openxmlformats.org/package/2006/relationships";
const char kContentTypesNamespace[] = "http://schemas.openxmlformats.org/package/2006/content-types";

QByteArray relationship(int id, const char *type, const QByteArray &target)
{
    return "<Relationship Id=\"rId" + QByteArray::number(id) + "\" Type=\"" + kOfficeRelNamespace + "/" + type
           + "\" Target=\"" + target + "\"/>";
}

// The index is 0-based and the part number 1-based: index 0 gives "worksheets/sheet1.xml". The
// path is relative to the xl folder, as the workbook's relationships need it; contentTypes puts
// "/xl/" in front.
QByteArray sheetPartName(int index)
{
    return "worksheets/sheet" + QByteArray::number(index + 1) + ".xml";
}

// A cell names its reference only where it does not follow the cell before it
// (the first of a row, the first after an empty one): the reference is optional,
// readers place such a cell after the previous one, and leaving it out takes a
// third off the sheet and over a third off the deflated workbook.
void putCellStart(ByteStage &st, const QByteArray &column, const QByteArray &row, bool named)
{
    if (!named) {
        st.lit("<c");
        return;
    }
    st.lit("<c r=\"");
    st.put(column);
    st.put(row);
    st.lit("\"");
}

void putStringCell(ByteStage &st, const QByteArray &column, const QByteArray &row, bool named, const QString &text)
{
    // The text sits in the cell itself (inlineStr), so the workbook needs no shared string table,
    // which would have to collect the texts of all sheets.
    putCellStart(st, column, row, named);
    st.lit(" t=\"inlineStr\"><is><t>");
    st.putXmlEscaped(text);
    st.lit("</t></is></c>");
}

void putNumber(ByteStage &st, double value)
{
    // The shortest form of a double takes at most 24 characters, so 32 are enough. The text has no
    // terminator, hence the length is passed along.
    char digits[32];
    st.put(digits, shortestNumberText(value, digits));
}

} // namespace

namespace SheetXml {

QByteArray workbook(const QStringList &sheetNames)
{
    QByteArray xml = QByteArray(kXmlDeclaration) + "<workbook xmlns=\"" + kMainNamespace + "\" xmlns:r=\""
                     + kOfficeRelNamespace + "\"><sheets>";
    for (int i = 0; i < sheetNames.size(); ++i) {
        // The same number serves as sheetId and as rId, and workbookRelationships gives that rId
        // to the sheet's part. Changing the numbering in one place only would link names to the
        // wrong sheets.
        const QByteArray n = QByteArray::number(i + 1);
        xml += "<sheet name=\"" + xlsxEscape(sheetNames[i]).toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n
               + "\"/>";
    }
    return xml + "</sheets></workbook>";
}

QByteArray workbookRelationships(int sheetCount)
{
    QByteArray xml = QByteArray(kXmlDeclaration) + "<Relationships xmlns=\"" + kPackageRelNamespace + "\">";
    for (int i = 0; i < sheetCount; ++i)
        xml += relationship(i + 1, "worksheet", sheetPartName(i));
    // The styles take the first id after the sheets: with three sheets they are rId4, and rId1 to
    // rId3 stay with the sheets.
    xml += relationship(sheetCount + 1, "styles", "styles.xml");
    return xml + "</Relationships>";
}

// Style 1 shows a date-time cell with its milliseconds.
QByteArray styles()
{
    // Number format ids below 164 belong to built-in formats, so the custom one starts there.
    // Spreadsheet programs reserve the first two fills for none and gray125, which is why both are
    // listed although the cells use fill 0. The order in cellXfs defines the style index, so the
    // date-time entry must stay second to match kDateTimeStyle.
    return QByteArray(kXmlDeclaration) + "<styleSheet xmlns=\"" + kMainNamespace + "\">"
           + "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm:ss.000\"/></numFmts>"
           + "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
           + "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           + "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           + "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           + "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
           + "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           + "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
           + "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           + "</styleSheet>";
}

QByteArray contentTypes(int sheetCount)
{
    QByteArray xml = QByteArray(kXmlDeclaration) + "<Types xmlns=\"" + kContentTypesNamespace + "\">"
                     + "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     + "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     + "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                     + "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    // The default for "xml" names only the generic type, so each sheet needs its own override to
    // be recognised as a worksheet.
    for (int i = 0; i < sheetCount; ++i)
        xml += "<Override PartName=\"/xl/" + sheetPartName(i)
               + "\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    return xml + "</Types>";
}

QByteArray packageRelationships()
{
    return QByteArray(kXmlDeclaration) + "<Relationships xmlns=\"" + kPackageRelNamespace + "\">"
           + relationship(1, "officeDocument", "xl/workbook.xml") + "</Relationships>";
}

QByteArray sheetPrefix(qint64 lastRow, int lastColumn)
{
    QByteArray prefix = QByteArray(kXmlDeclaration) + "<worksheet xmlns=\"" + kMainNamespace + "\">";
    // Measured before the dimension is added, so the result has the same length for every range up
    // to the widest one.
    const int room = prefix.size() + kWidestDimensionSize;
    prefix += "<dimension ref=\"A1";
    // A lone cell is written as "A1", without a colon. A sheet with rows but no columns still
    // needs a letter, so (5, 0) gives "A1:A5" and (3, 2) gives "A1:B3".
    if (lastRow > 1 || lastColumn > 1)
        prefix += ":" + xlsxColumnLetters(qMax(1, lastColumn)).toLatin1() + QByteArray::number(lastRow);
    prefix += "\"/>";
    // Blanks between two elements mean nothing in a worksheet, so the padding can stay.
    // leftJustified does not cut: a range wider than the limits would give a longer prefix that no
    // longer fits its room.
    return prefix.leftJustified(room, ' ');
}

int sheetPrefixSize()
{
    return sheetPrefix(kMaxSheetRows, kMaxSheetColumns).size();
}

const QByteArray &ColumnLetters::operator[](int index)
{
    // Grows the list up to the index asked for. Growing may move the storage, so a returned
    // reference must not be kept across a later call with a higher index.
    while (m_letters.size() <= index)
        m_letters.append(xlsxColumnLetters(m_letters.size() + 1).toLatin1());
    return m_letters[index];
}

void putSheetStart(ByteStage &st, const QStringList &headers, const QList<int> &columnWidths, ColumnLetters &letters)
{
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
    // Row 1 is written even without headers, so data rows begin at row 2 in each sheet.
    st.lit("<sheetData><row r=\"1\">");
    const QByteArray firstRow("1");
    // Header cells have no gaps between them, so only the first one names its reference.
    for (int i = 0; i < headers.size(); ++i)
        putStringCell(st, letters[i], firstRow, i == 0, headers[i]);
    st.lit("</row>");
}

void putRow(ByteStage &st, const QByteArray &rowNumber, const XlsxRow &row, ColumnLetters &letters)
{
    st.lit("<row r=\"");
    st.put(rowNumber);
    st.lit("\">");
    QString number;
    // True while the next cell cannot be placed by its predecessor. In row 5 the cells text,
    // empty, number, number give a cell named A5, nothing, a cell named C5 and one without a
    // reference, which readers place at D5.
    bool named = true;
    for (int i = 0; i < row.size(); ++i) {
        const XlsxRow::Cell &cell = row.at(i);
        switch (cell.kind) {
        case XlsxRow::Kind::Empty:
            named = true;
            // Goes on with the next cell and so skips the reset of named below, which the break of
            // the other kinds does reach.
            continue;
        case XlsxRow::Kind::Text:
            putStringCell(st, letters[i], rowNumber, named, cell.text);
            break;
        case XlsxRow::Kind::Number:
            putCellStart(st, letters[i], rowNumber, named);
            st.lit("><v>");
            putNumber(st, cell.number);
            st.lit("</v></c>");
            break;
        case XlsxRow::Kind::DateTime:
            putCellStart(st, letters[i], rowNumber, named);
            st.lit(" s=\"");
            st.lit(kDateTimeStyle);
            st.lit("\"><v>");
            // The cell holds a plain day number; only the style makes it show as a date and time.
            putNumber(st, XlsxRow::dayNumber(cell.wallMs));
            st.lit("</v></c>");
            break;
        case XlsxRow::Kind::Auto:
            // Text that does not pass as a number falls back to a string cell; otherwise the
            // converted text in number is written, not the cell's own.
            if (!xlsxNumberText(cell.text, &number)) {
                putStringCell(st, letters[i], rowNumber, named, cell.text);
                break;
            }
            putCellStart(st, letters[i], rowNumber, named);
            st.lit("><v>");
            st.putAscii(number);
            st.lit("</v></c>");
            break;
        }
        named = false;
    }
    st.lit("</row>");
}

void putSheetEnd(ByteStage &st)
{
    st.lit("</sheetData></worksheet>");
}

} // namespace SheetXml
