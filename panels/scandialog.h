#pragma once

#include "addressscan.h"

#include <QDialog>
#include <QPointer>
#include <QVector>
#include <functional>

class DeviceSetupDialog;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

// Finds meters on a serial port (addresses at one rate or at each rate) or behind one
// host and port, and hands the finds back: one for the connection bar ("使用"), all for
// the multi-meter list ("全部添加"). The scan itself is a session's procedure or a
// probe link of the dialog's own (useProbeLinks).
// Object names: "scanPortCombo", "scanBaudCombo", "scanHostEdit", "scanTcpPortSpin",
// "scanFirstSpin", "scanLastSpin", "scanStopFirstCheck", "scanStartBtn", "scanStopBtn",
// "scanProgress", "scanStatusLabel", "scanTable", "scanUseBtn", "scanAddAllBtn".
class ScanDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Purpose { UseOne, AddAll };

    ScanDialog(Purpose purpose, bool tcp, QWidget* parent = nullptr);
    ~ScanDialog() override;

    // Starts a scan of the target: empty when it started, else why not.
    using Starter = std::function<QString(const ScanTarget& target)>;
    // The scan whose signals the dialog follows, and how it is started.
    void setScan(AddressScan* scan, Starter starter);
    // A scan on links of the dialog's own.
    void useProbeLinks();

    void setPortName(const QString& portName);
    void setHost(const QString& host, quint16 port);
    // One rate instead of all (0: all).
    void setBaudRate(int baud);

    // The find chosen with "使用" (address 0 when none).
    ScanFind chosen() const { return m_chosen; }
    const QVector<ScanFind>& finds() const { return m_finds; }
    ScanTarget target() const;

    void done(int result) override;

    // The scan of the multi-meter device dialog: on probe links of its own, in the
    // dialog's link mode; "全部添加" hands every meter found at the rate of the first
    // find (one bus has one rate) to the dialog.
    static void addAllTo(DeviceSetupDialog* dialog);

private:
    void onStart();
    void onStop();
    void onProgress(int done, int total, quint8 address, int baudRate);
    void onFound(const ScanFind& find);
    void onFinished(AddressScan::Outcome outcome, const QString& message);
    void onUse();
    void setRunning(bool running);
    QString findSummary() const;

    Purpose m_purpose;
    bool m_tcp;
    QPointer<AddressScan> m_scan;
    Starter m_starter;
    QVector<ScanFind> m_finds;
    ScanFind m_chosen;
    QComboBox* m_portCombo = nullptr;
    QComboBox* m_baudCombo = nullptr;
    QLineEdit* m_hostEdit = nullptr;
    QSpinBox* m_tcpPortSpin = nullptr;
    QSpinBox* m_firstSpin = nullptr;
    QSpinBox* m_lastSpin = nullptr;
    QCheckBox* m_stopFirstCheck = nullptr;
    QPushButton* m_startBtn = nullptr;
    QPushButton* m_stopBtn = nullptr;
    QPushButton* m_acceptBtn = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_statusLabel = nullptr;
    QTableWidget* m_table = nullptr;
};
