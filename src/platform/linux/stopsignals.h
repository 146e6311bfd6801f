#pragma once

#include <signal.h>

#include <cstddef>
#include <iterator>

// How the program is asked to end from outside: SIGTERM (logout, shutdown, systemctl
// stop), SIGHUP (a closed terminal) and SIGINT (Ctrl+C). While an object of this class
// lives, each of them only makes a pipe readable, and the program's own loop watches it
// and ends as it would on its own, its port closed and its files whole; a handler does no
// other work. A second SIGINT ends the process at once, for a program stuck in a write.
// SIGPIPE is ignored: a closed output shows as EPIPE instead. SIGHUP and SIGINT that were
// ignored when the program started (nohup, a script's background job) stay ignored; SIGTERM
// is always taken. One object at a time.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop signal has come; -1 when no pipe could be had.
    int readFd() const { return m_fds[0]; }

  private:
    static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGPIPE};
    int m_fds[2] = {-1, -1};
    struct sigaction m_old[std::size(kSignals)]{};
};
