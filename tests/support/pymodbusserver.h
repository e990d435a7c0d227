#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

class ChildProcess;

// A real Modbus RTU server: Debian's python3-pymodbus 3.0.0rc1 running
// tests/support/pymodbus_server.py under /usr/bin/python3. The exact invocations are
//   /usr/bin/python3 pymodbus_server.py tcp --host 127.0.0.1 --port 0 --block 0=1,2,3 ...
//   /usr/bin/python3 pymodbus_server.py serial --device /dev/pts/N --baud 9600 --block ...
// with "--unit N" added when only one slave address is to be answered. Over TCP the
// server uses pymodbus' ModbusTcpServer with ModbusRtuFramer (plain RTU frames, CRC
// included, on the connection); on a device it uses ModbusSerialServer with the same
// framer, 8N1. Only the registers added with addBlock exist (holding registers,
// zero-based addresses); anything else is answered with exception code 2. The script
// prints "READY <port>" or "READY <device>" once it serves; start waits for that line.
// It exits on SIGTERM and when its stdin closes, so it dies with the test.
class PymodbusServer : public QObject
{
    Q_OBJECT
public:
    explicit PymodbusServer(QObject* parent = nullptr);
    ~PymodbusServer() override;

    void addBlock(quint16 start, const QVector<quint16>& values);
    void setUnit(int unit);   // -1 (default): answer every slave address

    bool startTcp(int timeoutMs = 20000);
    bool startSerial(const QString& device, int baudRate = 9600, int timeoutMs = 20000);
    void stop();
    bool isRunning() const;

    quint16 port() const { return m_port; }
    // Why a start failed, with what the script wrote on stderr.
    QString errorString() const { return m_error; }

    static QString scriptPath();

private:
    bool launch(const QStringList& modeArgs, int timeoutMs);

    QMap<quint16, QVector<quint16>> m_blocks;
    int m_unit = -1;
    ChildProcess* m_process = nullptr;
    quint16 m_port = 0;
    QString m_error;
};
