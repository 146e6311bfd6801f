#include "pollpump.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "wait.h"

namespace {
constexpr long kTickNs = 100'000'000;
}

PollPump::PollPump(std::int16_t& replyTicks, std::int16_t& paceTicks, int stopFd,
                   std::function<void()> onStop)
    : m_replyTicks(replyTicks),
      m_paceTicks(paceTicks),
      m_stopFd(stopFd),
      m_onStop(std::move(onStop)) {
    m_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timer >= 0) {
        const itimerspec every{{0, kTickNs}, {0, kTickNs}};
        ::timerfd_settime(m_timer, 0, &every, nullptr);
    }
}

PollPump::~PollPump() {
    if (m_timer >= 0) {
        ::close(m_timer);
    }
}

void PollPump::ProcessMessages() { poll(-1, 0); }

void PollPump::WaitMessage(int wakeFd) { poll(wakeFd, -1); }

void PollPump::poll(int wakeFd, int timeoutMs) {
    pollfd fds[3] = {{m_timer, POLLIN, 0}, {m_stopFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(fds, 3, timeoutMs) <= 0) {
        return;  // nothing, or a signal came in: the caller looks again
    }
    if (fds[0].revents & POLLIN) {
        std::uint64_t ticks = 0;
        if (::read(m_timer, &ticks, sizeof ticks) == sizeof ticks) {
            // Ticks missed while the process was not running are counted all the same.
            for (std::uint64_t i = 0; i < ticks; ++i) {
                TickCountdowns(m_replyTicks, m_paceTicks);
            }
        }
    }
    if (fds[1].revents != 0) {
        // Watched no longer: the stop has been given, and a pipe left readable would spin.
        m_stopFd = -1;
        m_onStop();
    }
}
