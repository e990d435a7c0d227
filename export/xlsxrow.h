#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

// The shortest text that reads back as the same double ("230.5", "1e-07",
// "0.30000000000000004"); `out` receives it without a terminator. Finite values only.
int shortestNumberText(double value, char (&out)[32]);

// The cells of one table row as the row source gives them to a workbook or CSV
// writer. The writer clears the row before each call, and keeps its storage.
class XlsxRow
{
public:
    enum class Kind { Empty, Text, Number, DateTime, Auto };
    struct Cell
    {
        Kind kind = Kind::Empty;
        double number = 0;   // Number
        qint64 wallMs = 0;   // DateTime: milliseconds of the wall-clock time since 1899-12-30
        QString text;        // Text, Auto
    };

    void clear() { m_size = 0; }
    // Always a text cell, also when it reads like a number ("001", "1e3").
    void addText(const QString &text);
    // A number at full precision: the shortest text that reads back as the same
    // double. NaN and infinities have no number cell and become the texts
    // "NaN", "inf" and "-inf".
    void addNumber(double value);
    // A date-time cell with milliseconds, the wall-clock time of the value as it
    // is shown (local time for a local QDateTime). An invalid time is empty.
    void addDateTime(const QDateTime &time);
    void addEmpty();
    // The rule of the one-sheet writer: a number written with 12 significant
    // digits when the whole text converts to a finite double, else text.
    void addAuto(const QString &text);

    int size() const { return m_size; }
    const Cell &at(int i) const { return m_cells[i]; }

    // The spreadsheet's day number of a DateTime cell (days since 1899-12-30).
    static double dayNumber(qint64 wallMs);
    // "yyyy-MM-ddTHH:mm:ss.zzz" of a DateTime cell.
    static QString isoText(qint64 wallMs);

private:
    Cell &next();

    QVector<Cell> m_cells;
    int m_size = 0;
};
