/*
 * Carries quit signals from a handler to the event loop through a pipe shared by the whole
 * process. install sets up the pipe and its notifier before the handlers, because a handler writes
 * to the pipe as soon as a signal comes.
 */
#include "quitsignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onQuitSignal(int signalNumber)
{
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    for (int s : kSignals)
        std::signal(s, SIG_DFL);
}

bool QuitSignals::install()
{
    if (m_notifier)
        return true;
    // The destructor leaves the pipe open, so a later install finds it and makes no second one.
    if (g_pipe[0] < 0) {
        if (::pipe(g_pipe) != 0)
            return false;
        for (int fd : g_pipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            // A full pipe must never block the handler; one byte waiting is enough.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) {
        if (::sigaction(s, &action, nullptr) != 0)
            return false;
    }
    return true;
}

void QuitSignals::onReadable()
{
    char byte = 0;
    // Empties the pipe, one emission per byte. The read end is non-blocking, so the last read
    // fails instead of stalling the GUI thread.
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit quitRequested(int(byte));
}
