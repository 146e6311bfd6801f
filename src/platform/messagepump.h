#pragma once

#include "wakehandle.h"

// Handling of pending window messages, as the waits of the program need it.
class MessagePump {
public:
    virtual ~MessagePump() = default;

    // Handles every pending message, then returns without blocking.
    virtual void ProcessMessages() = 0;
    // Blocks until at least one message has been handled, or until wake (when given)
    // is signalled; never spins.
    virtual void WaitMessage(WakeHandle wake = kNoWake) = 0;
};
