#pragma once

// The protocol floor the benchmarks compare the program with: Modbus RTU frames over a
// blocking loopback TCP socket, one send and as many receives as the reply needs, no
// event loop, no log. Written apart from the program's code, its frames and CRC included.

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

class RawClient
{
public:
    using Frame = std::vector<uint8_t>;

    RawClient() = default;
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool connectTo(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return false;
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }

    // 0x03 read of count registers; its reply is 5 + 2 * count bytes.
    static Frame readRequest(uint8_t unit, uint16_t start, uint16_t count)
    {
        return withCrc({unit, 3, uint8_t(start >> 8), uint8_t(start), uint8_t(count >> 8), uint8_t(count)});
    }

    // 0x10 write of the registers; its reply is 8 bytes.
    static Frame writeRequest(uint8_t unit, uint16_t start, const std::vector<uint16_t>& values)
    {
        const auto n = uint16_t(values.size());
        Frame f{unit, 0x10, uint8_t(start >> 8), uint8_t(start), uint8_t(n >> 8), uint8_t(n), uint8_t(2 * n)};
        for (uint16_t v : values) {
            f.push_back(uint8_t(v >> 8));
            f.push_back(uint8_t(v));
        }
        return withCrc(f);
    }

    // Sends the request and receives `replyBytes`; false when the socket failed.
    bool exchange(const Frame& request, int replyBytes)
    {
        if (::send(m_fd, request.data(), request.size(), 0) != ssize_t(request.size()))
            return false;
        if (m_reply.size() < size_t(replyBytes))
            m_reply.resize(size_t(replyBytes));
        int got = 0;
        while (got < replyBytes) {
            const ssize_t n = ::recv(m_fd, m_reply.data() + got, size_t(replyBytes - got), 0);
            if (n <= 0)
                return false;
            got += int(n);
        }
        return true;
    }

private:
    static Frame withCrc(Frame f)
    {
        unsigned crc = 0xFFFF;
        for (uint8_t c : f) {
            crc ^= c;
            for (int k = 0; k < 8; ++k)
                crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        }
        f.push_back(uint8_t(crc));
        f.push_back(uint8_t(crc >> 8));
        return f;
    }

    int m_fd = -1;
    Frame m_reply;
};
