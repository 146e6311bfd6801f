#include "consolestop.h"

#include <atomic>

#include "consolemode.h"

namespace {

// The one ConsoleStop's events; null while there is none.
std::atomic<HANDLE> g_stop{nullptr};
std::atomic<HANDLE> g_released{nullptr};
std::atomic<bool> g_asked{false};

}  // namespace

ConsoleStop::ConsoleStop() {
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_stop == nullptr || m_released == nullptr) {
        return;
    }
    g_asked = false;
    g_released = m_released;
    g_stop = m_stop;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

ConsoleStop::~ConsoleStop() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    released();
    g_stop = nullptr;
    g_released = nullptr;
    // A handler still waiting for a closing console has been woken above: the process ends
    // right after it.
    if (m_stop != nullptr) {
        CloseHandle(m_stop);
    }
    if (m_released != nullptr) {
        CloseHandle(m_released);
    }
}

void ConsoleStop::released() {
    if (m_released != nullptr) {
        SetEvent(m_released);
    }
}

BOOL WINAPI ConsoleStop::onConsoleEvent(DWORD type) {
    const HANDLE stop = g_stop;
    if (stop == nullptr) {
        return FALSE;
    }
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            if (g_asked.exchange(true)) {
                // The second one: the default way out, at once, the console as it was.
                restoreConsoleInputMode();
                return FALSE;
            }
            SetEvent(stop);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The process ends when this returns: not before the run has freed the port.
            g_asked = true;
            SetEvent(stop);
            if (const HANDLE released = g_released) {
                WaitForSingleObject(released, INFINITE);
            }
            return TRUE;
        default:
            return FALSE;
    }
}
