#pragma once

#include <QWidget>

// The multi-meter page with its own links and its own connection bar.
class MultiMeterPanel : public QWidget
{
    Q_OBJECT
public:
    explicit MultiMeterPanel(QWidget* parent = nullptr);

    bool isConnected() const;
    bool isTcpMode() const;
    void disconnectAll();

signals:
    // Emitted in serial mode just before the page opens its serial port.
    void aboutToConnect();
};
