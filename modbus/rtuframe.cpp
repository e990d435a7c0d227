#include "rtuframe.h"

#include <algorithm>
#include <cstring>

namespace {

// Slicing by eight: entries[k][b] is the CRC of byte b followed by k zero bytes, so eight
// bytes take eight independent look-ups instead of eight dependent steps. The bit-by-bit
// CRC was a quarter of the link's work per reply.
struct CrcTables
{
    quint16 entries[8][256];
    constexpr CrcTables() : entries()
    {
        for (int i = 0; i < 256; ++i) {
            quint16 crc = static_cast<quint16>(i);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x0001) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
            entries[0][i] = crc;
        }
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i)
                entries[k][i] = static_cast<quint16>((entries[k - 1][i] >> 8) ^ entries[0][entries[k - 1][i] & 0xFF]);
    }
};

constexpr CrcTables kCrc;

} // namespace

quint16 modbusCrc16(const char* data, int size)
{
    const auto* p = reinterpret_cast<const quint8*>(data);
    quint16 crc = 0xFFFF;
    int left = size;
    for (; left >= 8; left -= 8, p += 8) {
        const auto& t = kCrc.entries;
        crc = static_cast<quint16>(t[7][(p[0] ^ crc) & 0xFF] ^ t[6][p[1] ^ (crc >> 8)] ^ t[5][p[2]] ^ t[4][p[3]]
                                   ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; left > 0; --left, ++p)
        crc = static_cast<quint16>((crc >> 8) ^ kCrc.entries[0][(crc ^ *p) & 0xFF]);
    return crc;
}

quint16 modbusCrc16(const QByteArray& bytes)
{
    return modbusCrc16(bytes.constData(), int(bytes.size()));
}

bool rtuCrcMatches(const char* frame, int size)
{
    if (size < 4)
        return false;
    const quint16 crc = modbusCrc16(frame, size - 2);
    return static_cast<quint8>(frame[size - 2]) == (crc & 0xFF) && static_cast<quint8>(frame[size - 1]) == (crc >> 8);
}

QByteArray buildRtuFrame(quint8 slave, quint8 function, const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 4);
    frame.append(static_cast<char>(slave));
    frame.append(static_cast<char>(function));
    frame.append(payload);
    const quint16 crc = modbusCrc16(frame);
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

static void appendWord(QByteArray& bytes, quint16 value)
{
    bytes.append(static_cast<char>(value >> 8));
    bytes.append(static_cast<char>(value & 0xFF));
}

QByteArray buildReadRequest(quint8 slave, quint16 start, quint16 quantity)
{
    // Made in place: one of these goes out per exchange.
    QByteArray frame(8, Qt::Uninitialized);
    char* p = frame.data();
    p[0] = static_cast<char>(slave);
    p[1] = static_cast<char>(kFunctionReadHolding);
    p[2] = static_cast<char>(start >> 8);
    p[3] = static_cast<char>(start & 0xFF);
    p[4] = static_cast<char>(quantity >> 8);
    p[5] = static_cast<char>(quantity & 0xFF);
    const quint16 crc = modbusCrc16(p, 6);
    p[6] = static_cast<char>(crc & 0xFF);
    p[7] = static_cast<char>(crc >> 8);
    return frame;
}

QByteArray buildWriteRequest(quint8 slave, quint16 start, const RegisterVector& values)
{
    const int n = values.size();
    if (n > kMaxWriteValues)
        return QByteArray();
    QByteArray payload;
    payload.reserve(5 + 2 * n);
    appendWord(payload, start);
    appendWord(payload, static_cast<quint16>(n));
    payload.append(static_cast<char>((2 * n) & 0xFF));
    for (int i = 0; i < n; ++i)
        appendWord(payload, values.at(i));
    return buildRtuFrame(slave, kFunctionWriteMultiple, payload);
}

RtuFrame parseRtuFrame(const QByteArray& frame)
{
    if (frame.size() <= 4 || !rtuCrcMatches(frame.constData(), int(frame.size())))
        return RtuFrame();
    return checkedRtuFrame(frame);
}

RtuFrame checkedRtuFrame(const QByteArray& frame)
{
    RtuFrame result;
    result.slave = static_cast<quint8>(frame.at(0));
    result.function = static_cast<quint8>(frame.at(1));
    result.data = frame.mid(2, frame.size() - 4);
    result.valid = true;
    return result;
}

RegisterVector decodeRegisters(const QByteArray& replyFrame)
{
    // Straight from the frame's bytes: the copies of a parsed frame cost as much as the
    // rest of a reply's handling.
    RegisterVector regs;
    const int size = int(replyFrame.size());
    const char* frame = replyFrame.constData();
    if (size <= 4 || !rtuCrcMatches(frame, size))
        return regs;
    // Between the function byte and the CRC: the byte count, then at most that many bytes.
    const int dataSize = size - 4;
    const int count = std::min(static_cast<int>(static_cast<quint8>(frame[2])), dataSize - 1);
    const auto* bytes = reinterpret_cast<const quint8*>(frame + 3);
    regs.resize(count / 2);
    quint16* out = regs.data();
    for (int i = 0; i + 1 < count; i += 2)
        *out++ = static_cast<quint16>((bytes[i] << 8) | bytes[i + 1]);
    return regs;
}

quint16 registerWord(const RegisterVector& regs, int index)
{
    return regs.at(index);
}

quint32 registerUInt32(const RegisterVector& regs, int index)
{
    return (static_cast<quint32>(regs.at(index)) << 16) | regs.at(index + 1);
}

float registerFloat(const RegisterVector& regs, int index)
{
    const quint32 bits = registerUInt32(regs, index);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QString registerText(const RegisterVector& regs, int start, int count)
{
    QByteArray bytes;
    if (count > 0 && start >= 0 && start < regs.size()) {
        // count may be anything up to INT_MAX: compare with what is left, never add.
        const int end = start + qMin(count, int(regs.size()) - start);
        for (int i = start; i < end; ++i) {
            bytes.append(static_cast<char>(regs.at(i) >> 8));
            bytes.append(static_cast<char>(regs.at(i) & 0xFF));
        }
    }
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(bytes).trimmed().remove(QChar(0));
}

RegisterVector wordToRegisters(quint16 value)
{
    return RegisterVector{value};
}

RegisterVector uint32ToRegisters(quint32 value)
{
    return RegisterVector{static_cast<quint16>(value >> 16), static_cast<quint16>(value & 0xFFFF)};
}

RegisterVector floatToRegisters(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return uint32ToRegisters(bits);
}

QString frameToHex(const QByteArray& frame)
{
    QString text;
    appendFrameHex(text, frame);
    return text;
}

namespace {

// Each byte value as the characters "HH " of the log, in UTF-16, and one spare: a byte
// is then one 8-byte store, its spare overwritten by the next byte.
struct HexTable
{
    char16_t entries[256][4];
    constexpr HexTable() : entries()
    {
        constexpr char Digits[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            entries[b][0] = static_cast<char16_t>(Digits[b >> 4]);
            entries[b][1] = static_cast<char16_t>(Digits[b & 0x0F]);
            entries[b][2] = u' ';
            entries[b][3] = u' ';
        }
    }
};

constexpr HexTable kHex;

} // namespace

void appendFrameHex(QString& text, const QByteArray& frame)
{
    const int n = int(frame.size());
    if (n == 0)
        return;
    const int at = int(text.size());
    // Room for the last byte's spare; the trailing space and spare are cut off after.
    text.resize(at + 3 * n + 1);
    auto* out = reinterpret_cast<char16_t*>(text.data() + at);
    const auto* in = reinterpret_cast<const quint8*>(frame.constData());
    for (int i = 0; i < n; ++i, out += 3)
        std::memcpy(out, kHex.entries[in[i]], sizeof kHex.entries[0]);
    text.resize(at + 3 * n - 1);
}
