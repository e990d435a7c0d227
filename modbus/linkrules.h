#pragma once

#include "rtuframe.h"

#include <QByteArray>
#include <QString>

// Timing and limits shared by the serial and the TCP link.
constexpr int kReplyTimeoutMs = 1000;      // from the write, and again from each received chunk
constexpr int kRequestGapMs = 30;          // between the end of one exchange and the next write
constexpr int kEarlyTimeoutMs = 299;       // a time-out call this soon after a write is ignored
constexpr int kMaxRetransmissions = 2;     // so a request is written at most three times
constexpr int kConnectWaitMs = 1200;
constexpr int kMinRequestLength = 6;
constexpr int kExceptionReplyLength = 5;

// Length of the normal reply to a request frame: 5 + 2 × quantity for function 0x03,
// 8 for 0x10, 0 for anything a link does not send.
int expectedReplyLength(const QByteArray& frame);

// A link sends only function 0x03 and 0x10 frames of at least 6 bytes.
bool isSupportedRequest(const QByteArray& frame);

// How many bytes at the start of buffer form the reply, or 0 while it is incomplete.
// An exception reply (function byte with 0x80) is complete at 5 bytes.
int completeReplyLength(const QByteArray& buffer, int expectedLength);

// Empty when the reply answers a request of that function; otherwise the reason
// given to the error handler. The slave byte is deliberately not compared.
QString replyError(const RtuFrame& reply, quint8 requestFunction);

// Fixed texts of the links; they go to the log and to error handlers untranslated.
namespace LinkText {
inline QString timeout() { return QStringLiteral("响应超时"); }
inline QString badCrc() { return QStringLiteral("CRC 校验失败"); }
inline QString wrongFunction() { return QStringLiteral("功能码不符"); }
inline QString sent(const QByteArray& frame) { return QStringLiteral("[发] %1").arg(frameToHex(frame)); }
inline QString received(const QByteArray& frame) { return QStringLiteral("[收] %1").arg(frameToHex(frame)); }
inline QString error(const QString& text) { return QStringLiteral("[错误] %1").arg(text); }
} // namespace LinkText
