#pragma once

#include <QJsonValue>
#include <QPair>
#include <QString>
#include <QVector>
#include <QStringList>

// How the command-line tool writes rows: CSV fields (RFC 4180 quoting), JSON lines keyed
// by the headers (values that read as numbers written as numbers), and aligned lines for a
// terminal.
QString csvLine(const QStringList& fields);
QString jsonRowLine(const QStringList& headers, const QStringList& row);
// One JSON object with its members in this order.
QString jsonLine(const QVector<QPair<QString, QJsonValue>>& members);
// "name  value unit" blocks, one value per line, names padded to one width.
QStringList terminalLines(const QStringList& names, const QStringList& values, const QStringList& units);
