#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "logpump.h"

// The waits of the log on Windows: one WaitForMultipleObjects over the 100 ms tick (a
// periodic waitable timer), the stop event and the handle the wait names (the port's
// reply wake). There is no window whose messages would need a message loop, so a wait
// wakes only when something happened: ten times a second for the tick.
class TimerPump : public LogPump {
  public:
    // The tick counts the two countdowns down. `onStop` runs once: when `stopEvent` is
    // signalled, or when the waits themselves fail, so that the run ends instead of
    // hanging or spinning.
    TimerPump(std::int16_t& replyTicks, std::int16_t& paceTicks, HANDLE stopEvent,
              std::function<void()> onStop);
    ~TimerPump() override;
    TimerPump(const TimerPump&) = delete;
    TimerPump& operator=(const TimerPump&) = delete;

    const std::string& failure() const override { return m_failure; }

    void ProcessMessages() override;
    void WaitMessage(WakeHandle wake = kNoWake) override;

  private:
    void wait(HANDLE wake, DWORD timeoutMs);
    // The ticks due since the last count, at least the one the timer has just signalled:
    // a timer that fired while the process was not running signals once for many.
    void countTicks();
    void stop();
    void fail(const char* what);

    std::int16_t& m_replyTicks;
    std::int16_t& m_paceTicks;
    HANDLE m_stopEvent;
    std::function<void()> m_onStop;
    HANDLE m_timer = nullptr;
    LARGE_INTEGER m_frequency{};
    LARGE_INTEGER m_start{};
    std::uint64_t m_counted = 0;
    bool m_stopped = false;
    std::string m_failure;
};
