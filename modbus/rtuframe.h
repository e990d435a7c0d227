#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>

// A received Modbus RTU frame after the CRC check. When valid is false the other
// fields are zero/empty.
struct RtuFrame
{
    quint8 slave = 0;
    quint8 function = 0;
    QByteArray data;   // between the function byte and the CRC
    bool valid = false;
};

using RegisterVector = QVector<quint16>;

quint16 modbusCrc16(const QByteArray& bytes);
quint16 modbusCrc16(const char* data, int size);
// The last two bytes of a frame of at least 4 bytes are the CRC of the others.
bool rtuCrcMatches(const char* frame, int size);
QByteArray buildRtuFrame(quint8 slave, quint8 function, const QByteArray& payload);
QByteArray buildReadRequest(quint8 slave, quint16 start, quint16 quantity);
// At most 127 values fit in one request (the byte count is one byte). A longer vector
// gives an empty frame, which every link refuses: a partial write must not look done.
QByteArray buildWriteRequest(quint8 slave, quint16 start, const RegisterVector& values);
RtuFrame parseRtuFrame(const QByteArray& frame);
// The same for a frame of more than 4 bytes whose CRC is known to be good.
RtuFrame checkedRtuFrame(const QByteArray& frame);

// Register words of a complete function 0x03 reply, CRC included.
RegisterVector decodeRegisters(const QByteArray& replyFrame);

// The accessors do not check bounds; callers make sure index (and index + 1) exist.
quint16 registerWord(const RegisterVector& regs, int index);
quint32 registerUInt32(const RegisterVector& regs, int index);
float registerFloat(const RegisterVector& regs, int index);
QString registerText(const RegisterVector& regs, int start, int count);

RegisterVector wordToRegisters(quint16 value);
RegisterVector uint32ToRegisters(quint32 value);
RegisterVector floatToRegisters(float value);

// Upper-case hex byte pairs separated by single spaces, as the communication log shows frames.
QString frameToHex(const QByteArray& frame);
void appendFrameHex(QString& text, const QByteArray& frame);

constexpr quint8 kFunctionReadHolding = 0x03;
constexpr quint8 kFunctionWriteMultiple = 0x10;
constexpr int kMaxWriteValues = 127;
