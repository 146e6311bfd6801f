#pragma once

#include <memory>

#include "messagepump.h"

class QSocketNotifier;

// The message pump of the running Qt application. Waiting sleeps in the event loop.
// A wake descriptor is watched only while a wait asks for it and only until it first
// fires, so bytes that nobody reads (or a port that has hung up) never keep the loop
// awake. The notifier of the last descriptor is kept for the next wait on it: the
// reply wait asks for the same port pass after pass.
class QtMessagePump : public MessagePump {
public:
    QtMessagePump();
    ~QtMessagePump() override;

    void ProcessMessages() override;
    void WaitMessage(int wakeFd = -1) override;

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
