#pragma once

#include <memory>

#include "messagepump.h"

class QSocketNotifier;

// The message pump of the running Qt application. Waiting sleeps in the event loop.
// The notifier of a wake descriptor is kept from wait to wait, as the reply wait asks
// for the same port pass after pass. A wait without a descriptor stops the watch, and so
// does a descriptor that fires again before anyone waits on it anew: bytes that nobody
// reads (or a port that has hung up) never keep the loop awake.
class QtMessagePump : public MessagePump {
public:
    QtMessagePump();
    ~QtMessagePump() override;

    void ProcessMessages() override;
    void WaitMessage(int wakeFd = -1) override;

private:
    void activated();

    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_firedSinceWait = false;
};
