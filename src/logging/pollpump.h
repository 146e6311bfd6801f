#pragma once

#include <cstdint>
#include <functional>

#include "messagepump.h"

// The waits of the log mode: one poll() over the 100 ms tick (a timer descriptor), the stop
// descriptor and the descriptor the wait names. There is no window whose messages would
// need an event loop, so a wait costs one system call and wakes only when something
// happened.
class PollPump : public MessagePump {
public:
    // The tick counts the two countdowns down; `onStop` runs once when stopFd polls readable.
    PollPump(std::int16_t& replyTicks, std::int16_t& paceTicks, int stopFd,
             std::function<void()> onStop);
    ~PollPump() override;
    PollPump(const PollPump&) = delete;
    PollPump& operator=(const PollPump&) = delete;

    // False when the tick could not be had.
    bool ready() const { return m_timer >= 0; }

    void ProcessMessages() override;
    void WaitMessage(int wakeFd = -1) override;

private:
    void poll(int wakeFd, int timeoutMs);

    std::int16_t& m_replyTicks;
    std::int16_t& m_paceTicks;
    int m_stopFd;
    std::function<void()> m_onStop;
    int m_timer = -1;
};
