#pragma once

#include "deviceprofile.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <QVector>
#include <QWidget>

class MetricCell;
class QLabel;
class QScrollArea;
class QTableWidget;

// The realtime page: the device information line above a table of tiles, a plain
// grid of four per row for single-unit models, rows of base names by unit columns
// for the three-element model.
class RealtimePanel : public QWidget
{
    Q_OBJECT
public:
    // How the unit table is laid out: cells[row][column] is the index of the register
    // in the list, or -1 for a cell that no register fills.
    struct UnitTable
    {
        QStringList baseNames;
        QVector<QVector<int>> cells;
    };

    explicit RealtimePanel(QWidget* parent = nullptr);

    void setRegisters(const QVector<RegisterDef>& regs);
    void updateValues(const QMap<QString, QString>& values);
    void setInfoText(const QString& text);
    // Tiles keep their last value but show it as no longer current; a new value through
    // updateValues makes a tile current again.
    void markStale(const QStringList& names);
    void markAllStale();
    bool isStale(const QString& name) const;

    static bool isUnitTable(const QVector<RegisterDef>& regs);
    static UnitTable planUnitTable(const QVector<RegisterDef>& regs);
    static int gridColumnWidth(int viewportWidth);
    static int unitColumnWidth(int viewportWidth);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPlainGrid(const QVector<RegisterDef>& regs);
    void buildUnitTable(const QVector<RegisterDef>& regs);
    void setColumnWidths(int width);
    void fitColumns();
    int viewportWidth() const;

    QLabel* m_infoBar = nullptr;
    QScrollArea* m_scroll = nullptr;
    QTableWidget* m_table = nullptr;
    QHash<QString, MetricCell*> m_cells;
};
