#include "rturequestframer.h"

#include "rtuframe.h"

#include <array>

namespace {

constexpr quint16 kCrcPolynomial = 0xA001;   // reflected 0x8005
constexpr quint16 kCrcStart = 0xFFFF;
constexpr int kLongestCandidate = 13 + 255;   // function 0x17 with 255 data bytes

quint16 crcStep(quint16 crc, quint8 byte)
{
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? quint16((crc >> 1) ^ kCrcPolynomial) : quint16(crc >> 1);
    return crc;
}

// The CRC register is linear over GF(2): running n zero bytes through it is a linear
// map Z_n. With S_k the state after k bytes from start value 0, the CRC (start 0xFFFF)
// of bytes [i, j) is S_j ^ Z_(j-i)(S_i ^ 0xFFFF). Z_n is kept as its images of the
// 16 unit vectors, for every n a candidate can span.
struct ZeroRuns
{
    std::array<std::array<quint16, 16>, kLongestCandidate + 1> columns{};

    ZeroRuns()
    {
        for (int bit = 0; bit < 16; ++bit)
            columns[0][bit] = quint16(1u << bit);
        for (int n = 1; n <= kLongestCandidate; ++n)
            for (int bit = 0; bit < 16; ++bit)
                columns[n][bit] = crcStep(columns[n - 1][bit], 0);
    }

    quint16 apply(int n, quint16 value) const
    {
        quint16 out = 0;
        for (int bit = 0; value != 0; ++bit, value >>= 1)
            if (value & 1)
                out ^= columns[n][bit];
        return out;
    }
};

const ZeroRuns& zeroRuns()
{
    static const ZeroRuns runs;
    return runs;
}

} // namespace

int RtuRequestFramer::expectedLength(const char* bytes, int size)
{
    if (size < 2)
        return 0;
    switch (quint8(bytes[1])) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x08:
        return 8;
    case 0x07: case 0x0B: case 0x0C: case 0x11:
        return 4;
    case 0x0F: case 0x10:
        return size < 7 ? 0 : 9 + quint8(bytes[6]);
    case 0x17:
        return size < 11 ? 0 : 13 + quint8(bytes[10]);
    default:
        return -1;
    }
}

int RtuRequestFramer::expectedLength(const QByteArray& bytes)
{
    return expectedLength(bytes.constData(), bytes.size());
}

bool RtuRequestFramer::crcMatches(const QByteArray& frame)
{
    if (frame.size() < 4)
        return false;
    const quint16 crc = modbusCrc16(frame.left(frame.size() - 2));
    return quint8(frame.at(frame.size() - 2)) == (crc & 0xFF) && quint8(frame.at(frame.size() - 1)) == (crc >> 8);
}

bool RtuRequestFramer::candidateMatches(int from, int length) const
{
    if (length < 4 || length > kLongestCandidate)
        return false;
    const int body = length - 2;
    const quint16 crc = m_states.at(from + body) ^ zeroRuns().apply(body, m_states.at(from) ^ kCrcStart);
    const char* end = m_buffer.constData() + from + body;
    return quint8(end[0]) == (crc & 0xFF) && quint8(end[1]) == (crc >> 8);
}

QList<QByteArray> RtuRequestFramer::feed(const QByteArray& bytes)
{
    m_buffer.append(bytes);
    m_states.reserve(m_buffer.size() + 1);
    for (char c : bytes)
        m_states.append(crcStep(m_states.constLast(), quint8(c)));
    return scan(false);
}

QList<QByteArray> RtuRequestFramer::flush()
{
    QList<QByteArray> frames = scan(true);
    m_buffer.clear();
    m_states = QVector<quint16>{0};
    m_pos = 0;
    return frames;
}

void RtuRequestFramer::compact()
{
    if (m_pos == 0)
        return;
    // States stay valid relative to one another, which is all a candidate needs.
    m_buffer.remove(0, m_pos);
    m_states.remove(0, m_pos);
    m_pos = 0;
}

QList<QByteArray> RtuRequestFramer::scan(bool silent)
{
    QList<QByteArray> frames;
    while (m_pos < m_buffer.size()) {
        const char* at = m_buffer.constData() + m_pos;
        const int left = m_buffer.size() - m_pos;
        const int length = expectedLength(at, left);
        // After a silence everything buffered may be one frame of a function whose
        // length the framer does not know.
        if (silent && left <= kMaxFrame && length < 0 && candidateMatches(m_pos, left)) {
            frames.append(QByteArray(at, left));
            m_pos = m_buffer.size();
            break;
        }
        if (length == 0 || (length < 0 && !silent)) {
            if (!silent && left <= kMaxFrame)
                break;   // wait for more bytes or for the silence
            ++m_pos;
            continue;
        }
        if (length > 0 && left < length) {
            if (!silent)
                break;
            ++m_pos;
            continue;
        }
        if (length > 0 && candidateMatches(m_pos, length)) {
            frames.append(QByteArray(at, length));
            m_pos += length;
            continue;
        }
        ++m_pos;
    }
    compact();
    return frames;
}
