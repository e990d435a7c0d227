#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>
#include <functional>

// Collects small pieces in a fixed buffer so that a part reaches its sink in large
// writes. A failed sink makes every later write a no-op; failed() tells.
class ByteStage
{
public:
    using Sink = std::function<bool(const char *data, qint64 size)>;

    explicit ByteStage(Sink sink) : m_sink(std::move(sink)) {}
    ByteStage(const ByteStage &) = delete;
    ByteStage &operator=(const ByteStage &) = delete;

    bool flush()
    {
        if (m_len > 0 && !m_failed)
            m_failed = !m_sink(m_buf, m_len);
        m_len = 0;
        return !m_failed;
    }
    // Makes room for n more bytes at end().
    void room(int n)
    {
        if (m_len + n > kSize)
            flush();
    }
    char *end() { return m_buf + m_len; }
    void advance(int n) { m_len += n; }
    void put(const char *s, int n)
    {
        if (n > kSize) {
            flush();
            if (!m_failed)
                m_failed = !m_sink(s, n);
            return;
        }
        room(n);
        std::memcpy(m_buf + m_len, s, size_t(n));
        m_len += n;
    }
    void put(const QByteArray &s) { put(s.constData(), s.size()); }
    template<int N>
    void lit(const char (&s)[N])
    {
        put(s, N - 1);
    }
    // Latin-1 text (digits, letters) as bytes.
    void putAscii(const QString &text);
    // UTF-8 of the text, escaped for XML content and attributes: the same bytes as
    // xlsxEscape(text).toUtf8().
    void putXmlEscaped(const QString &text);
    // UTF-8 of the text; lone surrogates become U+FFFD.
    void putUtf8(const QString &text);
    bool failed() const { return m_failed; }

    // What stands for a character that XML cannot carry, or a lone surrogate.
    static constexpr ushort kReplacementChar = 0xFFFD;
    // Tab, line feed and carriage return are the only controls XML 1.0 allows;
    // U+FFFE and U+FFFF are not characters at all.
    static bool xmlForbidden(ushort c)
    {
        return (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
    }

private:
    static constexpr int kSize = 1 << 16;
    Sink m_sink;
    char m_buf[kSize];
    int m_len = 0;
    bool m_failed = false;
};
