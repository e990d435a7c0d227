#pragma once

#include <QByteArray>
#include <QList>
#include <QVector>

// Cuts a byte stream from a Modbus master into request frames. A request's length
// follows from its function code (and byte count); a candidate whose CRC fails is
// taken as noise and skipped a byte at a time, so the framer finds the next frame
// after garbage. Requests of unknown length, and whatever is left over, are settled
// when the line falls silent (flush after the inter-frame gap).
//
// The cost is proportional to the bytes received: the buffer is consumed through a
// read position, and the CRC of any candidate comes from running CRC states kept per
// byte, so no candidate is summed again byte by byte.
class RtuRequestFramer
{
public:
    // Longest request the framer waits for; longer runs are noise.
    static constexpr int kMaxFrame = 264;   // function 0x10 with 255 data bytes

    // Appends bytes and returns the complete frames (CRC correct) found so far.
    QList<QByteArray> feed(const QByteArray& bytes);
    // The line fell silent: returns what still forms a frame and empties the buffer.
    QList<QByteArray> flush();
    int pending() const { return m_buffer.size() - m_pos; }

    // Length of the request at the start of the bytes: > 0 known, 0 need more bytes,
    // -1 the function code gives no length.
    static int expectedLength(const QByteArray& bytes);
    static int expectedLength(const char* bytes, int size);
    static bool crcMatches(const QByteArray& frame);

private:
    QList<QByteArray> scan(bool silent);
    // Whether bytes [from, from + length) of the buffer end in their correct CRC.
    bool candidateMatches(int from, int length) const;
    void compact();

    QByteArray m_buffer;
    int m_pos = 0;                // first byte not yet consumed
    // m_states[k]: CRC register (start value 0) after the buffer's first k bytes.
    QVector<quint16> m_states{0};
};
