#include "linkrules.h"

int expectedReplyLength(const QByteArray& frame)
{
    if (frame.size() < kMinRequestLength)
        return 0;
    switch (static_cast<quint8>(frame.at(1))) {
    case kFunctionReadHolding: {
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

QString replyError(const RtuFrame& reply, quint8 requestFunction)
{
    if (!reply.valid)
        return LinkText::badCrc();
    if (reply.function & 0x80) {
        const QString code = reply.data.isEmpty()
            ? QStringLiteral("??")
            : QString::number(static_cast<quint8>(reply.data.at(0)), 16);
        return QStringLiteral("仪表返回异常码 0x%1").arg(code);
    }
    if (reply.function != requestFunction)
        return LinkText::wrongFunction();
    return QString();
}
