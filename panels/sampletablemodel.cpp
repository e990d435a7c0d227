#include "sampletablemodel.h"

#include "samplerow.h"

void SampleTableModel::setHeaders(const QStringList& headers)
{
    beginResetModel();
    m_headers = headers;
    endResetModel();
}

void SampleTableModel::appendRow(const QStringList& row)
{
    const int n = m_rows.size();
    beginInsertRows(QModelIndex(), n, n);
    m_rows.append(row.mid(0, std::min(int(row.size()), int(m_headers.size()))));
    endInsertRows();
}

void SampleTableModel::clearRows()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int SampleTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int SampleTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant SampleTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != ExactTextRole))
        return QVariant();
    const QString text = m_rows.cell(index.row(), index.column());
    if (index.column() == 0 || role == ExactTextRole)
        return text;
    // Kept exact, shown with six significant digits.
    bool ok = false;
    const float value = text.toFloat(&ok);
    return ok ? sampleValueText(value) : text;
}

QVariant SampleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return m_headers.value(section);
    return section + 1;
}

Qt::ItemFlags SampleTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
