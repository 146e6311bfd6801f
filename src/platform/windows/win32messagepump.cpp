#include "win32messagepump.h"

#include <utility>

Win32MessagePump::Win32MessagePump(Filter filter) : m_filter(std::move(filter)) {}

void Win32MessagePump::handle(MSG& message) const {
    if (m_filter && m_filter(message)) {
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

// Handles every message waiting; true when at least one was handled.
bool Win32MessagePump::dispatchPending() const {
    bool handled = false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return true;
        }
        handle(message);
        handled = true;
    }
    return handled;
}

void Win32MessagePump::ProcessMessages() { dispatchPending(); }

void Win32MessagePump::WaitMessage(WakeHandle wake) {
    // MWMO_INPUTAVAILABLE: messages already in the queue end the wait too, not only ones
    // that arrive after it began.
    const DWORD handles = wake != kNoWake ? 1 : 0;
    HANDLE wakeHandle = wake;
    for (;;) {
        const DWORD result = MsgWaitForMultipleObjectsEx(handles, &wakeHandle, INFINITE,
                                                         QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (handles == 1 && result == WAIT_OBJECT_0) {
            dispatchPending();
            return;
        }
        if (result == WAIT_FAILED) {
            // A handle that is no longer valid: the caller checks the port again.
            return;
        }
        // Input that turns out to be nothing to handle (a message another filter takes)
        // does not count: the wait goes on.
        if (dispatchPending()) {
            return;
        }
    }
}
