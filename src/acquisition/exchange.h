#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "measurementevent.h"
#include "messagepump.h"
#include "serialport.h"
#include "unitline.h"

// One exchange with the unit as every measurement makes it, in the window or without.
constexpr std::int16_t kReplyTimeoutTicks = 50;
constexpr std::size_t kMinReply = 7;  // a reply is read once this many bytes wait
constexpr std::size_t kReplyBufferSize = 3000;

// The unit's line format, 50000-byte queues and the measuring lines on an open port.
void prepareForMeasuring(SerialPort& port);
// Tries once to open a port that has gone away again, and prepares it as above.
void reconnectIfGone(SerialPort& port);

// The request: the interval's low byte.
void sendRequest(SerialPort& port, std::uint16_t samplingTime);

// Waits on the reply countdown (50 ticks) until a whole reply is queued, reads what is
// queued (at most `size` bytes) into `buffer` and purges the rest. The number of bytes
// read, or nullopt once the countdown is zero: a time-out, also when someone else zeroed it.
std::optional<std::size_t> waitForReply(SerialPort& port, MessagePump& pump,
                                        std::int16_t& replyTicks, std::uint8_t* buffer,
                                        std::size_t size);

// The pacing count: the interval less one tick, in 16 bits.
std::int16_t paceCount(std::uint16_t samplingTime);

// What a measuring pass works on: the port, the waits, the two countdowns the tick counts
// down and the buffer each reply is read into.
struct PassContext {
    SerialPort& port;
    MessagePump& pump;
    std::int16_t& replyTicks;
    std::int16_t& paceTicks;
    std::span<std::uint8_t> buffer;
    // Notices the port going away and coming back between passes.
    PortWatch& watch;
};

// The steps of a pass that are the caller's own.
struct PassSteps {
    // Just before the request goes out; may be empty.
    std::function<void()> beforeRequest;
    // The reply's byte count in the buffer, or nullopt after a time-out, whose bytes have
    // been purged so that a late reply is not taken for the next one. False ends the run
    // at once, without the pacing wait.
    std::function<bool(std::optional<std::size_t>)> afterReply;
    // Told when the port has gone away and when it is back; may be empty.
    std::function<void(MeasurementEvent)> portChanged = {};
};

// One pass, as the window and the log make it: a port that has gone is tried again, the
// request goes out, the reply is waited for and handed to the caller, and the pacing wait
// runs out the countdown and loads it again. The interval is read when the request goes
// out and again at the reload, so that a change during the pass takes effect from then
// on. False when the caller ended the run.
bool runPass(const PassContext& pass, const std::uint16_t& samplingTime, const PassSteps& steps);
