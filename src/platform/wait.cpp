/*
 * WaitTicks() sleeps in the pump and returns once something handled there has lowered its
 * countdown, held by reference, to zero; TickCountdowns() does such lowering.
 */
#include "wait.h"

void WaitTicks(std::int16_t& countdown, std::int16_t n, MessagePump& pump) {
    countdown = n;
    while (countdown != 0) {
        pump.WaitMessage();
    }
}

void TickCountdowns(std::int16_t& replyTicks, std::int16_t& paceTicks) {
    // Stops at zero: 1 becomes 0 and stays there, never -1.
    if (replyTicks != 0) {
        --replyTicks;
    }
    if (paceTicks != 0) {
        --paceTicks;
    }
}
