#pragma once

// Handling of pending window messages, as the waits of the program need it.
class MessagePump {
public:
    virtual ~MessagePump() = default;

    // Handles every pending message, then returns without blocking.
    virtual void ProcessMessages() = 0;
    // Blocks until at least one message has been handled, or until wakeFd (when not -1)
    // polls readable; never spins.
    virtual void WaitMessage(int wakeFd = -1) = 0;
};
