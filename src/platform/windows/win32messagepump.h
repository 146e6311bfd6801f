#pragma once

#include "messagepump.h"

// The message pump of the thread that owns the window. Waiting sleeps in
// MsgWaitForMultipleObjectsEx on the thread's message queue and the wake event.
// A WM_QUIT met while handling messages is posted again, so that the outer message
// loop sees it and ends.
class Win32MessagePump : public MessagePump {
  public:
    void ProcessMessages() override;
    void WaitMessage(WakeHandle wake = kNoWake) override;
};
