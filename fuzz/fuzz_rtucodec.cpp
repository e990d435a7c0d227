// The RTU codec and the reply rules of the links on arbitrary bytes.

#include "fuzzsupport.h"
#include "linkrules.h"
#include "rtuframe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    // Any bytes as a received frame.
    const RtuFrame frame = parseRtuFrame(bytes);
    FUZZ_REQUIRE(frame.valid == (bytes.size() > 4 && fuzz::referenceCrcOk(bytes)));
    if (frame.valid) {
        FUZZ_REQUIRE(frame.slave == quint8(bytes.at(0)));
        FUZZ_REQUIRE(frame.function == quint8(bytes.at(1)));
        FUZZ_REQUIRE(frame.data == bytes.mid(2, bytes.size() - 4));
    }
    const RegisterVector regs = decodeRegisters(bytes);
    FUZZ_REQUIRE(frame.valid || regs.isEmpty());
    if (frame.valid && !frame.data.isEmpty()) {
        const int declared = quint8(frame.data.at(0));
        FUZZ_REQUIRE(regs.size() == qMin(declared, int(frame.data.size()) - 1) / 2);
        for (int i = 0; i < regs.size(); ++i)
            FUZZ_REQUIRE(regs.at(i) == quint16(quint8(frame.data.at(1 + 2 * i)) << 8 | quint8(frame.data.at(2 + 2 * i))));
    }

    // The reply rules: how much of a buffer is the reply, and what it means.
    fuzz::Reader in(data, size);
    const int expected = int(in.word());
    const QByteArray buffer = bytes.mid(2);
    const int length = completeReplyLength(buffer, expected);
    FUZZ_REQUIRE(length >= 0 && length <= buffer.size());
    if (length > 0)
        FUZZ_REQUIRE(length == expected || (length == kExceptionReplyLength && (quint8(buffer.at(1)) & 0x80)));
    const quint8 function = quint8(bytes.isEmpty() ? 0 : bytes.at(0));
    const RtuFrame reply = parseRtuFrame(buffer.left(length));
    const QString reason = replyError(reply, function);
    FUZZ_REQUIRE(reason.isEmpty() == (reply.valid && reply.function == function && !(function & 0x80)));

    // Request encoders: the link accepts exactly what it can answer.
    const quint8 slave = in.byte();
    const quint16 start = in.word();
    const quint16 quantity = in.word();
    const QByteArray read = buildReadRequest(slave, start, quantity);
    FUZZ_REQUIRE(read.size() == 8 && fuzz::referenceCrcOk(read));
    FUZZ_REQUIRE(expectedReplyLength(read) == 5 + 2 * quantity);
    RegisterVector values;
    const int valueCount = in.byte();
    for (int i = 0; i < valueCount; ++i)
        values.append(in.word());
    const QByteArray write = buildWriteRequest(slave, start, values);
    if (values.size() > 127) {
        FUZZ_REQUIRE(write.isEmpty() && !isSupportedRequest(write));
    } else {
        FUZZ_REQUIRE(write.size() == 9 + 2 * values.size() && fuzz::referenceCrcOk(write));
        FUZZ_REQUIRE(quint8(write.at(6)) == 2 * values.size());
        FUZZ_REQUIRE(expectedReplyLength(write) == 8);
    }
    FUZZ_REQUIRE(isSupportedRequest(bytes) == (expectedReplyLength(bytes) > 0));

    // Round trip of a built frame.
    const QByteArray payload = in.bytes(in.byte());
    const QByteArray built = buildRtuFrame(slave, in.byte(), payload);
    const RtuFrame parsed = parseRtuFrame(built);
    FUZZ_REQUIRE(built == fuzz::withReferenceCrc(built.left(built.size() - 2)));
    // Slave, function and CRC alone are no frame.
    FUZZ_REQUIRE(parsed.valid == !payload.isEmpty());
    FUZZ_REQUIRE(!parsed.valid || (parsed.data == payload && parsed.slave == slave));

    // Text from registers: never longer than the registers asked for, never a zero.
    const int textStart = in.int32();
    const int textCount = in.int32();
    const QString text = registerText(regs, textStart, textCount);
    const qint64 available = textStart < 0 || textStart >= regs.size() || textCount <= 0
        ? 0
        : qMin<qint64>(textCount, regs.size() - textStart);
    FUZZ_REQUIRE(text.size() <= 2 * available);
    FUZZ_REQUIRE(!text.contains(QChar(0)));
    return 0;
}
