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

    // Another rate on the open port, without closing it: the queue must be empty (a
    // frame half sent at the old rate would arrive as noise). False when closed.
    bool setBaudRate(int baudRate);
    int baudRate() const { return m_baudRate; }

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
