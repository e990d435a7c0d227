/*
 * Writes tables as an xlsx workbook. The tables are first planned into sheets with distinct names,
 * because the workbook part lists all sheets and is written before them. Each sheet then streams
 * from its row source through a ByteStage into the zip writer, which writes to an ExportFile, and
 * its prefix is supplied once the widest row is known. Only commit() puts the file in place, so
 * each earlier return leaves the target as it was.
 */
#include "xlsxworkbook.h"

#include "catalog.h"
#include "exportfile.h"
#include "sheetxml.h"
#include "zipwriter.h"

#include <QSettings>
#include <QThread>

namespace {

// In the user's language; nothing reads a sheet back by its name.
const char* const kDefaultSheetName = "电能数据";
constexpr qint64 kRowsPerSheet = 1048576 - 1;   // the header row repeats on every sheet
constexpr int kMaxSheetColumns = 16384;
constexpr int kMaxSheetNameLength = 31;
// The container lists at most 65 534 entries, five of them the other parts.
constexpr int kMaxSheets = 65000;
const char kSettingsOrganization[] = "岚拓仪器";
const char kSettingsApplication[] = "LantuoHMI";
const char kStoredKey[] = "xlsxStored";
// Beyond this, more deflating threads gain little against the one that writes the XML.
constexpr int kMaxDeflateThreads = 8;
constexpr int kDeflateLevel = 6;

ZipWriter::Options zipOptions(const XlsxOptions &options)
{
    ZipWriter::Options zip;
    zip.deflate = options.compressed;
    // A positive request is taken as it is, without the cap. Otherwise the processor decides
    // within 1 to 8: 16 hardware threads give 8, and an unknown count reported as -1 gives 1.
    zip.threads = options.threads > 0 ? options.threads : qBound(1, QThread::idealThreadCount(), kMaxDeflateThreads);
    zip.level = kDeflateLevel;
    return zip;
}

enum class SheetOutcome { Written, TooWide, SourceFailed, SinkFailed };

SheetOutcome writeSheetBody(ByteStage &st, const XlsxTable &table, const XlsxSheetPlan &plan, int *lastColumn)
{
    SheetXml::ColumnLetters letters;
    SheetXml::putSheetStart(st, table.headers, table.columnWidths, letters);
    *lastColumn = int(table.headers.size());
    XlsxRow row;
    for (qint64 r = 0; r < plan.rowCount; ++r) {
        row.clear();
        // A table without a row source fails only if it claims rows; with rowCount 0 the loop does
        // not run and the sheet holds just its header row.
        if (!table.rowAt || !table.rowAt(plan.firstRow + r, row))
            return SheetOutcome::SourceFailed;
        if (row.size() > kMaxSheetColumns)
            return SheetOutcome::TooWide;
        *lastColumn = qMax(*lastColumn, row.size());
        // Sheet rows count from 1 and row 1 is the header, so the first data row is number 2 on
        // every sheet, continuation sheets included.
        SheetXml::putRow(st, QByteArray::number(r + 2), row, letters);
        // Checked after each row so that a full disk ends the export early instead of after all
        // rows have been fetched.
        if (st.failed())
            return SheetOutcome::SinkFailed;
    }
    SheetXml::putSheetEnd(st);
    // The last bytes may still be in the stage, so the sheet counts as written only when the flush
    // succeeds.
    return st.flush() ? SheetOutcome::Written : SheetOutcome::SinkFailed;
}

// The zip writer fails on its own only for the plain format's limits (4 GiB).
ExportError failure(const ExportFile &file, ExportError::Reason otherwise)
{
    // The file's own error goes first because it carries the system's reason.
    return file.error().ok() ? ExportError(otherwise, file.path()) : file.error();
}

} // namespace

XlsxOptions XlsxOptions::fromSettings()
{
    XlsxOptions options;
    const QSettings s(QString::fromUtf8(kSettingsOrganization), QString::fromUtf8(kSettingsApplication));
    // The setting means "stored", the opposite of the option, so a missing key gives a compressed
    // workbook.
    options.compressed = !s.value(QLatin1String(kStoredKey), false).toBool();
    return options;
}

