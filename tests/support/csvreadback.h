#pragma once

#include <QJsonArray>
#include <QString>

// A CSV as Python's csv module reads it, a reader that shares nothing with ours.
struct CsvReadBack
{
    bool read = false;   // Python ran and read the file
    bool bom = false;    // the file begins with UTF-8's byte-order mark
    QJsonArray rows;     // each an array of the fields' texts, the header line first
};

CsvReadBack readCsvWithPython(const QString& path);
