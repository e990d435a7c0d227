/*
 * Turns a run and its rows into one CSV text in memory and writes it out in a single step.
 * proposedPath() only finds a free name and creates nothing, so write() should follow soon after.
 * Before it reports success, write() compares the size on disk with the bytes it built.
 */
#include "journalrescuefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Every field is quoted, so commas and line breaks inside it need no special case; a "b" becomes
// "a ""b""".
QByteArray csvField(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return '"' + quoted.toUtf8() + '"';
}

QByteArray csvLine(const QStringList& fields)
{
    QByteArray line;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += csvField(fields[i]);
    }
    return line + "\r\n";
}

} // namespace

QString JournalRescueFile::proposedPath(const QString& dir, const JournalRun& run)
{
    const QDateTime when = run.started.isValid() ? run.started : QDateTime::currentDateTime();
    const QString stamp = when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // With -1 and -2 already there, the name ends in -3.
    for (int n = 1;; ++n) {
        const QString path = QDir(dir).filePath(QStringLiteral("journal-rescue-%1-%2.csv").arg(stamp).arg(n));
        if (!QFileInfo::exists(path))
            return path;
    }
}

bool JournalRescueFile::write(const QString& path, const JournalRun& run, const QVector<JournalRow>& rows,
                              QString* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // Unbuffered: a full file system must fail the write, not a flush whose failure
    // commit() would not report.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += csvLine(run.columns);
    for (const JournalRow& row : rows)
        bytes += csvLine(QStringList{row.time} + row.values);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // A short file is removed, so that it is not mistaken for a whole one later.
    if (QFileInfo(path).size() != bytes.size()) {
        if (error)
            *error = QStringLiteral("the file holds %1 of %2 bytes").arg(QFileInfo(path).size()).arg(bytes.size());
        QFile::remove(path);
        return false;
    }
    return true;
}
