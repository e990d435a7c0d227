#pragma once

#include "samplestore.h"

#include <QAbstractTableModel>
#include <QStringList>

// The sampling page's table: column titles and compactly held rows, read-only. A long
// run is tens of thousands of rows; the view asks only for the cells it shows.
class SampleTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The cell as kept and exported; the display role shows values with six digits.
    static constexpr int ExactTextRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    void setHeaders(const QStringList& headers);
    // Keeps the first min(row size, column count) texts.
    void appendRow(const QStringList& row);
    void clearRows();
    const SampleStore& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QStringList m_headers;
    SampleStore m_rows;
};
