/*
 * Encodes UTF-16 text straight into the stage's buffer, without a byte array in between. The put
 * methods reserve room, write at m_len and then move it on. For text that may go beyond ASCII,
 * encodeChar joins surrogate pairs or substitutes what cannot be carried, and encodeUtf8 produces
 * the bytes.
 */
#include "bytestage.h"

namespace {

// Needs up to four free bytes at p and leaves p behind the last one written. U+5C9A takes the
// three-byte branch and gives E5 B2 9A.
void encodeUtf8(char *&p, uint cp)
{
    if (cp < 0x80) {
        *p++ = char(cp);
    } else if (cp < 0x800) {
        *p++ = char(0xC0 | (cp >> 6));
        *p++ = char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *p++ = char(0xE0 | (cp >> 12));
        *p++ = char(0x80 | ((cp >> 6) & 0x3F));
        *p++ = char(0x80 | (cp & 0x3F));
    } else {
        *p++ = char(0xF0 | (cp >> 18));
        *p++ = char(0x80 | ((cp >> 12) & 0x3F));
        *p++ = char(0x80 | ((cp >> 6) & 0x3F));
        *p++ = char(0x80 | (cp & 0x3F));
    }
}

// One character (or surrogate pair) at s[i]; returns how many units it took.
int encodeChar(char *&p, const ushort *s, int i, int n, bool xml)
{
    const ushort c = s[i];
    // A high surrogate at the end of the text has no partner and goes on to the replacement below.
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
        encodeUtf8(p, QChar::surrogateToUcs4(c, s[i + 1]));
        return 2;
    }
    if (QChar::isSurrogate(c) || (xml && ByteStage::xmlForbidden(c)))
        encodeUtf8(p, ByteStage::kReplacementChar);
    else
        encodeUtf8(p, c);
    return 1;
}

} // namespace

void ByteStage::putAscii(const QString &text)
{
    const int n = text.size();
    // The text is not split over flushes, so it must fit the buffer of 65536 bytes.
    room(n);
    const ushort *s = text.utf16();
    for (int i = 0; i < n; ++i)
        m_buf[m_len + i] = char(s[i]);
    m_len += n;
}

void ByteStage::putXmlEscaped(const QString &text)
{
    const ushort *s = text.utf16();
    const int n = text.size();
    for (int i = 0; i < n;) {
        // The longest output of one step is the six bytes of &quot;. The pointer is taken after
        // room(), which may flush and set m_len back to 0.
        room(8);
        char *p = m_buf + m_len;
        switch (s[i]) {
        case '&': std::memcpy(p, "&amp;", 5); p += 5; ++i; break;
        case '<': std::memcpy(p, "&lt;", 4); p += 4; ++i; break;
        case '>': std::memcpy(p, "&gt;", 4); p += 4; ++i; break;
        case '"': std::memcpy(p, "&quot;", 6); p += 6; ++i; break;
        default: i += encodeChar(p, s, i, n, true);
        }
        m_len = int(p - m_buf);
    }
}

void ByteStage::putUtf8(const QString &text)
{
    const ushort *s = text.utf16();
    const int n = text.size();
    for (int i = 0; i < n;) {
        room(4);
        char *p = m_buf + m_len;
        i += encodeChar(p, s, i, n, false);
        m_len = int(p - m_buf);
    }
}
