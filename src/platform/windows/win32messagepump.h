#pragma once

// clang-format off: windows.h first
#include <windows.h>
// clang-format on

#include <functional>

#include "messagepump.h"

// The message pump of the thread that owns the window. Waiting sleeps in
// MsgWaitForMultipleObjectsEx on the thread's message queue and the wake event.
// A WM_QUIT met while handling messages is posted again, so that the outer message
// loop sees it and ends.
class Win32MessagePump : public MessagePump {
  public:
    // Sees each message before it is translated and dispatched; true when it has handled
    // the message itself (the dialog manager's keys: Tab and the arrows).
    using Filter = std::function<bool(MSG&)>;

    explicit Win32MessagePump(Filter filter = {});

    void ProcessMessages() override;
    void WaitMessage(WakeHandle wake = kNoWake) override;
    // One message as every loop of the program handles it, the outer one included: so a
    // key does the same inside a measurement's waits as between measurements.
    void handle(MSG& message) const;

  private:
    bool dispatchPending() const;

    Filter m_filter;
};
