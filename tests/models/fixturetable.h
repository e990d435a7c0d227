#pragma once

#include "testenv.h"

#include <QFile>
#include <QStringList>
#include <QVector>

// Rows of a tab-separated fixture under tests/models/data; '#' lines are headers.
// An unreadable file gives no rows, which every caller's size check then reports.
inline QVector<QStringList> readFixture(const QString& fileName)
{
    QVector<QStringList> rows;
    QFile file(TestEnv::sourceDir() + QStringLiteral("/tests/models/data/") + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        rows.append(line.split(QLatin1Char('\t')));
    }
    return rows;
}

// "0x1A2B" or a decimal integer; "true"/"false" as 1/0.
inline qint64 fixtureNumber(const QString& text, bool* ok)
{
    if (text == QLatin1String("true") || text == QLatin1String("false")) {
        *ok = true;
        return text == QLatin1String("true") ? 1 : 0;
    }
    if (text.startsWith(QLatin1String("0x")))
        return text.mid(2).toLongLong(ok, 16);
    return text.toLongLong(ok, 10);
}
