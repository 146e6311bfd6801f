#pragma once

#include <cstdint>

#include "messagepump.h"

// Sets the countdown to n, then handles messages until the tick has brought it to
// zero. A countdown already at zero returns at once without handling any message.
void WaitTicks(std::int16_t& countdown, std::int16_t n, MessagePump& pump);

// One tick of the 100 ms timer: each non-zero countdown falls by one.
void TickCountdowns(std::int16_t& replyTicks, std::int16_t& paceTicks);
