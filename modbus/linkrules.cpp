/*
 * Works out where a received frame ends, whether its CRC holds and whether it answers a given
 * request. A receiver hands its buffer to scanReceivedFrame, waits while the length is 0, then
 * passes the bytes between function byte and CRC to checkReply, which returns a verdict with its
 * reason. No state is kept between calls, so removing consumed bytes from the buffer is the
 * caller's part.
 */
#include "linkrules.h"

#include <cstring>

namespace {
// Also the pattern isExceptionText matches against: a translation must keep %1 and have text
// before it, since an empty prefix would match every reason.
const char* const kExceptionFormat = "仪表返回异常码 0x%1";
} // namespace

int expectedReplyLength(const QByteArray& frame)
{
    if (frame.size() < kMinRequestLength)
        return 0;
    switch (static_cast<quint8>(frame.at(1))) {
    case kFunctionReadHolding: {
        // High byte first: 00 0A in bytes 4 and 5 is 10 registers, so the reply takes 25 bytes.
        const int quantity = static_cast<quint8>(frame.at(4)) << 8 | static_cast<quint8>(frame.at(5));
        return 5 + 2 * quantity;
    }
    case kFunctionWriteMultiple:
        return 8;
    default:
        return 0;
    }
}

bool isSupportedRequest(const QByteArray& frame)
{
    return expectedReplyLength(frame) > 0;
}

int completeReplyLength(const QByteArray& buffer, int expectedLength)
{
    // An exception reply is 5 bytes whatever was asked, even with more bytes behind it.
    if (buffer.size() >= kExceptionReplyLength && (static_cast<quint8>(buffer.at(1)) & 0x80))
        return kExceptionReplyLength;
    return buffer.size() >= expectedLength ? expectedLength : 0;
}

namespace {

quint16 wordAt(const QByteArray& bytes, int index)
{
    return static_cast<quint16>(static_cast<quint8>(bytes.at(index)) << 8 | static_cast<quint8>(bytes.at(index + 1)));
}

// Length that the frame's header announces, 0 while the header is incomplete.
int announcedLength(const QByteArray& buffer, int fallbackLength)
{
    if (buffer.size() < 2)
        return 0;
    const auto function = static_cast<quint8>(buffer.at(1));
    if (function & 0x80)
        return kExceptionReplyLength;
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
        // The third byte counts the data; address, function, the count itself and two CRC bytes
        // make the other 5. A count of 0x14 gives 25.
        return buffer.size() < 3 ? 0 : 5 + static_cast<quint8>(buffer.at(2));
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
        return kWriteReplyLength;
    default:
        return fallbackLength > 0 ? fallbackLength : int(buffer.size());
    }
}

} // namespace

FrameScan scanReceivedFrame(const QByteArray& buffer, int expectedLength)
{
    // The size test comes first because the CRC check covers expectedLength bytes of the buffer.
    if (expectedLength > 0 && buffer.size() >= expectedLength && rtuCrcMatches(buffer.constData(), expectedLength))
        return {expectedLength, true};
    const int announced = announcedLength(buffer, expectedLength);
    if (announced <= 0 || buffer.size() < announced)
        return {};
    // The expected length was checked above; a frame of that length has a bad CRC.
    const bool good = announced != expectedLength && rtuCrcMatches(buffer.constData(), announced);
    // A bad frame still reports its length, which tells it apart from an incomplete one with
    // length 0.
    return {announced, good};
}

int receivedFrameLength(const QByteArray& buffer, int expectedLength)
{
    return scanReceivedFrame(buffer, expectedLength).length;
}

QString exceptionText(const RtuFrame& reply)
{
    const QString code = reply.data.isEmpty()
        ? QStringLiteral("??")
        : QString::number(static_cast<quint8>(reply.data.at(0)), 16);
    return translate(kExceptionFormat).arg(code);
}

bool isExceptionText(const QString& reason)
{
    const QString format = translate(kExceptionFormat);
    return reason.startsWith(format.left(format.indexOf(QLatin1String("%1"))));
}

ReplyCheck checkReply(const RtuFrame& reply, const QByteArray& request)
{
    return checkReply(reply.slave, reply.function, reply.data.constData(), int(reply.data.size()), request);
}

ReplyCheck checkReply(quint8 replySlave, quint8 replyFunction, const char* data, int dataSize,
                      const QByteArray& request)
{
    // The checks below read request bytes up to index 5.
    if (request.size() < kMinRequestLength)
        return {ReplyVerdict::Foreign, LinkText::wrongFunction()};
    const auto slave = static_cast<quint8>(request.at(0));
    const auto function = static_cast<quint8>(request.at(1));
    if (replySlave != slave)
        return {ReplyVerdict::Foreign, LinkText::wrongSlave()};
    // Request 0x03 is refused with 0x83. The slave was compared before this, so another slave's
    // exception cannot end the request.
    if (replyFunction == (function | 0x80)) {
        RtuFrame exception;
        exception.data = QByteArray(data, dataSize);
        return {ReplyVerdict::Fail, exceptionText(exception)};
    }
    if (replyFunction != function)
        return {ReplyVerdict::Foreign, LinkText::wrongFunction()};
    if (function == kFunctionReadHolding) {
        const int bytes = 2 * wordAt(request, 4);
        // The count byte holds only the low eight bits: 200 registers are 400 bytes, 0x190, and
        // compare as 0x90, while dataSize checks the full length. It is tested first, so data[0]
        // exists when read.
        if (dataSize != 1 + bytes || static_cast<quint8>(data[0]) != (bytes & 0xFF))
            return {ReplyVerdict::Foreign, LinkText::wrongByteCount()};
    } else if (function == kFunctionWriteMultiple) {
        if (dataSize != 4 || std::memcmp(data, request.constData() + 2, 4) != 0)
            return {ReplyVerdict::Foreign, LinkText::wrongEcho()};
    }
    return {};
}

QString replyError(const RtuFrame& reply, quint8 requestFunction)
{
    // The CRC goes first: the function byte of a damaged frame proves nothing.
    if (!reply.valid)
        return LinkText::badCrc();
    if (reply.function & 0x80)
        return exceptionText(reply);
    if (reply.function != requestFunction)
        return LinkText::wrongFunction();
    return QString();
}
