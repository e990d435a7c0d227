#include "rturequestframer.h"

#include "rtuframe.h"

int RtuRequestFramer::expectedLength(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        return 0;
    switch (quint8(bytes.at(1))) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x08:
        return 8;
    case 0x07: case 0x0B: case 0x0C: case 0x11:
        return 4;
    case 0x0F: case 0x10:
        return bytes.size() < 7 ? 0 : 9 + quint8(bytes.at(6));
    case 0x17:
        return bytes.size() < 11 ? 0 : 13 + quint8(bytes.at(10));
    default:
        return -1;
    }
}

bool RtuRequestFramer::crcMatches(const QByteArray& frame)
{
    if (frame.size() < 4)
        return false;
    const quint16 crc = modbusCrc16(frame.left(frame.size() - 2));
    return quint8(frame.at(frame.size() - 2)) == (crc & 0xFF) && quint8(frame.at(frame.size() - 1)) == (crc >> 8);
}

QList<QByteArray> RtuRequestFramer::feed(const QByteArray& bytes)
{
    m_buffer.append(bytes);
    return scan(false);
}

QList<QByteArray> RtuRequestFramer::flush()
{
    QList<QByteArray> frames = scan(true);
    m_buffer.clear();
    return frames;
}

QList<QByteArray> RtuRequestFramer::scan(bool silent)
{
    QList<QByteArray> frames;
    while (!m_buffer.isEmpty()) {
        // After a silence everything buffered may be one frame of a function whose
        // length the framer does not know.
        if (silent && m_buffer.size() <= kMaxFrame && expectedLength(m_buffer) < 0 && crcMatches(m_buffer)) {
            frames.append(m_buffer);
            m_buffer.clear();
            break;
        }
        const int length = expectedLength(m_buffer);
        if (length == 0 || (length < 0 && !silent)) {
            if (!silent && m_buffer.size() <= kMaxFrame)
                break;   // wait for more bytes or for the silence
            m_buffer.remove(0, 1);
            continue;
        }
        if (length > 0 && m_buffer.size() < length) {
            if (!silent)
                break;
            m_buffer.remove(0, 1);
            continue;
        }
        if (length > 0 && crcMatches(m_buffer.left(length))) {
            frames.append(m_buffer.left(length));
            m_buffer.remove(0, length);
            continue;
        }
        m_buffer.remove(0, 1);
    }
    return frames;
}
