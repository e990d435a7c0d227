#pragma once

#include "catalog.h"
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
constexpr int kWriteReplyLength = 8;
constexpr int kReadChunk = 4096;           // per read call into the receive buffer
constexpr int kReceiveReserve = 2 * kReadChunk;
// After a request ended with replies still owed (a time-out, a retransmission, a
// cancelled request), nothing is written until they are in and the line has been quiet
// this long...
constexpr int kSettleQuietMs = 100;
// ...or until the line has been quiet for the settle time with replies still owed
// (SettleTime): on a line not yet known to answer promptly this long, longer than the
// slowest answer of a busy gateway or converter, so such a reply is never taken for the
// next request; on a prompt line 1.5 times the longest of its latest late replies.
constexpr int kLateReplyWaitMs = 4000;
constexpr double kLateReplyFactor = 1.5;
constexpr int kLateRepliesKept = 8;
// A reply within this of its write, beyond the time its bytes take on the line, is
// prompt; so many prompt replies in a row make a line known to answer promptly.
constexpr double kPromptReplyMs = 100;
constexpr int kPromptRepliesNeeded = 3;

// Length of the normal reply to a request frame: 5 + 2 × quantity for function 0x03,
// 8 for 0x10, 0 for anything a link does not send.
int expectedReplyLength(const QByteArray& frame);

// A link sends only function 0x03 and 0x10 frames of at least 6 bytes.
bool isSupportedRequest(const QByteArray& frame);

// How many bytes at the start of buffer form the reply, or 0 while it is incomplete.
// An exception reply (function byte with 0x80) is complete at 5 bytes.
int completeReplyLength(const QByteArray& buffer, int expectedLength);

// Length of the received frame at the start of buffer, or 0 while it is incomplete. A
// frame of the expected length with a good CRC comes first; otherwise the frame's own
// header gives the length: 5 for an exception, 5 + byte count for the reading
// functions, 8 for the writing ones, and expectedLength (or, when that is 0, the whole
// buffer) for any other function byte.
int receivedFrameLength(const QByteArray& buffer, int expectedLength);

// The same with the CRC verdict of that frame, so that it is computed once per frame.
struct FrameScan
{
    int length = 0;        // 0 while incomplete
    bool crcGood = false;
};
FrameScan scanReceivedFrame(const QByteArray& buffer, int expectedLength);

// What a received frame with a good CRC is to the request in flight.
enum class ReplyVerdict {
    Accept,    // the reply: given to the response handler
    Fail,      // the meter's exception reply to this request: ends it
    Foreign    // belongs to another request or another slave: dropped
};

struct ReplyCheck
{
    ReplyVerdict verdict = ReplyVerdict::Accept;
    QString reason;   // empty for Accept
};

// A reply belongs to a request when it has the same slave address and function (or
// that function with the exception bit), for a read a byte count of twice the quantity,
// for a write the echo of start address and quantity.
ReplyCheck checkReply(const RtuFrame& reply, const QByteArray& request);
// The same on the bytes between the function byte and the CRC, without a copy.
ReplyCheck checkReply(quint8 replySlave, quint8 replyFunction, const char* data, int dataSize,
                      const QByteArray& request);

// "仪表返回异常码 0x%1" with the exception code of an exception reply.
QString exceptionText(const RtuFrame& reply);
// Whether a reason is exceptionText's: the meter heard the request and turned it down.
bool isExceptionText(const QString& reason);

// Empty when the reply answers a request of that function; otherwise the reason
// given to the error handler. The slave byte is deliberately not compared.
QString replyError(const RtuFrame& reply, quint8 requestFunction);

// Fixed texts of the links, in the interface's language: the reasons reach the user
// through the error handlers and the frames pane. The log's tags stay as they are, for
// the log's readers.
namespace LinkText {
inline QString timeout() { return translate("响应超时"); }
inline QString badCrc() { return translate("CRC 校验失败"); }
inline QString wrongFunction() { return translate("功能码不符"); }
inline QString wrongSlave() { return translate("从站地址不符"); }
inline QString wrongByteCount() { return translate("字节数不符"); }
inline QString wrongEcho() { return translate("写入回显不符"); }
inline QString lateReply() { return translate("迟到的应答"); }
inline QString unsolicited() { return translate("无请求时收到"); }
// Writes the line into text, whose buffer is reused when nothing else holds it.
inline void tagged(QString& text, const char16_t* tag, int tagLength, const QByteArray& frame, int extra = 0)
{
    if (text.isDetached())
        text.resize(0);
    else
        text = QString();
    text.reserve(tagLength + 3 * int(frame.size()) + extra);
    text.append(reinterpret_cast<const QChar*>(tag), tagLength);
    appendFrameHex(text, frame);
}
inline QString tagged(const char16_t* tag, int tagLength, const QByteArray& frame, int extra = 0)
{
    QString text;
    tagged(text, tag, tagLength, frame, extra);
    return text;
}
inline void sent(QString& text, const QByteArray& frame) { tagged(text, u"[发] ", 4, frame); }
inline void received(QString& text, const QByteArray& frame) { tagged(text, u"[收] ", 4, frame); }
inline QString sent(const QByteArray& frame) { return tagged(u"[发] ", 4, frame); }
inline QString received(const QByteArray& frame) { return tagged(u"[收] ", 4, frame); }
// A received frame that was not taken as the reply, with the reason.
inline QString rejected(const QByteArray& frame, const QString& reason)
{
    QString text = tagged(u"[拒收] ", 5, frame, 3 + int(reason.size()));
    text.append(QLatin1String(" ("));
    text.append(reason);
    text.append(QLatin1Char(')'));
    return text;
}
inline QString error(const QString& text) { return QStringLiteral("[错误] %1").arg(text); }
} // namespace LinkText
