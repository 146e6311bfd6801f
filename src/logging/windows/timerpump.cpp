/*
 * Runs the log's waits on a timer, a stop event and an optional wake handle. A timer signal leads
 * to countTicks, which calls TickCountdowns once per 100 ms due; the stop event or a failed wait
 * leads to stop, which calls the callback once. A failure in the constructor is only recorded, and
 * the first wait after it stops the run.
 */
#include "timerpump.h"

#include <utility>

#include "systemerror.h"
#include "wait.h"

namespace {
constexpr LONG kTickMs = 100;
constexpr LONGLONG kTickIn100Ns = kTickMs * 10'000;
}  // namespace

TimerPump::TimerPump(std::int16_t& replyTicks, std::int16_t& paceTicks, HANDLE stopEvent,
                     std::function<void()> onStop)
    : m_replyTicks(replyTicks),
      m_paceTicks(paceTicks),
      m_stopEvent(stopEvent),
      m_onStop(std::move(onStop)) {
    // FALSE makes the timer reset itself when a wait takes its signal, so one signal is counted
    // once.
    m_timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    if (m_timer == nullptr) {
        m_failure = "no timer for the tick: " + systemReason(GetLastError());
        return;
    }
    LARGE_INTEGER due{};
    due.QuadPart = -kTickIn100Ns;  // relative: the first tick 100 ms from now
    QueryPerformanceFrequency(&m_frequency);
    QueryPerformanceCounter(&m_start);
    if (!SetWaitableTimer(m_timer, &due, kTickMs, nullptr, nullptr, FALSE)) {
        // A timer that never runs would leave every wait hanging.
        m_failure = "the tick cannot be started: " + systemReason(GetLastError());
    }
}

TimerPump::~TimerPump() {
    if (m_timer != nullptr) {
        CancelWaitableTimer(m_timer);
        CloseHandle(m_timer);
    }
}

void TimerPump::ProcessMessages() { wait(nullptr, 0); }

void TimerPump::WaitMessage(WakeHandle wake) { wait(static_cast<HANDLE>(wake), INFINITE); }

void TimerPump::stop() {
    // Watched no longer: an event left signalled would end every wait at once.
    m_stopEvent = nullptr;
    if (!m_stopped) {
        m_stopped = true;
        m_onStop();
    }
}

void TimerPump::fail(const char* what) {
    if (m_failure.empty()) {
        m_failure = std::string(what) + ": " + systemReason(GetLastError());
    }
    stop();
}

void TimerPump::countTicks() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const auto due = static_cast<std::uint64_t>((now.QuadPart - m_start.QuadPart) * 1000 /
                                                m_frequency.QuadPart / kTickMs);
    // Ticks come from the clock, not from the number of signals: at 350 ms with 1 counted, 3 are
    // due and 2 are added. A signal slightly early, at 99 ms, still counts as 1, and the next
    // count evens it out.
    const std::uint64_t ticks = due > m_counted ? due - m_counted : 1;
    m_counted += ticks;
    for (std::uint64_t i = 0; i < ticks; ++i) {
        TickCountdowns(m_replyTicks, m_paceTicks);
    }
}

void TimerPump::wait(HANDLE wake, DWORD timeoutMs) {
    if (!m_failure.empty()) {
        stop();  // every wait ends at once: there is nothing to wait with
        return;
    }
    HANDLE handles[3] = {m_timer};
    DWORD count = 1;
    // Without a stop event the index is MAXDWORD, the value of WAIT_FAILED, which has already
    // returned before the comparison below.
    const DWORD stopAt = m_stopEvent != nullptr ? count++ : MAXDWORD;
    if (m_stopEvent != nullptr) {
        handles[stopAt] = m_stopEvent;
    }
    if (wake != nullptr) {
        handles[count++] = wake;
    }
    // The lowest signalled index is reported, so a due tick goes before a stop, which the next
    // wait then sees.
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, timeoutMs);
    if (result == WAIT_FAILED) {
        fail("the wait failed (WaitForMultipleObjects)");
        return;
    }
    if (result == WAIT_OBJECT_0) {
        countTicks();
    } else if (result == WAIT_OBJECT_0 + stopAt) {
        stop();
    }
}
