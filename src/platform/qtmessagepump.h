#pragma once

#include "messagepump.h"

// The message pump of the running Qt application. Waiting sleeps in the event loop.
// A wake descriptor is watched only for one wait and only until it first fires, so
// bytes that nobody reads (or a port that has hung up) never keep the loop awake.
class QtMessagePump : public MessagePump {
public:
    void ProcessMessages() override;
    void WaitMessage(int wakeFd = -1) override;
};
