/*
 * Sets up a loopback port on which connection attempts hang, by letting one connection of its own
 * occupy the accept queue. Both sockets stay open until the destructor, because the queue is full
 * only as long as they are.
 */
#include "blackholelistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <fcntl.h>

namespace {
constexpr int kFillWaitMs = 10000;
}

BlackholeListener::BlackholeListener() = default;

BlackholeListener::~BlackholeListener()
{
    if (m_filler >= 0)
        ::close(m_filler);
    if (m_listener >= 0)
        ::close(m_listener);
}

bool BlackholeListener::start()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname() below reads it back into addr,
    // which the filler then connects to.
    addr.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listener, 0) != 0)
        return false;
    socklen_t len = sizeof addr;
    if (::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    m_port = ntohs(addr.sin_port);

    // With a backlog of 0 the queue holds one connection; this one fills it.
    m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_filler < 0)
        return false;
    ::fcntl(m_filler, F_SETFL, O_NONBLOCK);
    if (::connect(m_filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS)
        return false;
    pollfd p{m_filler, POLLOUT, 0};
    if (::poll(&p, 1, kFillWaitMs) != 1)
        return false;
    // A socket also becomes writable when its connect fails, so only SO_ERROR tells whether the
    // queue place was taken.
    int err = 0;
    socklen_t errLen = sizeof err;
    ::getsockopt(m_filler, SOL_SOCKET, SO_ERROR, &err, &errLen);
    return err == 0;
}
