/*
 * Replaces real waiting with a tick counter: each wait records its wake handle, runs onWait,
 * advances one tick, lowers the countdowns and then runs that tick's actions.
 */
#include "scriptedpump.h"

#include <stdexcept>

#include "wait.h"

void ScriptedPump::ProcessMessages() {
    ++m_processCalls;
    // Emptied before running, so an action that schedules another defers it to the next call.
    auto actions = std::move(m_processActions);
    m_processActions.clear();
    for (auto& action : actions) {
        action();
    }
}

void ScriptedPump::WaitMessage(WakeHandle wake) {
    wakes.push_back(wake);
    if (onWait) {
        onWait();
    }
    ++m_ticks;
    if (m_ticks > tickLimit) {
        throw std::runtime_error("scripted pump: tick limit reached");
    }
    TickCountdowns(*m_replyTicks, *m_paceTicks);
    auto range = m_actions.equal_range(m_ticks);
    std::vector<std::function<void()>> due;
    for (auto it = range.first; it != range.second; ++it) {
        due.push_back(std::move(it->second));
    }
    // Erased before running, so actions may call at(); one added for the current tick never runs.
    m_actions.erase(range.first, range.second);
    for (auto& action : due) {
        action();
    }
}

void ScriptedPump::at(int tick, std::function<void()> action) {
    m_actions.emplace(tick, std::move(action));
}

void ScriptedPump::atNextProcess(std::function<void()> action) {
    m_processActions.push_back(std::move(action));
}
