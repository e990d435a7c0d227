#pragma once

#include "deviceentry.h"

#include <QDialog>
#include <QVector>

class QComboBox;
class QLineEdit;
class QSpinBox;
class QTableWidget;

// The multi-meter device list with the bus baud rate and the sampling interval. In
// serial mode a meter is a name and a slave address; in TCP mode also an IP and a port.
// Object names: "devTable", "devAddEdit", "devAddBtn", "devDeleteBtn", "devBaudCombo",
// "devIntervalSpin", "devPreset2", "devPreset4", "devPreset8", "devScanBtn".
class DeviceSetupDialog : public QDialog
{
    Q_OBJECT
public:
    DeviceSetupDialog(const QVector<DeviceEntry>& entries, int baudRate, int interval, bool tcpMode,
                      QWidget* parent = nullptr);

    // The table read back: rows without a valid address (or, in TCP mode, without a
    // host) are left out; a port that does not read as 1..65535 is 2000.
    QVector<DeviceEntry> devices() const;
    int baudRate() const;
    int interval() const;

    // The entry list as of the last add, delete or preset, cell edits included.
    const QVector<DeviceEntry>& entries() const { return m_entries; }
    bool isTcpMode() const { return m_tcpMode; }
    // Meters a scan found: those not listed yet (same address, and in TCP mode the same
    // host and port) are appended; a rate above 0 becomes the bus rate.
    void addScanned(const QVector<DeviceEntry>& found, int baudRate);

private slots:
    void onAdd();
    void onDelete();

private:
    void fillTable();
    void applyPreset(int n);
    // What was typed in the cells goes into the entry list (and, as typed, into
    // m_typed), so that rebuilding the table after an add, delete or preset keeps it.
    void takeOverEdits();
    int addressColumn() const { return m_tcpMode ? 3 : 1; }

    QVector<DeviceEntry> m_entries;
    QVector<QStringList> m_typed;   // per row the cell texts as typed; empty: from the entry
    bool m_tcpMode = false;
    QComboBox* m_baudCombo = nullptr;
    QSpinBox* m_intervalSpin = nullptr;
    QTableWidget* m_table = nullptr;
    QLineEdit* m_addEdit = nullptr;
};
