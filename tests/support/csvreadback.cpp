/*
 * Reads a CSV file with Python's csv module, so that a test sees it as an independent reader does;
 * the script hands the rows back as JSON.
 */
#include "csvreadback.h"

#include "testenv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtDebug>

namespace {
constexpr int kPythonTimeoutMs = 60000;

// Decoding strips the byte order mark, so its flag comes from the raw bytes. splitlines(True)
// keeps the line ends, which preserves line breaks inside quoted fields.
const char kScript[] = R"(
import csv, json, sys
raw = open(sys.argv[1], 'rb').read()
rows = list(csv.reader(raw.decode('utf-8-sig').splitlines(True)))
print(json.dumps({'bom': raw.startswith(b'\xef\xbb\xbf'), 'rows': rows}))
)";
} // namespace

CsvReadBack readCsvWithPython(const QString& path)
{
    CsvReadBack result;
    QProcess py;
    py.start(TestEnv::debianPython(), {QStringLiteral("-c"), QString::fromLatin1(kScript), path});
    if (!py.waitForFinished(kPythonTimeoutMs) || py.exitCode() != 0) {
        qWarning() << "python csv:" << py.readAllStandardError();
        return result;
    }
    const QJsonObject o = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    result.read = true;
    result.bom = o.value(QStringLiteral("bom")).toBool();
    result.rows = o.value(QStringLiteral("rows")).toArray();
    return result;
}
