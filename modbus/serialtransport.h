#pragma once

#include "queuedtransport.h"

#include <QSerialPort>

// The link on a serial port (RS-232/RS-485), 8 data bits, 1 stop bit, no flow control.
class SerialTransport : public QueuedTransport
{
    Q_OBJECT
public:
    explicit SerialTransport(QObject* parent = nullptr);
    ~SerialTransport() override;

    bool open(const QString& portName, int baudRate, QSerialPort::Parity parity = QSerialPort::NoParity);

    void close() override;
    bool isOpen() const override;
    QString endpoint() const override;

protected:
    QIODevice* device() const override;
    void writeFrame(const QByteArray& frame) override;
    double lineTimeMs(int bytes) const override;

private slots:
    void onError(QSerialPort::SerialPortError err);

private:
    QSerialPort* m_port = nullptr;
    int m_baudRate = 0;
};
