#pragma once

#include <functional>
#include <map>
#include <vector>

#include "formstate.h"
#include "messagepump.h"

// A message pump without real time: every wait is one tick of the 100 ms timer, and
// actions scheduled for a tick run as the messages handled at that tick.
class ScriptedPump : public MessagePump {
  public:
    explicit ScriptedPump(FormState& state) : ScriptedPump(state.ReplyTicks, state.PaceTicks) {}
    ScriptedPump(std::int16_t& replyTicks, std::int16_t& paceTicks)
        : m_replyTicks(&replyTicks), m_paceTicks(&paceTicks) {}

    void ProcessMessages() override;
    void WaitMessage(WakeHandle wake = kNoWake) override;

    // Runs the action at the given tick, after the countdowns have fallen.
    void at(int tick, std::function<void()> action);
    // Runs the action at the next ProcessMessages call (the one in the middle of a sample).
    void atNextProcess(std::function<void()> action);

    int ticks() const { return m_ticks; }
    int processCalls() const { return m_processCalls; }
    std::vector<WakeHandle> wakes;  // the wake handle of every wait
    // Runs at every wait before the tick, where the window would repaint.
    std::function<void()> onWait;

    // Safety net for a test whose loop would never end.
    int tickLimit = 2000000;

  private:
    std::int16_t* m_replyTicks = nullptr;
    std::int16_t* m_paceTicks = nullptr;
    int m_ticks = 0;
    int m_processCalls = 0;
    std::multimap<int, std::function<void()>> m_actions;
    std::vector<std::function<void()>> m_processActions;
};
