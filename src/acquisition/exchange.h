#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "messagepump.h"
#include "serialport.h"

// One exchange with the unit as every measurement makes it, in the window or without.
constexpr std::uint32_t kUnitLineSpeed = 38400;
constexpr std::int16_t kReplyTimeoutTicks = 50;
constexpr std::size_t kMinReply = 7;  // a reply is read once this many bytes wait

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