QString xlsxSheetName(const QString &wanted, int part, const QStringList &taken)
{
    // Spreadsheet programs refuse these characters in a sheet name, and an apostrophe at either
    // end; each is replaced by an underscore, which keeps the length.
    QString base = wanted.isEmpty() ? translate(kDefaultSheetName) : wanted;
    for (QChar &c : base) {
        if (QStringLiteral("[]:*?/\\").contains(c))
            c = QLatin1Char('_');
    }
    if (base.startsWith(QLatin1Char('\'')))
        base[0] = QLatin1Char('_');
    if (base.endsWith(QLatin1Char('\'')))
        base[base.size() - 1] = QLatin1Char('_');
    auto fit = [](const QString &stem, const QString &suffix) {
        // The stem is shortened rather than the suffix, since the suffix tells the sheets apart. A
        // cut through a surrogate pair would leave half a character, so that half is dropped too.
        QString cut = stem.left(kMaxSheetNameLength - suffix.size());
        if (!cut.isEmpty() && cut.at(cut.size() - 1).isHighSurrogate())
            cut.chop(1);
        return cut + suffix;
    };
    auto isTaken = [&taken](const QString &name) {
        // Excel reserves the name "History" and treats names that differ only in case as equal.
        return name.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0
               || taken.contains(name, Qt::CaseInsensitive);
    };
    QString name = fit(base, part > 1 ? QStringLiteral(" (%1)").arg(part) : QString());
    // Each try starts from base again, so suffixes do not pile up. A second table "Data" becomes
    // "Data (2)"; if that table's own second part is wanted as "Data (2)" and the name is taken,
    // it becomes "Data (2-2)".
    for (int n = 2; isTaken(name); ++n)
        name = fit(base, part > 1 ? QStringLiteral(" (%1-%2)").arg(part).arg(n) : QStringLiteral(" (%1)").arg(n));
    return name;
}

QVector<XlsxSheetPlan> xlsxPlanSheets(const QVector<XlsxTable> &tables)
{
    QVector<XlsxSheetPlan> plans;
    QStringList names;
    for (int t = 0; t < tables.size(); ++t) {
        const qint64 rows = qMax<qint64>(0, tables[t].rowCount);
        qint64 first = 0;
        int part = 1;
        // Runs at least once, so a table without rows still gets a sheet. 1048576 rows give two
        // plans: 1048575 rows from row 0, then 1 row from row 1048575.
        do {
            XlsxSheetPlan plan;
            plan.table = t;
            plan.firstRow = first;
            plan.rowCount = qMin(kRowsPerSheet, rows - first);
            plan.name = xlsxSheetName(tables[t].sheetName, part++, names);
            names << plan.name;
            plans << plan;
            first += plan.rowCount;
        } while (first < rows);
    }
    return plans;
}

ExportError writeXlsxWorkbook(const QString &path, const QVector<XlsxTable> &tables, const XlsxOptions &options)
{
    for (const XlsxTable &t : tables) {
        if (t.headers.size() > kMaxSheetColumns || t.rowCount < 0)
            return ExportError(ExportError::Reason::TooLarge, path);
    }
    // A workbook holds at least one sheet.
    const QVector<XlsxTable> sheets = tables.isEmpty() ? QVector<XlsxTable>{XlsxTable()} : tables;
    const QVector<XlsxSheetPlan> plans = xlsxPlanSheets(sheets);
    if (plans.size() > kMaxSheets)
        return ExportError(ExportError::Reason::TooLarge, path);
    QStringList names;
    for (const XlsxSheetPlan &p : plans)
        names << p.name;

    ExportFile file(path);
    if (!file.create())
        return file.error();
    // The writer keeps working on the file through this pointer, so file must outlive it and is
    // declared first.
    ZipWriter zip(&file, zipOptions(options));
    if (!zip.addEntry("xl/workbook.xml", SheetXml::workbook(names))
        || !zip.addEntry("xl/_rels/workbook.xml.rels", SheetXml::workbookRelationships(int(plans.size())))
        || !zip.addEntry("xl/styles.xml", SheetXml::styles()))
        return failure(file, ExportError::Reason::TooLarge);
    for (int i = 0; i < plans.size(); ++i) {
        const XlsxSheetPlan &plan = plans[i];
        const QByteArray part = "xl/worksheets/sheet" + QByteArray::number(i + 1) + ".xml";
        // Keeps room for the longest prefix; endEntry below must hand over exactly that many
        // bytes.
        if (!zip.beginEntry(part, SheetXml::sheetPrefixSize()))
            return failure(file, ExportError::Reason::TooLarge);
        ByteStage st([&zip](const char *data, qint64 size) { return zip.writeData(data, size); });
        int lastColumn = 0;
        switch (writeSheetBody(st, sheets[plan.table], plan, &lastColumn)) {
        case SheetOutcome::Written: break;
        case SheetOutcome::TooWide: return ExportError(ExportError::Reason::TooLarge, path);
        case SheetOutcome::SourceFailed: return ExportError(ExportError::Reason::SourceFailed, path);
        case SheetOutcome::SinkFailed: return failure(file, ExportError::Reason::TooLarge);
        }
        // The range includes the header row, hence one more than the plan's data rows.
        if (!zip.endEntry(SheetXml::sheetPrefix(plan.rowCount + 1, lastColumn)))
            return failure(file, ExportError::Reason::TooLarge);
    }
    // Readers find parts by name through the central directory, so these two may come last.
    // finish() must succeed before commit(), or an archive without its directory would replace the
    // target.
    if (!zip.addEntry("[Content_Types].xml", SheetXml::contentTypes(int(plans.size())))
        || !zip.addEntry("_rels/.rels", SheetXml::packageRelationships()) || !zip.finish())
        return failure(file, ExportError::Reason::TooLarge);
    if (!file.commit())
        return file.error();
    return ExportError();
}
