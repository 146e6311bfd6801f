#pragma once

#include <string>

#include "messagepump.h"

// The waits of a log run: a pump over the run's two countdowns that sleeps until the tick,
// the port's wake or a request to stop, and never spins.
class LogPump : public MessagePump {
  public:
    // Why the waits failed, empty while they work. Once they fail every wait ends at once.
    virtual const std::string& failure() const = 0;
};
