#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Rows of texts, oldest first, held compactly: one UTF-8 block per row in which every
// cell is introduced by a NUL byte. A day of samples at one a second is 86 400 rows of
// up to 84 cells; one string object per cell would cost several times the texts.
// Cell texts must not contain U+0000 (sample rows hold a time and numbers).
class SampleStore
{
public:
    void append(const QStringList& row);
    QStringList rowAt(int index) const;
    // The text of one cell; empty when the row or the cell does not exist.
    QString cell(int row, int column) const;
    int cellCount(int row) const;
    int size() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    // Lets go of the first count rows (all when there are fewer).
    void removeFirst(int count);
    // Releases the rows and their index.
    void clear();

private:
    QVector<QByteArray> m_rows;
};
