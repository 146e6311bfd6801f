#include "pollpump.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "wait.h"

namespace {
constexpr long kTickNs = 100'000'000;
}

PollPump::PollPump(std::int16_t& replyTicks, std::int16_t& paceTicks, int stopFd, int outputFd,
                   std::function<void()> onStop)
    : m_replyTicks(replyTicks),
      m_paceTicks(paceTicks),
      m_stopFd(stopFd),
      m_outputFd(outputFd),
      m_onStop(std::move(onStop)) {
    m_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timer < 0) {
        m_failure = std::string("no timer for the tick: ") + std::strerror(errno);
        return;
    }
    const itimerspec every{{0, kTickNs}, {0, kTickNs}};
    if (::timerfd_settime(m_timer, 0, &every, nullptr) != 0) {
        // A timer that never runs would leave every wait hanging.
        m_failure = std::string("the tick cannot be started: ") + std::strerror(errno);
    }
}

PollPump::~PollPump() {
    if (m_timer >= 0) {
        ::close(m_timer);
    }
}

void PollPump::ProcessMessages() { poll(-1, 0); }

void PollPump::WaitMessage(int wakeFd) { poll(wakeFd, -1); }

void PollPump::stop() {
    // Watched no longer: a pipe left readable (or hung up) would spin.
    m_stopFd = -1;
    m_outputFd = -1;
    if (!m_stopped) {
        m_stopped = true;
        m_onStop();
    }
}

void PollPump::fail(const char* what) {
    if (m_failure.empty()) {
        m_failure = std::string(what) + ": " + std::strerror(errno);
    }
    stop();
}

void PollPump::poll(int wakeFd, int timeoutMs) {
    if (!m_failure.empty()) {
        stop();  // every wait ends at once: there is nothing to wait with
        return;
    }
    // The output is watched only for its hang-up (no events asked for).
    pollfd fds[4] = {
        {m_timer, POLLIN, 0}, {m_stopFd, POLLIN, 0}, {m_outputFd, 0, 0}, {wakeFd, POLLIN, 0}};
    const int ready = ::poll(fds, 4, timeoutMs);
    if (ready < 0) {
        if (errno != EINTR) {
            fail("the wait failed (poll)");
        }
        return;  // a signal came in: the caller looks again
    }
    if (ready == 0) {
        return;
    }
    if (fds[0].revents & (POLLIN | POLLERR)) {
        std::uint64_t ticks = 0;
        if (::read(m_timer, &ticks, sizeof ticks) == sizeof ticks) {
            // Ticks missed while the process was not running are counted all the same.
            for (std::uint64_t i = 0; i < ticks; ++i) {
                TickCountdowns(m_replyTicks, m_paceTicks);
            }
        } else if (errno != EAGAIN && errno != EINTR) {
            fail("the tick cannot be read");
            return;
        }
    }
    if (fds[2].revents & (POLLERR | POLLHUP)) {
        m_outputGone = true;
        stop();
    }
    if (fds[1].revents != 0) {
        stop();
    }
}
