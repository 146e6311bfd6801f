#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "logpump.h"

// The waits of the log mode: one poll() over the 100 ms tick (a timer descriptor), the stop
// descriptor, the output and the descriptor the wait names. There is no window whose
// messages would need an event loop, so a wait costs one system call and wakes only when
// something happened.
class PollPump : public LogPump {
  public:
    // The tick counts the two countdowns down. `onStop` runs once: when stopFd polls
    // readable, when `outputFd` hangs up (the reader of a pipe has gone; -1: not watched),
    // or when the waits themselves fail, so that the run ends instead of hanging or spinning.
    PollPump(std::int16_t& replyTicks, std::int16_t& paceTicks, int stopFd, int outputFd,
             std::function<void()> onStop);
    ~PollPump() override;
    PollPump(const PollPump&) = delete;
    PollPump& operator=(const PollPump&) = delete;

    // False when the tick could not be had; failure() says why.
    bool ready() const { return m_timer >= 0 && m_failure.empty(); }
    // Why the waits failed, empty while they work.
    const std::string& failure() const override { return m_failure; }
    // The output's reader has gone.
    bool outputGone() const { return m_outputGone; }

    void ProcessMessages() override;
    void WaitMessage(int wakeFd = -1) override;

  private:
    void poll(int wakeFd, int timeoutMs);
    void stop();
    void fail(const char* what);

    std::int16_t& m_replyTicks;
    std::int16_t& m_paceTicks;
    int m_stopFd;
    int m_outputFd;
    std::function<void()> m_onStop;
    int m_timer = -1;
    bool m_stopped = false;
    bool m_outputGone = false;
    std::string m_failure;
};
