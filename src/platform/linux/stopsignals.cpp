#include "stopsignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace {

// The write end of the pipe of the one StopSignals object.
int g_signalWrite = -1;

extern "C" void onStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalWrite, &byte, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    g_signalWrite = m_fds[1];
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], nullptr, &m_old[i]);
        // Whoever started the program ignored it on purpose (nohup, a background job of a
        // script): it stays ignored. SIGTERM always ends the program.
        if (kSignals[i] != SIGTERM && m_old[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction chosen = action;
        if (kSignals[i] == SIGPIPE) {
            chosen.sa_handler = SIG_IGN;
        }
        // The first SIGINT resets its handler: the second one takes the default way out.
        chosen.sa_flags = SA_RESTART | (kSignals[i] == SIGINT ? SA_RESETHAND : 0);
        ::sigaction(kSignals[i], &chosen, nullptr);
    }
}

StopSignals::~StopSignals() {
    if (m_fds[0] < 0) {
        return;
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &m_old[i], nullptr);
    }
    g_signalWrite = -1;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}
