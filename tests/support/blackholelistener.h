#pragma once

#include <QtGlobal>

// A loopback listener whose accept queue is full: listen(fd, 0), one connection queued
// and never accepted. The kernel then drops every further handshake, so a connect to it
// times out without any traffic leaving the machine.
class BlackholeListener
{
public:
    BlackholeListener();
    ~BlackholeListener();
    BlackholeListener(const BlackholeListener&) = delete;
    BlackholeListener& operator=(const BlackholeListener&) = delete;

    // False when the listener could not be set up or its queue could not be filled.
    bool start();
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};
